/*
 * Adapts a shared TextBridge to the TextBridging interface the pipeline uses. Each override passes
 * its arguments, token included, straight to the bridge's method of the same name and returns that
 * call's task unchanged. The adapter keeps no state of its own beyond shared ownership of the
 * bridge, which bridge() exposes so other code can reach the concrete object.
 */
#pragma once

#include "Rewrite/TextBridging.h"
#include "TextBridge/TextBridge.h"

#include <memory>

namespace solvane {

// The text bridge as the pipeline sees it.
class TextBridgeConformance final : public TextBridging
{
public:
    // The bridge must be non-null: every forwarding method dereferences it without a check.
    explicit TextBridgeConformance(std::shared_ptr<TextBridge> bridge) : m_bridge(std::move(bridge)) {}

    QCoro::Task<Result<std::optional<QString>, TextBridgeError>> captureSelection(CancellationToken token = {}) override
    {
        return m_bridge->captureSelection(token);
    }
    void prepareCapture() override { m_bridge->prepareCapture(); }
    QCoro::Task<bool> hasFocusedEditableTarget() override { return m_bridge->hasFocusedEditableTarget(); }
    QCoro::Task<FocusAssessment> assessFocusedTarget(CancellationToken token = {}) override
    {
        return m_bridge->assessFocusedTarget(token);
    }
    QCoro::Task<bool> consumptionIsTrustworthy(std::optional<qint32> pid) override
    {
        return m_bridge->consumptionIsTrustworthy(pid);
    }
    QCoro::Task<Result<PasteOutcome, TextBridgeError>> replaceSelection(QString text, std::optional<PasteTarget> target,
                                                                        CancellationToken token = {}) override
    {
        return m_bridge->replaceSelection(std::move(text), target, token);
    }

    const std::shared_ptr<TextBridge> &bridge() const { return m_bridge; }

private:
    std::shared_ptr<TextBridge> m_bridge;
};

} // namespace solvane

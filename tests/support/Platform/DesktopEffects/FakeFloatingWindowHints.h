/*
 * Answers tests' questions from the recorded hints, by window pointer. A window never recorded
 * reads as not kept on every desktop, with no blur and no input region.
 */
#pragma once

#include "Platform/DesktopEffects/FloatingWindowHints.h"

#include <QHash>
#include <QSet>

namespace solvane {

// Records what a floating panel asked of the window manager.
class FakeFloatingWindowHints final : public FloatingWindowHints
{
public:
    void keepOnEveryDesktop(QWindow *window) override;
    void setInputRegion(QWindow *window, const std::optional<QRegion> &region) override;
    void setBlurBehind(QWindow *window, const QRegion &region) override;

    bool isOnEveryDesktop(QWindow *window) const { return m_everyDesktop.contains(window); }
    // Input passes through only when an empty region was set; nullopt means the whole window takes
    // input, so it does not count as passing through.
    bool passesInputThrough(QWindow *window) const
    {
        const auto region = inputRegion(window);
        return region && region->isEmpty();
    }
    // None: the whole window takes input.
    std::optional<QRegion> inputRegion(QWindow *window) const { return m_input.value(window, std::nullopt); }
    // A window with no blur recorded gets an empty QRegion.
    QRegion blurRegion(QWindow *window) const { return m_blur.value(window); }

private:
    QSet<QWindow *> m_everyDesktop;
    QHash<QWindow *, std::optional<QRegion>> m_input;
    QHash<QWindow *, QRegion> m_blur;
};

} // namespace solvane

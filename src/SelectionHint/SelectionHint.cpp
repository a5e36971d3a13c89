#include "SelectionHint/SelectionHint.h"

#include "Platform/Workspace/TerminalEmulators.h"
#include "Platform/Workspace/Workspace.h"
#include "Shortcuts/FlagsChangedEventSource.h"
#include "TextBridge/FocusedField.h"

namespace solvane {

class SelectionHint::Source final : public FlagsChangedEventSource
{
public:
    Source(std::unique_ptr<FlagsChangedEventSource> inner, std::weak_ptr<SelectionHint *> hint)
        : m_inner(std::move(inner))
        , m_hint(std::move(hint))
    {
    }

    void startMonitoring(Flags flags, KeyDown keyDown) override
    {
        auto hint = m_hint;
        auto last = std::make_shared<ModifierFlags>(0);
        m_inner->startMonitoring(
            [flags, hint, last](ModifierFlags current, double timestamp) {
                const ModifierFlags pressed = current & ~*last & ModifierFlag::relevant;
                *last = current;
                if (pressed) {
                    if (auto self = hint.lock())
                        (*self)->refresh();
                }
                if (flags)
                    flags(current, timestamp);
            },
            std::move(keyDown));
    }
    void stopMonitoring() override { m_inner->stopMonitoring(); }
    void readPending() override { m_inner->readPending(); }

private:
    std::unique_ptr<FlagsChangedEventSource> m_inner;
    std::weak_ptr<SelectionHint *> m_hint;
};

SelectionHint::SelectionHint(std::shared_ptr<Workspace> workspace, std::shared_ptr<Accessibility> accessibility,
                             std::shared_ptr<Clock> clock)
    : m_workspace(std::move(workspace))
    , m_accessibility(std::move(accessibility))
    , m_clock(std::move(clock))
    , m_self(std::make_shared<SelectionHint *>(this))
{
}

SelectionHint::~SelectionHint() = default;

std::unique_ptr<FlagsChangedEventSource> SelectionHint::watch(std::unique_ptr<FlagsChangedEventSource> inner)
{
    if (!inner)
        return inner;
    return std::make_unique<Source>(std::move(inner), m_self);
}

void SelectionHint::refresh()
{
    ++m_presses;
    if (m_probing)
        return; // the running probe starts the next one when it ends
    auto task = refreshAndWait();
    Q_UNUSED(task);
}

QCoro::Task<void> SelectionHint::refreshAndWait()
{
    m_probing = true;
    const quint64 press = m_presses;
    std::weak_ptr<SelectionHint *> alive = m_self;
    auto workspace = m_workspace;
    auto accessibility = m_accessibility;
    auto clock = m_clock;
    const auto front = co_await workspace->frontmostApplication();
    std::optional<bool> answer;
    // An editor whose Control keys are its own commands shows nothing of its
    // buffer on the bus: its "no selection" says nothing of its region.
    if (front && front->pid != workspace->ownProcessId() && !CommandKeyEditors::isCommandKeyEditor(*front))
        answer = co_await FocusedField::hasSelectionIn(accessibility, clock, front->pid);
    auto self = alive.lock();
    if (!self)
        co_return;
    SelectionHint &hint = **self;
    hint.m_hasSelection = answer;
    hint.m_answerFor = press;
    hint.m_answeredAt = hint.m_clock->now();
    hint.m_probing = false;
    if (hint.m_presses == press && answer == false && hint.m_onNoSelection)
        hint.m_onNoSelection();
    // A press came while this probe ran: its own probe.
    if (hint.m_presses != press) {
        auto next = hint.refreshAndWait();
        Q_UNUSED(next);
    }
}

bool SelectionHint::shouldWaitForDoubleTap() const
{
    if (!m_answeredAt || m_answerFor != m_presses || m_clock->now() - *m_answeredAt > seconds(freshSeconds))
        return true;
    return m_hasSelection.value_or(true);
}

} // namespace solvane

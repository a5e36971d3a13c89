#include "SelectionHint/SelectionHint.h"

#include "Foundation/TestClock.h"
#include "Platform/Accessibility/FakeAccessibility.h"
#include "Platform/Workspace/FakeWorkspace.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

// A desktop whose answers take a while, as a busy machine's do.
class SlowWorkspace final : public FakeWorkspace
{
public:
    explicit SlowWorkspace(std::shared_ptr<TestClock> clock)
        : m_clock(std::move(clock))
    {
    }

    QCoro::Task<std::optional<RunningApplication>> frontmostApplication() override
    {
        co_await m_clock->sleep(delay);
        co_return co_await FakeWorkspace::frontmostApplication();
    }

    Duration delay = std::chrono::milliseconds(200);

private:
    std::shared_ptr<TestClock> m_clock;
};

struct HintRig
{
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<SlowWorkspace> workspace = std::make_shared<SlowWorkspace>(clock);
    std::shared_ptr<FakeAccessibility> ax = std::make_shared<FakeAccessibility>();
    AccessibleElement field;
    SelectionHint hint{workspace, ax, clock};
    int noSelectionCalls = 0;

    HintRig()
    {
        RunningApplication editor;
        editor.pid = 4242;
        editor.window = 0x3a00007;
        editor.name = QStringLiteral("Editor");
        workspace->addApplication(editor);
        workspace->setFrontmost(4242);
        const AccessibleElement app = ax->addApplication(4242);
        FakeAccessibility::Node node;
        node.role = AccessibleRole::text;
        node.states = AccessibleStates{AccessibleState::editable, AccessibleState::focused};
        node.text = QStringLiteral("hello world");
        node.selection = TextRange{3, 3};
        field = ax->addElement(app, node);
        ax->setFocus(field);
        hint.setOnNoSelection([this] { ++noSelectionCalls; });
    }

    void advanceMs(int ms) { clock->advance(std::chrono::milliseconds(ms)); }
};

} // namespace

// A modifier press probes the field; the answer decides only for the press
// that started it. Under load a press's probe is still out at its release:
// an earlier press's answer (the user may have selected text since) must not
// cut the double tap short.
TEST(SelectionHintTest, OnlyTheLatestPressesAnswerDecidesTheDoubleTapWait)
{
    HintRig rig;
    rig.hint.refresh(); // a press, nothing selected
    rig.advanceMs(250);
    EXPECT_FALSE(rig.hint.shouldWaitForDoubleTap());
    EXPECT_EQ(rig.noSelectionCalls, 1);

    // The user selects a word with the pointer and double-taps: at the first
    // release this press's probe has not answered yet.
    rig.ax->node(rig.field).selection = TextRange{0, 5};
    rig.hint.refresh();
    rig.advanceMs(100);
    EXPECT_TRUE(rig.hint.shouldWaitForDoubleTap()) << "an earlier press's answer decided";
    rig.advanceMs(150);
    EXPECT_TRUE(rig.hint.shouldWaitForDoubleTap());
    EXPECT_EQ(rig.noSelectionCalls, 1);

    // Selection gone again; a press while the last probe is still out gets a
    // probe of its own when that one ends, and only that one counts.
    rig.ax->node(rig.field).selection = TextRange{2, 2};
    rig.hint.refresh();
    rig.advanceMs(50);
    rig.hint.refresh();
    rig.advanceMs(200);
    EXPECT_TRUE(rig.hint.shouldWaitForDoubleTap()) << "the first of two presses answered";
    EXPECT_EQ(rig.noSelectionCalls, 1);
    rig.advanceMs(200);
    EXPECT_FALSE(rig.hint.shouldWaitForDoubleTap());
    EXPECT_EQ(rig.noSelectionCalls, 2);

    // An answer stays good for a while only.
    rig.advanceMs(int(SelectionHint::freshSeconds * 1000) + 10);
    EXPECT_TRUE(rig.hint.shouldWaitForDoubleTap());
}

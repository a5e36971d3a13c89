/*
 * Drives AtspiAccessibility over the desktop accessibility bus against a target application run as
 * a child process, once for a Qt build and once for a Gtk build. Every call returns a task of
 * AxResult. answer and failure turn that task into just its value or just its error, and ask waits
 * for the value. The fixture skips when the target is not built and needs the bus to be trusted.
 * The tests cover the focused field, its selection, its geometry and its parents, the desktop-wide
 * focus and password role, a stopped application costing only the timeout, and lookups of gone
 * elements.
 */
#include "TargetApp.h"
#include "TestSupport.h"

#include "Platform/Accessibility/AtspiAccessibility.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;

namespace {

template<typename T>
QCoro::Task<std::optional<T>> answer(QCoro::Task<AxResult<T>> task)
{
    // Keeps only a success value; an error becomes nullopt.
    auto result = co_await std::move(task);
    if (!result)
        co_return std::nullopt;
    co_return std::optional<T>(result.value());
}

template<typename T>
QCoro::Task<std::optional<AccessibilityError>> failure(QCoro::Task<AxResult<T>> task)
{
    // The opposite of answer: a success becomes nullopt and only the error is kept.
    auto result = co_await std::move(task);
    if (result)
        co_return std::nullopt;
    co_return std::optional<AccessibilityError>(result.error());
}

// The answer of a call, none on error.
template<typename T>
std::optional<T> ask(QCoro::Task<AxResult<T>> &&task)
{
    // Blocks until the task finishes and returns its value, or nullopt on error.
    return await(answer(std::move(task)));
}

class AccessibilityX11Test : public ::testing::TestWithParam<TargetApp::Kind>
{
protected:
    void SetUp() override
    {
        if (!TargetApp::available(GetParam()))
            GTEST_SKIP() << "target application not built";
        ASSERT_TRUE(waitUntil([&] { return ax.isTrusted(); }, 3000)) << "accessibility bus not enabled";
    }

    // The application's root once it has joined the bus.
    std::optional<AccessibleElement> applicationOf(const TargetApp &app)
    {
        std::optional<AccessibleElement> found;
        // Polls until the application joins the bus; after 5 s `found` is still nullopt, which
        // callers assert against.
        waitUntil([&] {
            found = ask(ax.applicationElement(app.pid()));
            return found.has_value();
        }, 5000);
        return found;
    }

    // The application's focused element once it is `name`'s field.
    std::optional<AccessibleElement> focusedField(const AccessibleElement &application, AccessibleState lineState)
    {
        std::optional<AccessibleElement> field;
        waitUntil([&] {
            auto focus = ask(ax.focusedElement(application));
            // The outer optional is empty on error, the inner one when nothing has focus; both
            // mean polling again.
            if (!focus || !*focus)
                return false;
            auto states = ask(ax.states(**focus));
            // The state tells the field types apart, for example multiLine for the multi-line
            // field.
            if (!states || !states->has(lineState))
                return false;
            field = **focus;
            return true;
        }, 5000);
        return field;
    }

    // The system clock makes call timeouts real time.
    AtspiAccessibility ax{Clock::system()};
};

} // namespace

TEST_P(AccessibilityX11Test, FindsTheFocusedFieldAndItsSelection)
{
    // The text is sent with a backslash-n, and the expected text has a real line break, so the
    // target turns one into the other. Selecting 6 to 11 covers "world", since "hello " has six
    // characters.
    TargetApp app(GetParam(), {"--multi", "hello world\\nsecond line", "--focus", "multi", "--select", "6", "11"});
    ASSERT_TRUE(app.isRunning());
    const auto application = applicationOf(app);
    ASSERT_TRUE(application);
    EXPECT_EQ(ask(ax.processId(*application)), app.pid());

    const auto field = focusedField(*application, AccessibleState::multiLine);
    ASSERT_TRUE(field) << "no focused multi-line field";
    EXPECT_EQ(ask(ax.role(*field)), AccessibleRole::text);
    const auto states = ask(ax.states(*field));
    ASSERT_TRUE(states);
    EXPECT_TRUE(states->has(AccessibleState::editable));
    EXPECT_TRUE(states->has(AccessibleState::focused));
    EXPECT_EQ(ask(ax.isValueSettable(*field)), true);
    EXPECT_EQ(ask(ax.selectedText(*field)), QStringLiteral("world"));
    // The end of the range is exclusive: 11 - 6 = 5 characters.
    EXPECT_EQ(ask(ax.selectedTextRange(*field)), (TextRange{6, 11}));
    EXPECT_EQ(ask(ax.text(*field)), QStringLiteral("hello world\nsecond line"));

    // Geometry: the field inside its window, the selection inside the field.
    const auto window = ask(ax.focusedWindow(*application));
    ASSERT_TRUE(window && *window);
    const auto windowFrame = ask(ax.frame(**window));
    const auto fieldFrame = ask(ax.frame(*field));
    const auto selectionBounds = ask(ax.boundsForRange(*field, TextRange{6, 11}));
    // An empty range at 3 asks for the caret's bounds.
    const auto caret = ask(ax.boundsForRange(*field, TextRange{3, 3}));
    ASSERT_TRUE(windowFrame && fieldFrame && selectionBounds && caret);
    EXPECT_GT(fieldFrame->width(), 100);
    EXPECT_TRUE(windowFrame->contains(*fieldFrame)) << "field outside its window";
    // One pixel of slack on each side lets the selection touch the field's edge.
    EXPECT_TRUE(fieldFrame->adjusted(-1, -1, 1, 1).contains(*selectionBounds));
    EXPECT_GT(selectionBounds->width(), 0);
    EXPECT_GE(caret->height(), 4);

    // Up the tree: the parents reach the window.
    std::optional<AccessibleElement> current = *field;
    bool reachedWindow = false;
    // At most 12 steps up, so a chain that never reaches the window still ends.
    for (int depth = 0; depth < 12 && current; ++depth) {
        if (*current == **window) {
            reachedWindow = true;
            break;
        }
        auto parent = ask(ax.parent(*current));
        // An error, or the lack of a parent, ends the walk.
        current = parent ? *parent : std::nullopt;
    }
    EXPECT_TRUE(reachedWindow);
    const auto windows = ask(ax.windows(*application));
    ASSERT_TRUE(windows);
    EXPECT_TRUE(windows->contains(**window));
}

TEST_P(AccessibilityX11Test, FollowsTheDesktopFocusAndTellsPasswordFields)
{
    TargetApp app(GetParam(), {"--single", "subject", "--password", "hunter2", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    const auto application = applicationOf(app);
    ASSERT_TRUE(application);

    auto desktopFocusHas = [&](AccessibleState state) {
        // Without an argument the call asks for the desktop-wide focus; the process id check makes
        // sure it belongs to the target.
        auto focus = ask(ax.focusedElement());
        if (!focus || !*focus)
            return false;
        auto states = ask(ax.states(**focus));
        return states && states->has(state) && ask(ax.processId(**focus)) == app.pid();
    };
    EXPECT_TRUE(waitUntil([&] { return desktopFocusHas(AccessibleState::singleLine); }, 5000));
    auto single = ask(ax.focusedElement());
    ASSERT_TRUE(single && *single);
    EXPECT_EQ(ask(ax.selectedText(**single)), QString());
    // With nothing selected, the range is empty.
    EXPECT_EQ(ask(ax.selectedTextRange(**single))->length(), 0);

    app.command("focus password");
    std::optional<AccessibleRole> role;
    EXPECT_TRUE(waitUntil([&] {
        auto focus = ask(ax.focusedElement());
        role = focus && *focus ? ask(ax.role(**focus)) : std::nullopt;
        // The password field has its own role.
        return role == AccessibleRole::passwordText;
    }, 5000)) << "focused role " << (role ? int(*role) : -1);
}

TEST_P(AccessibilityX11Test, AHungApplicationCostsOnlyTheTimeout)
{
    TargetApp app(GetParam(), {"--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    const auto application = applicationOf(app);
    ASSERT_TRUE(application);
    ::kill(app.pid(), SIGSTOP);
    // Only this call gets the 200 ms limit.
    const auto error = await(failure(ax.children(*application, std::chrono::milliseconds(200))));
    ::kill(app.pid(), SIGCONT);
    EXPECT_EQ(error, AccessibilityError::timedOut);
    EXPECT_TRUE(ask(ax.children(*application)).has_value()) << "the application answers again";
}

TEST(AtspiAccessibilityTest, GoneApplicationsAndObjectsAreInvalid)
{
    AtspiAccessibility ax{Clock::system()};
    ASSERT_TRUE(waitUntil([&] { return ax.isTrusted(); }, 3000));
    // Both an application looked up by an unused process id and an object under an unknown bus
    // name fail as invalidElement.
    EXPECT_EQ(await(failure(ax.applicationElement(2147483000))), AccessibilityError::invalidElement);
    EXPECT_EQ(await(failure(ax.role(AccessibleElement{":1.99999", "/org/a11y/atspi/accessible/root"}))),
              AccessibilityError::invalidElement);
    // Enabling accessibility without an argument succeeds.
    EXPECT_TRUE(await(answer(ax.enableAccessibility(std::nullopt))).has_value());
}

// The suffixes "Qt" and "Gtk" name the two instantiations.
INSTANTIATE_TEST_SUITE_P(Targets, AccessibilityX11Test, ::testing::Values(TargetApp::Kind::qt, TargetApp::Kind::gtk),
                         [](const auto &info) { return info.param == TargetApp::Kind::qt ? "Qt" : "Gtk"; });

#include "TestSupport.h"
#include "WebBrowser.h"

#include "Platform/Accessibility/AtspiAccessibility.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace solvane;
using namespace solvane::test;

namespace {

template<typename T>
QCoro::Task<std::optional<T>> answer(QCoro::Task<AxResult<T>> task)
{
    auto result = co_await std::move(task);
    if (!result)
        co_return std::nullopt;
    co_return std::optional<T>(result.value());
}

template<typename T>
std::optional<T> ask(QCoro::Task<AxResult<T>> &&task)
{
    return await(answer(std::move(task)));
}

int left(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

// The browser's web content has no tree until an assistive technology shows
// interest; enabling accessibility for the browser's process opens it, whether
// the browser was already running when this side connected or started later.
TEST(WebEngineTreeX11Test, EnablingTheBrowserOpensItsWebContent)
{
    if (!WebBrowser::available())
        GTEST_SKIP() << "chromium is not installed";
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("notes.html"));
    {
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<!doctype html><title>Notes</title>"
                   "<textarea autofocus aria-label=\"Notes\" rows=\"8\" cols=\"60\">draft of the letter</textarea>");
    }

    for (const bool browserFirst : {true, false}) {
        SCOPED_TRACE(browserFirst ? "browser started before" : "browser started after");
        // One deadline for the whole case: start, join, enable, find the field.
        const QDeadlineTimer deadline(40000);
        std::unique_ptr<WebBrowser> browser;
        if (browserFirst)
            browser = std::make_unique<WebBrowser>(page);
        AtspiAccessibility ax{Clock::system()};
        ASSERT_TRUE(waitUntil([&] { return ax.isTrusted(); }, left(deadline))) << "accessibility bus not enabled";
        if (!browserFirst)
            browser = std::make_unique<WebBrowser>(page);
        ASSERT_TRUE(browser->running());

        // The browser joins the bus a moment after its window shows; until
        // then enabling answers "not yet", as for any application.
        ASSERT_TRUE(waitUntil([&] { return ask(ax.enableAccessibility(browser->pid(), std::chrono::seconds(2))).has_value(); },
                              left(deadline)))
            << "the browser never joined the accessibility bus";
        const auto application = ask(ax.applicationElement(browser->pid()));
        ASSERT_TRUE(application);

        // The page's field, with the focus and its text readable.
        std::optional<AccessibleElement> field;
        waitUntil([&] {
            auto found = ask(ax.focusedDescendant(*application, 2000, std::chrono::seconds(2)));
            if (!found || !*found)
                return false;
            auto text = ask(ax.text(**found));
            if (!text || *text != QStringLiteral("draft of the letter"))
                return false;
            field = **found;
            return true;
        }, left(deadline));
        ASSERT_TRUE(field) << "the page's field never appeared in the browser's tree";
        // An editable, focused, multi-line field: what a rewrite and an ask
        // need to read the selection and place their displays at the text.
        auto states = ask(ax.states(*field));
        ASSERT_TRUE(states);
        EXPECT_TRUE(states->has(AccessibleState::editable));
        EXPECT_TRUE(states->has(AccessibleState::focused));
        EXPECT_TRUE(states->has(AccessibleState::multiLine));
        EXPECT_FALSE(states->has(AccessibleState::readOnly));
        auto frame = ask(ax.frame(*field));
        ASSERT_TRUE(frame);
        EXPECT_FALSE(frame->isEmpty());
    }
}

namespace {

// Runs the slow application of the fixtures: `delayMs` before it answers the
// attribute read, or none with "--no-attributes".
class SlowApplication
{
public:
    explicit SlowApplication(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(SOLVANE_SLOW_ACCESSIBLE_APP), arguments);
        m_process.waitForStarted(5000);
    }
    ~SlowApplication()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    qint32 pid() const { return qint32(m_process.processId()); }
    // Lines it printed so far.
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }
    bool ready() { return output().contains("ready\n"); }
    int reads() { return int(output().count("GetAttributes\n")); }
    void moveFocus()
    {
        m_process.write("move\n");
        m_process.waitForBytesWritten(1000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The slow application's root, once the bus is on and the application has
// joined it; none when that does not happen within 20 s.
std::optional<AccessibleElement> joinedRoot(AtspiAccessibility &ax, SlowApplication &application)
{
    const QDeadlineTimer deadline(20000);
    if (!waitUntil([&] { return ax.isTrusted() && application.ready(); }, left(deadline)))
        return std::nullopt;
    std::optional<AccessibleElement> root;
    waitUntil([&] { return (root = ask(ax.applicationElement(application.pid(), std::chrono::seconds(2)))).has_value(); },
              left(deadline));
    return root;
}

template<typename T>
QCoro::Task<std::optional<AccessibilityError>> failure(QCoro::Task<AxResult<T>> task)
{
    auto result = co_await std::move(task);
    if (result)
        co_return std::nullopt;
    co_return std::optional<AccessibilityError>(result.error());
}

} // namespace

// An attribute read that is not answered in time leaves the application's
// tree possibly closed: enabling says "not yet" so that its caller tries
// again, as it does for an application that has not joined the bus.
TEST(WebEngineTreeX11Test, EnablingIsNotDoneUntilTheAttributesAreRead)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        std::optional<AccessibilityError> expected;
    };
    const Case cases[] = {
        {"answers in time", {QStringLiteral("0")}, std::nullopt},
        {"answers after the deadline", {QStringLiteral("4000")}, AccessibilityError::timedOut},
        {"has no attributes to read", {QStringLiteral("0"), QStringLiteral("--no-attributes")}, std::nullopt},
    };
    AtspiAccessibility ax{Clock::system()};
    ASSERT_TRUE(waitUntil([&] { return ax.isTrusted(); }, 5000)) << "accessibility bus not enabled";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SlowApplication application(c.arguments);
        ASSERT_TRUE(waitUntil([&] { return application.ready(); }, 10000)) << "the slow application did not start";
        // Known to the layer first, so the timeout below is all the read's.
        ASSERT_TRUE(waitUntil([&] { return ask(ax.applicationElement(application.pid(), std::chrono::seconds(2))).has_value(); },
                              10000));
        const Duration timeout = c.expected ? std::chrono::milliseconds(300) : std::chrono::seconds(3);
        EXPECT_EQ(await(failure(ax.enableAccessibility(application.pid(), timeout))), c.expected);
        if (!c.arguments.contains(QStringLiteral("--no-attributes"))) {
            EXPECT_TRUE(waitUntil([&] { return application.reads() == 1; }, 3000)) << "the attributes were not read";
        }
    }
}

// A search for the focused element of a tree that takes longer than one
// caller waits (a slow application, a busy machine) goes on after the caller
// gives up, and a later caller gets its answer; once found, the answer is
// checked with one question, and given up when the focus moved.
TEST(WebEngineTreeX11Test, ASearchLongerThanACallerWaitsAnswersTheNextCaller)
{
    // Every answer 25 ms late: a search of the 14 elements asks some 40
    // questions one after another, a second at least; each caller waits 0.15 s.
    SlowApplication application({QStringLiteral("25"), QStringLiteral("--tree"), QStringLiteral("12")});
    AtspiAccessibility ax{Clock::system()};
    const std::optional<AccessibleElement> root = joinedRoot(ax, application);
    ASSERT_TRUE(root) << "the slow application never joined the accessibility bus";
    const auto entry = [&](int index) {
        return AccessibleElement{root->service, QStringLiteral("/org/a11y/atspi/accessible/entry%1").arg(index)};
    };
    const Duration callerWaits = std::chrono::milliseconds(150);
    // Callers one after another, as the field icon's probes come: the answer
    // of the first that gets one.
    const auto callersUntilAnswered = [&](int callers) -> std::optional<AccessibleElement> {
        for (int caller = 0; caller < callers; ++caller) {
            const auto found = ask(ax.focusedDescendant(*root, 400, callerWaits));
            if (found && *found)
                return **found;
        }
        return std::nullopt;
    };

    const auto first = callersUntilAnswered(40);
    ASSERT_TRUE(first) << "no caller got the search's answer";
    EXPECT_EQ(*first, entry(11));
    // Found: the next caller gets it within its wait.
    const auto again = ask(ax.focusedDescendant(*root, 400, callerWaits));
    ASSERT_TRUE(again && *again) << "the answer found was not kept";
    EXPECT_EQ(**again, entry(11));

    // The focus moves: the kept answer no longer holds, and a new search finds the new one.
    application.moveFocus();
    ASSERT_TRUE(waitUntil([&] {
        const auto states = ask(ax.states(entry(11), std::chrono::seconds(2)));
        return states && !states->has(AccessibleState::focused);
    }, 5000));
    const auto moved = callersUntilAnswered(40);
    ASSERT_TRUE(moved) << "no caller got the second search's answer";
    EXPECT_EQ(*moved, entry(0));
}

// A view whose page another process draws (WebKitGTK's in GTK 3) embeds the
// page's tree under a socket that says no state and lists no children: the
// root of the page's tree, on another bus name, is only counted and given by
// index. The application's focus is found through it, in the page's focused
// password field, and so are the socket's children.
TEST(WebEngineTreeX11Test, TheFocusIsFoundInsideATreeEmbeddedFromAnotherBusName)
{
    SlowApplication application({QStringLiteral("0"), QStringLiteral("--tree"), QStringLiteral("3"), QStringLiteral("--embed")});
    AtspiAccessibility ax{Clock::system()};
    const std::optional<AccessibleElement> root = joinedRoot(ax, application);
    ASSERT_TRUE(root) << "the slow application never joined the accessibility bus";
    // The field sits in the tree embedded below the application's socket,
    // on the embedded tree's own bus name.
    for (const bool fromApplication : {true, false}) {
        SCOPED_TRACE(fromApplication ? "the application's focus" : "the search below its root");
        const auto found = fromApplication ? ask(ax.focusedElement(*root, std::chrono::seconds(3)))
                                           : ask(ax.focusedDescendant(*root, 400, std::chrono::seconds(3)));
        ASSERT_TRUE(found && *found) << "no focus found";
        EXPECT_NE((*found)->service, root->service) << "found in the application's own tree";
        EXPECT_EQ((*found)->path, QStringLiteral("/org/a11y/atspi/accessible/field"));
        EXPECT_EQ(ask(ax.role(**found)), AccessibleRole::passwordText);
    }
}

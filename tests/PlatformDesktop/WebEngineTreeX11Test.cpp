#include "TestSupport.h"

#include "Platform/Accessibility/AtspiAccessibility.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace solvane;
using namespace solvane::test;

namespace {

// A browser started the way a user starts it: none of its accessibility
// switches on the command line. Root cannot run its sandbox, hence the one flag.
class Browser
{
public:
    explicit Browser(const QString &page)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (program.isEmpty())
            return;
        QStringList arguments{QStringLiteral("--user-data-dir=") + m_profile.path(), QStringLiteral("--no-first-run"),
                              QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic")};
        if (::geteuid() == 0)
            arguments << QStringLiteral("--no-sandbox");
        arguments << QUrl::fromLocalFile(page).toString();
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        m_process.waitForStarted(5000);
    }
    ~Browser()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint32 pid() const { return qint32(m_process.processId()); }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
};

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
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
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
        std::unique_ptr<Browser> browser;
        if (browserFirst)
            browser = std::make_unique<Browser>(page);
        AtspiAccessibility ax;
        ASSERT_TRUE(waitUntil([&] { return ax.isTrusted(); }, left(deadline))) << "accessibility bus not enabled";
        if (!browserFirst)
            browser = std::make_unique<Browser>(page);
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

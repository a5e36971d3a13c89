// The real solvane binary against the local backend, driven as a user would:
// the tray, the sign-in window, a quick rewrite in a real editor, links from
// other processes, a second launch and the termination signal.

#include "AccessibleUi.h"
#include "E2eSupport.h"
#include "LocalBackend.h"
#include "TargetApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <unistd.h>
#include <sys/stat.h>

using namespace solvane;

namespace {

const QStringList kDoubleTap =
    QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L sleep 0.1 keydown Control_L sleep 0.05 keyup Control_L")
        .split(u' ');

QString solvaneBinary()
{
    return QStringLiteral(SOLVANE_APP_PATH);
}

QString dataHome()
{
    return qEnvironmentVariable("XDG_DATA_HOME");
}

bool visibleWindowNamed(const QString &name)
{
    const auto run = test::runTool(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^%1$").arg(name)});
    return run.exitCode == 0 && !run.output.trimmed().isEmpty();
}

class ApplicationEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dataHome().isEmpty()) << "run inside scripts/headless-session";
        // Another session on this machine may hold the port for a while.
        test::waitUntil([] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, 54421);
            return !probe.waitForConnected(200);
        }, 60000);
        // The application's built-in development backend is the one on port
        // 54421 whose key sits in the user's data folder.
        backend = std::make_unique<test::LocalBackend>(
            QStringList{QStringLiteral("--port"), QStringLiteral("54421"), QStringLiteral("--data"),
                        dataHome() + QStringLiteral("/solvane-local-backend")});
        ASSERT_TRUE(backend->isRunning()) << backend->log().toStdString();
        ASSERT_EQ(backend->port(), 54421) << "port 54421 is taken";
        ASSERT_TRUE(ui.isConnected());
    }

    void TearDown() override
    {
        stopApp();
        backend.reset();
    }

    void startApp(const QStringList &arguments = {})
    {
        app = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        app->setProcessEnvironment(env);
        app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app->start(solvaneBinary(), arguments);
        ASSERT_TRUE(app->waitForStarted(5000));
    }

    void stopApp()
    {
        if (!app || app->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(app->processId()), SIGTERM);
        if (!app->waitForFinished(5000)) {
            app->kill();
            app->waitForFinished(2000);
        }
    }

    qint64 pid() const { return app ? app->processId() : 0; }

    bool type(const QString &text)
    {
        return test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}) == 0;
    }

    bool clickAndType(const QString &field, const QString &text)
    {
        return ui.click(pid(), field, QStringLiteral("text")) && (test::spin(150), true) && type(text);
    }

    // Prints the CPU time the process used while idle and its resident memory.
    void reportIdleCost(int seconds)
    {
        auto cpuTicks = [this] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
            if (!stat.open(QIODevice::ReadOnly))
                return 0LL;
            const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
            return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0LL;
        };
        test::spin(2000);
        const long long before = cpuTicks();
        test::spin(seconds * 1000);
        const long long used = cpuTicks() - before;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        QByteArray rss;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    rss = line.mid(6).trimmed();
        }
        std::cout << "[idle] cpu " << double(used) / double(sysconf(_SC_CLK_TCK)) << " s over " << seconds
                  << " s; rss " << rss.toStdString() << std::endl;
    }

    std::optional<QString> latestCode(const QString &email)
    {
        const QJsonArray mail = backend->mailbox(email);
        if (mail.isEmpty())
            return std::nullopt;
        const QString code = mail.last().toObject().value(QStringLiteral("code")).toString();
        return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    }

    std::unique_ptr<test::LocalBackend> backend;
    std::unique_ptr<QProcess> app;
    test::AccessibleUi ui;
};

TEST_F(ApplicationEndToEndTest, ANewUserSignsUpRewritesAndTheApplicationGuardsItsDoor)
{
    startApp();
    // The tray icon and the sign-in window.
    ASSERT_TRUE(test::waitUntil([] { return visibleWindowNamed(QStringLiteral("Sign in to Solvane")); }, 10000));
    const auto tray = test::runTool(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid())});
    EXPECT_EQ(tray.exitCode, 0);

    const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/solvane.socket");
    struct stat info {};
    ASSERT_EQ(::stat(socket.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Sign up: welcome → sign-in form → sign-up form.
    const QString email = QStringLiteral("new.user.%1@example.com").arg(QRandomGenerator::global()->generate());
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Sign in via browser")));
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Sign up")));
    test::spin(300);
    ASSERT_TRUE(type(QStringLiteral("Ada Lovelace"))); // the name field has the focus
    ASSERT_TRUE(clickAndType(QStringLiteral("Email"), email));
    ASSERT_TRUE(clickAndType(QStringLiteral("Password"), QStringLiteral("correct horse battery")));
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Create account")));

    // The code from the mailbox, typed into the code field.
    std::optional<QString> code;
    ASSERT_TRUE(test::waitUntil([&] { return (code = latestCode(email)).has_value(); }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return ui.find(pid(), QStringLiteral("Verify")).has_value(); }, 10000));
    test::spin(300);
    ASSERT_TRUE(type(*code));
    ASSERT_TRUE(test::waitUntil([] { return !visibleWindowNamed(QStringLiteral("Sign in to Solvane")); }, 15000))
        << "the sign-in window stayed";

    // A quick rewrite in a real editor.
    const QString text = QStringLiteral("i think  this plan works");
    ASSERT_TRUE(test::setClipboard(QStringLiteral("the user's own clipboard")));
    test::TargetApp editor(test::TargetApp::Kind::qt, test::editorArguments(QStringLiteral("Editor"), text, 0, int(text.size())));
    ASSERT_TRUE(editor.isRunning());
    test::spin(500);
    ASSERT_EQ(test::xdotool(kDoubleTap), 0);
    ASSERT_TRUE(test::waitUntil([&] { return test::editorText(editor) == QStringLiteral("I think this plan works."); },
                                20000))
        << test::editorText(editor).toStdString();
    EXPECT_TRUE(test::waitUntil([] { return test::clipboardText() == QStringLiteral("the user's own clipboard"); }, 5000));

    // For bench/App/run-bench: the signed-in application's idle cost.
    if (const int idleSeconds = qEnvironmentVariableIntValue("SOLVANE_E2E_IDLE_SECONDS"); idleSeconds > 0)
        reportIdleCost(idleSeconds);

    // A forged account link from another process changes nothing; the
    // second launch hands it over and ends.
    QProcess second;
    second.start(solvaneBinary(), {QStringLiteral("io.solvane.app://auth-callback?code=forged")});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 0);
    test::spin(1000);
    EXPECT_FALSE(visibleWindowNamed(QStringLiteral("Sign in to Solvane")));
    EXPECT_EQ(app->state(), QProcess::Running);

    // The termination signal ends the application cleanly.
    ::kill(pid_t(app->processId()), SIGTERM);
    ASSERT_TRUE(app->waitForFinished(5000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0);
}

} // namespace

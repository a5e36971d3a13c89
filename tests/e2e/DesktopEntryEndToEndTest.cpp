// The desktop entry scripts/run installs, and io.solvane.app:// links opened
// through xdg-open in a session without a desktop environment (openbox only,
// where xdg-open reads the entry itself) reaching the running application.
#include "RunningApplication.h"
#include "StoredSession.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

const QString installScript = QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/install-desktop-entry");

// Runs the install script for `binary` with its data in `dataHome`.
int install(const QString &binary, const QString &dataHome)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    process.setProcessEnvironment(env);
    process.start(installScript, {binary});
    if (!process.waitForFinished(20000))
        return -1;
    return process.exitCode();
}

QString execLine(const QString &dataHome)
{
    QFile entry(dataHome + QStringLiteral("/applications/io.solvane.app.desktop"));
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : entry.readAll().split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line);
    return {};
}

} // namespace

TEST(DesktopEntryTest, ExecQuotesThePathOnlyWhenItMustAndEscapesIt)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/home/ada/solvane/build/solvane"), QStringLiteral("Exec=/home/ada/solvane/build/solvane %u")},
        {QStringLiteral("/home/ada/my builds/solvane"), QStringLiteral("Exec=\"/home/ada/my builds/solvane\" %u")},
        // Inside quotes ", `, $ and \ take a backslash, and the string value
        // doubles every backslash again.
        {QStringLiteral("/tmp/a$b\"c\\d`e/solvane"), QStringLiteral("Exec=\"/tmp/a\\\\$b\\\\\"c\\\\\\\\d\\\\`e/solvane\" %u")},
        {QStringLiteral("/tmp/it's/solvane"), QStringLiteral("Exec=\"/tmp/it's/solvane\" %u")},
        // A percent sign would start a field code.
        {QStringLiteral("/tmp/100%/solvane"), QStringLiteral("Exec=/tmp/100%%/solvane %u")},
    };
    for (const auto &[binary, expected] : cases) {
        ASSERT_EQ(install(binary, data.path()), 0) << binary.toStdString();
        EXPECT_EQ(execLine(data.path()), expected) << binary.toStdString();
    }
}

// A password reset link from the mailbox, followed as a browser would and
// handed to xdg-open, opens the new-password screen of the running
// application.
TEST(DesktopEntryTest, XdgOpenHandsALinkToTheRunningApplication)
{
    test::forgetStoredSession();
    const QString binary = QStringLiteral(SOLVANE_APP_PATH);
    ASSERT_EQ(install(binary, qEnvironmentVariable("XDG_DATA_HOME")), 0);
    ASSERT_EQ(test::runTool(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                         QStringLiteral("x-scheme-handler/io.solvane.app")})
                  .output.trimmed(),
              QByteArray("io.solvane.app.desktop"));

    test::RunningApplication app(binary);
    ASSERT_TRUE(app.startBackend());
    ASSERT_TRUE(app.ui.isConnected());
    const QString email = QStringLiteral("reset.%1@example.com").arg(QRandomGenerator::global()->generate());
    ASSERT_TRUE(app.backend->createConfirmedUser(email, QStringLiteral("correct horse battery")).has_value());
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()); }, 10000));

    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Sign in via browser")));
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Forgot password?")));
    ASSERT_TRUE(app.clickAndType(QStringLiteral("Email"), email));
    // The mailbox already holds the sign-up's mail: the link is the next
    // mail's, whenever the application's request reaches the backend.
    const qsizetype mailsBefore = app.backend->mailbox(email).size();
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Continue")));
    QString link;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QJsonArray mail = app.backend->mailbox(email);
            if (mail.size() > mailsBefore)
                link = mail.last().toObject().value(QStringLiteral("link")).toString();
            return !link.isEmpty();
        },
        30000)) << "no mail with a link after the reset was asked for";

    // The browser's part: the verification answers with a redirect to the
    // application's link.
    const QUrl verify(link);
    const auto reply = app.backend->send("GET", verify.path() + QLatin1Char('?') + verify.query(QUrl::FullyEncoded));
    const QString callback = QString::fromUtf8(reply.header("Location"));
    ASSERT_TRUE(callback.startsWith(QStringLiteral("io.solvane.app://"))) << reply.status << " " << callback.toStdString();

    const test::ToolRun opened = test::runTool(QStringLiteral("xdg-open"), {callback}, {}, 20000);
    EXPECT_EQ(opened.exitCode, 0) << opened.output.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("New password")).has_value(); },
                                15000))
        << "the link did not reach the application";
    EXPECT_TRUE(app.isRunning());
}

// The real solvane binary against the local backend, driven as a user would:
// the tray, the sign-in window, a quick rewrite in a real editor, links from
// other processes, a second launch and the termination signal.

#include "AccessibleUi.h"
#include "E2eSupport.h"
#include "ListenerOfUser.h"
#include "LocalBackend.h"
#include "StoredSession.h"
#include "TargetApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <pwd.h>
#include <iostream>
#include <unistd.h>
#include <sys/stat.h>

using namespace solvane;

namespace {

// Two taps of the left Control key, each held 0.05 s with 0.1 s between them, split on spaces into
// separate xdotool arguments; the test sends it once the editor is up and then waits for the
// rewritten text.
const QStringList kDoubleTap =
    QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L sleep 0.1 keydown Control_L sleep 0.05 keyup Control_L")
        .split(u' ');

QString solvaneBinary()
{
    // SOLVANE_APP_PATH is a string-literal macro, so the path of the binary under test is fixed
    // when this file is compiled.
    return QStringLiteral(SOLVANE_APP_PATH);
}

QString dataHome()
{
    // Empty outside the headless session script, which is why SetUp refuses to run without it.
    return qEnvironmentVariable("XDG_DATA_HOME");
}

bool visibleWindowNamed(const QString &name)
{
    // The ^ and $ anchors make xdotool match the whole title, so a longer title that merely
    // contains the name does not count.
    const auto run = test::runTool(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^%1$").arg(name)});
    // Both checks are needed: xdotool exits non-zero when nothing matches, and any match prints at
    // least one window id.
    return run.exitCode == 0 && !run.output.trimmed().isEmpty();
}

QString virtualMicrophoneScript()
{
    // The macro and the literal are joined by the compiler into one path to the script.
    return QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/virtual-microphone");
}

// The session's accessibility switch, which is what "Allow" for
// Accessibility turns on.
void setAccessibilitySwitch(bool on)
{
    // The reply is not checked, so a session without the accessibility bus leaves the switch as it
    // was and nothing reports it.
    QDBusInterface properties(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    properties.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                    QVariant::fromValue(QDBusVariant(on)));
}

bool accessibilitySwitch()
{
    QDBusInterface properties(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    const QDBusReply<QVariant> reply =
        properties.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
    // False both when the property is off and when the bus gave no valid reply.
    return reply.isValid() && reply.value().toBool();
}

// Each test starts signed out, with its own backend, a virtual microphone and accessibility off;
// TearDown undoes these after stopping the application.
class ApplicationEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp ends SetUp early and skips the test body, though TearDown still
        // runs.
        ASSERT_FALSE(dataHome().isEmpty()) << "run inside scripts/headless-session";
        // With no stored session the application opens its sign-in window, which both tests wait
        // for first.
        test::forgetStoredSession();
        // A backend on a free port, named to the application by its data
        // folder, so other runs on this machine do not collide with this one.
        backend = std::make_unique<test::LocalBackend>(
            QStringList{QStringLiteral("--data"), dataHome() + QStringLiteral("/solvane-local-backend")});
        // The backend's log is printed only when it failed to start.
        ASSERT_TRUE(backend->isRunning()) << backend->log().toStdString();
        // Every click and lookup below goes through this accessibility connection.
        ASSERT_TRUE(ui.isConnected());
        // A fresh desktop: nothing has switched accessibility on yet.
        setAccessibilitySwitch(false);
        // The onboarding microphone step later picks this device by its name, VirtualMicrophone.
        ASSERT_EQ(test::runTool(virtualMicrophoneScript(), {QStringLiteral("add")}).exitCode, 0);
    }

    void TearDown() override
    {
        // The application is stopped before the backend it talks to is destroyed.
        stopApp();
        backend.reset();
        test::runTool(virtualMicrophoneScript(), {QStringLiteral("remove")});
        // Accessibility is switched back on for whatever runs in the session after this test.
        setAccessibilitySwitch(true);
    }

    // `localBackend`: what SOLVANE_LOCAL_BACKEND names, the test's backend
    // when empty.
    void startApp(const QStringList &arguments = {}, const QString &localBackend = {})
    {
        // Replacing the pointer destroys any earlier QProcess, and Qt kills a process that is
        // still running when its QProcess is destroyed.
        app = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt exposes its accessibility tree with this variable even while the session switch is
        // off, so AccessibleUi can find widgets before onboarding turns the switch on.
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("SOLVANE_LOCAL_BACKEND"), localBackend.isEmpty() ? backend->dataDir() : localBackend);
        app->setProcessEnvironment(env);
        // The application's stderr goes to the test's own output; stdout stays in the QProcess and
        // is never read.
        app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app->start(solvaneBinary(), arguments);
        ASSERT_TRUE(app->waitForStarted(5000));
    }

    void stopApp()
    {
        // Returns at once when no application was started or it has already ended, as after the
        // second test sends its own SIGTERM.
        if (!app || app->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(app->processId()), SIGTERM);
        if (!app->waitForFinished(5000)) {
            app->kill();
            app->waitForFinished(2000);
        }
    }

    // Zero before any start, so lookups by pid then match no process.
    qint64 pid() const { return app ? app->processId() : 0; }

    bool type(const QString &text)
    {
        // A 20 ms pause between keystrokes, passed to xdotool's --delay.
        return test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}) == 0;
    }

    bool clickAndType(const QString &field, const QString &text)
    {
        // The comma expression fits a 150 ms pause into the && chain; if the click fails, neither
        // the pause nor the typing happens.
        return ui.click(pid(), field, QStringLiteral("text")) && (test::spin(150), true) && type(text);
    }

    // Prints the CPU time the process used while idle and its resident memory.
    void reportIdleCost(int seconds)
    {
        // The part after the last ')' is used because the command name in parentheses may contain
        // spaces; that part begins at the state field, so indexes 11 and 12 are the user and
        // system CPU times in clock ticks.
        auto cpuTicks = [this] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
            if (!stat.open(QIODevice::ReadOnly))
                return 0LL;
            const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
            return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0LL;
        };
        // The first 2 s are not measured, so work left over from the rewrite does not count as
        // idle cost.
        test::spin(2000);
        const long long before = cpuTicks();
        test::spin(seconds * 1000);
        // Example: 30 ticks used at a tick rate of 100 per second is reported below as 0.3 s.
        const long long used = cpuTicks() - before;
        // Resident and private memory, and whether a graphics stack or the
        // media framework stayed loaded.
        long long rssKb = 0, privateKb = 0;
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid()));
        if (rollup.open(QIODevice::ReadOnly)) {
            // Lines look like "Rss: 51200 kB"; simplified() collapses the spacing so the number is
            // always the second field.
            for (const QByteArray &line : rollup.readAll().split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                if (fields.size() < 2)
                    continue;
                if (fields[0] == "Rss:")
                    rssKb = fields[1].toLongLong();
                else if (fields[0] == "Private_Clean:" || fields[0] == "Private_Dirty:")
                    privateKb += fields[1].toLongLong();
            }
        }
        {
            QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid()));
            QHash<QString, long long> byPath;
            QString current;
            if (smaps.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : smaps.readAll().split('\n')) {
                    const QList<QByteArray> f = line.simplified().split(' ');
                    // A mapping's header line starts with an address range such as "7f00-7f10" and
                    // has at least five fields; the sixth, when present, is the mapped path, and
                    // mappings without one are grouped as [anon].
                    if (f.size() >= 5 && f[0].contains('-') && !f[0].endsWith(':'))
                        current = f.size() >= 6 ? QString::fromUtf8(f[5]) : QStringLiteral("[anon]");
                    else if (f.size() >= 2 && (f[0] == "Private_Clean:" || f[0] == "Private_Dirty:"))
                        byPath[current] += f[1].toLongLong();
                }
            }
            // Private sizes from lines before any header are added under an empty path.
            QList<std::pair<long long, QString>> sorted;
            for (auto it = byPath.begin(); it != byPath.end(); ++it)
                sorted.append({it.value(), it.key()});
            // Pairs compare by size first, so the largest mappings come first and equal sizes fall
            // back to the path.
            std::sort(sorted.begin(), sorted.end(), std::greater<>());
            std::cout << "[idle] private by mapping:";
            // At most the twelve largest are printed; integer division shows mappings under 1 MB
            // as 0MB.
            for (int i = 0; i < std::min<int>(12, int(sorted.size())); ++i)
                std::cout << " " << sorted[i].second.toStdString() << "=" << sorted[i].first / 1024 << "MB";
            std::cout << std::endl;
        }
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid()));
        const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
        // A graphics stack is judged loaded when any of these library names appears anywhere in
        // the map listing.
        const bool gl = mapped.contains("_dri.so") || mapped.contains("libgallium") || mapped.contains("libGLX_mesa");
        std::cout << "[idle] cpu " << double(used) / double(sysconf(_SC_CLK_TCK)) << " s over " << seconds
                  << " s; rss " << rssKb / 1024 << " MB; private " << privateKb / 1024 << " MB; OpenGL "
                  << (gl ? "loaded" : "not loaded") << "; GStreamer "
                  << (mapped.contains("libgstreamer") ? "loaded" : "not loaded") << std::endl;
    }

    std::optional<QString> latestCode(const QString &email)
    {
        // The newest mail is taken as the one holding the current code.
        const QJsonArray mail = backend->mailbox(email);
        if (mail.isEmpty())
            return std::nullopt;
        const QString code = mail.last().toObject().value(QStringLiteral("code")).toString();
        // Returning nullopt for no mail or an empty code lets the caller's waitUntil keep polling.
        return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    }

    std::unique_ptr<test::LocalBackend> backend;
    std::unique_ptr<QProcess> app;
    test::AccessibleUi ui;
};

// Another user of the computer listens where the local backend should be:
// signing up sends them nothing, and the window says whose the address is.
TEST_F(ApplicationEndToEndTest, SigningUpSendsNothingToAnotherUsersListenerAndSaysWhoseItIs)
{
    // Listening as the user nobody needs root, and the account must exist, so the test is skipped
    // otherwise.
    if (::geteuid() != 0 || !::getpwnam("nobody"))
        GTEST_SKIP() << "needs root, to listen as the user nobody";
    test::ListenerOfUser theirs("nobody");
    ASSERT_NE(theirs.port(), 0);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(theirs.port());
    // The application is pointed at the other user's listener instead of this test's backend.
    startApp({}, QStringLiteral("http://") + address);
    ASSERT_TRUE(test::waitUntil([] { return visibleWindowNamed(QStringLiteral("Sign in to Solvane")); }, 10000));
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Sign in via browser")));
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Sign up")));
    test::spin(300);
    ASSERT_TRUE(type(QStringLiteral("Ada Lovelace")));
    ASSERT_TRUE(clickAndType(QStringLiteral("Email"), QStringLiteral("ada@example.com")));
    ASSERT_TRUE(clickAndType(QStringLiteral("Password"), QStringLiteral("correct horse battery")));
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Create account")));

    // The expected text must match the window's wording exactly, including the address with its
    // port.
    const QString said = QStringLiteral("The local backend at %1 belongs to another user of this computer, so nothing "
                                        "was sent to it. Start your own backend, then try again.")
                             .arg(address);
    EXPECT_TRUE(test::waitUntil([&] { return ui.find(pid(), said).has_value(); }, 10000))
        << "the window does not say whose the backend is";
    // The listener's record must not mention any connection, so the application refused before
    // sending anything.
    EXPECT_FALSE(theirs.read().contains("connected")) << theirs.read().toStdString();
}

TEST_F(ApplicationEndToEndTest, ANewUserSignsUpRewritesAndTheApplicationGuardsItsDoor)
{
    startApp();
    // The tray icon and the sign-in window.
    ASSERT_TRUE(test::waitUntil([] { return visibleWindowNamed(QStringLiteral("Sign in to Solvane")); }, 10000));
    // Any window owned by the application's pid is enough here, which is taken as the tray icon.
    const auto tray = test::runTool(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid())});
    EXPECT_EQ(tray.exitCode, 0);

    const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/solvane.socket");
    struct stat info {};
    // The socket must exist by the time the sign-in window is visible.
    ASSERT_EQ(::stat(socket.toLocal8Bit().constData(), &info), 0);
    // Masking with 0777 keeps the permission bits; 0600 lets only the owner read and write the
    // socket.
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
    // The assignment inside the lambda keeps the code found for typing it below.
    ASSERT_TRUE(test::waitUntil([&] { return (code = latestCode(email)).has_value(); }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return ui.find(pid(), QStringLiteral("Verify")).has_value(); }, 10000));
    test::spin(300);
    // Nothing is clicked after typing the code; the next wait expects the sign-in window to close
    // on its own.
    ASSERT_TRUE(type(*code));
    ASSERT_TRUE(test::waitUntil([] { return !visibleWindowNamed(QStringLiteral("Sign in to Solvane")); }, 15000))
        << "the sign-in window stayed";

    // Onboarding takes over: profile, style, access, microphone, clip, done.
    ASSERT_TRUE(test::waitUntil([] { return visibleWindowNamed(QStringLiteral("Welcome to Solvane")); }, 15000))
        << "no onboarding after sign-up";
    // The name given at sign-up is there already.
    EXPECT_TRUE(test::waitUntil(
        [&] { return ui.text(pid(), QStringLiteral("Name"), QStringLiteral("text")) == QStringLiteral("Ada Lovelace"); },
        5000))
        << ui.text(pid(), QStringLiteral("Name"), QStringLiteral("text")).value_or(QStringLiteral("<none>")).toStdString();
    // The field is already filled with the sign-up name, so ctrl+a selects it and the typing below
    // replaces rather than appends.
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Name"), QStringLiteral("text")));
    test::spin(150);
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}), 0);
    ASSERT_TRUE(type(QStringLiteral("Ada Lovelace")));
    ASSERT_TRUE(clickAndType(QStringLiteral("Role"), QStringLiteral("Engineer")));
    ASSERT_TRUE(clickAndType(QStringLiteral("Company"), QStringLiteral("Analytical Engines")));
    // The language list opens first, then its entry is chosen.
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Native language"), QStringLiteral("button")));
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("English (UK)"), QStringLiteral("button")));
    test::spin(200);
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Next"), QStringLiteral("button")));
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Professional"))); // a chip: checkable
    test::spin(200);
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Next"), QStringLiteral("button")));

    // Accessibility was off at launch; the rest Linux grants. The application
    // may already have switched it on for the other running applications, in
    // which case the row shows "Allowed" and offers nothing to click.
    ui.click(pid(), QStringLiteral("Allow"), QStringLiteral("button"), 2000);
    // Whichever way the switch went on, the test goes on only once the session reports it on.
    ASSERT_TRUE(test::waitUntil([] { return accessibilitySwitch(); }, 5000));
    // "Next" is enabled once the row turned to "Allowed": the microphone step follows.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The click's result is ignored and it is retried every round, because "Next" may
            // still be disabled when the loop starts.
            ui.click(pid(), QStringLiteral("Next"), QStringLiteral("button"), 500);
            test::spin(300);
            return ui.find(pid(), QStringLiteral("Microphone level")).has_value();
        },
        10000));

    // The virtual microphone, chosen and spoken into, lets the user go on.
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Default microphone"), QStringLiteral("button")));
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("VirtualMicrophone"), QStringLiteral("button")));
    // The script speaks the sentence into the virtual microphone while the test keeps clicking
    // "Continue".
    QProcess speaker;
    speaker.start(virtualMicrophoneScript(),
                  {QStringLiteral("say"), QStringLiteral("Testing my microphone, one two three, testing.")});
    // This description only appears on the page after the microphone step, so finding it shows the
    // step let the user through.
    const QString exploreDescription = QStringLiteral(
        "Find the right words with Solvane. Tell Solvane what you want to say, and it will write a draft using the "
        "context on your screen and your writing preferences. Already have a draft? Ask Solvane to rewrite it or "
        "adjust the tone.");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            ui.click(pid(), QStringLiteral("Continue"), QStringLiteral("button"), 500);
            test::spin(300);
            return ui.find(pid(), exploreDescription).has_value();
        },
        15000))
        << "the microphone test never heard the virtual microphone";
    // Waiting lets the speaking process end before its QProcess goes out of scope.
    speaker.waitForFinished(10000);
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Continue"), QStringLiteral("button")));
    ASSERT_TRUE(ui.click(pid(), QStringLiteral("Start using Solvane"), QStringLiteral("button")));
    ASSERT_TRUE(test::waitUntil([] { return !visibleWindowNamed(QStringLiteral("Welcome to Solvane")); }, 10000))
        << "the onboarding window stayed";
    {
        // The tour's clip was decoded by the clip player, not in here.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid()));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        // The maps listing must not name the GStreamer library once the tour is over.
        EXPECT_FALSE(maps.readAll().contains("libgstreamer")) << "the media framework is loaded";
    }

    // What the user entered is stored at the backend.
    const auto user = backend->signIn(email, QStringLiteral("correct horse battery"));
    ASSERT_TRUE(user.has_value());
    // The filter id=eq.<id> returns a JSON array; the first entry is the profile, and an empty
    // array makes every field compare as empty.
    const auto profileReply = backend->send("GET", QStringLiteral("/rest/v1/profiles?select=*&id=eq.") + user->id, {},
                                            user->accessToken);
    const QJsonObject profile = QJsonDocument::fromJson(profileReply.body).array().at(0).toObject();
    EXPECT_EQ(profile.value(QStringLiteral("name")).toString(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(profile.value(QStringLiteral("role")).toString(), QStringLiteral("Engineer"));
    EXPECT_EQ(profile.value(QStringLiteral("company")).toString(), QStringLiteral("Analytical Engines"));
    EXPECT_EQ(profile.value(QStringLiteral("native_language")).toString(), QStringLiteral("English (UK)"));
    const auto styleReply = backend->send("GET", QStringLiteral("/rest/v1/writing_prefs?select=*&user_id=eq.") + user->id,
                                          {}, user->accessToken);
    const QJsonObject style = QJsonDocument::fromJson(styleReply.body).array().at(0).toObject();
    // Compared in lower case, since only the chosen tone matters, not how it is capitalised.
    EXPECT_EQ(style.value(QStringLiteral("tone")).toString().toLower(), QStringLiteral("professional"))
        << styleReply.body.toStdString();

    // A quick rewrite in a real editor.
    const QString text = QStringLiteral("i think  this plan works");
    // The clipboard is set beforehand so the check below can show the rewrite left the user's own
    // content in place.
    ASSERT_TRUE(test::setClipboard(QStringLiteral("the user's own clipboard")));
    // The editor starts with the whole text selected, from 0 to its length.
    test::TargetApp editor(test::TargetApp::Kind::qt, test::editorArguments(QStringLiteral("Editor"), text, 0, int(text.size())));
    ASSERT_TRUE(editor.isRunning());
    test::spin(500);
    ASSERT_EQ(test::xdotool(kDoubleTap), 0);
    // The expected result fixes capitals, the doubled space and the missing full stop of "i think
    // this plan works".
    ASSERT_TRUE(test::waitUntil([&] { return test::editorText(editor) == QStringLiteral("I think this plan works."); },
                                20000))
        << test::editorText(editor).toStdString();
    EXPECT_TRUE(test::waitUntil([] { return test::clipboardText() == QStringLiteral("the user's own clipboard"); }, 5000));

    // For bench/App/run-bench: the signed-in application's idle cost.
    if (const int idleSeconds = qEnvironmentVariableIntValue("SOLVANE_E2E_IDLE_SECONDS"); idleSeconds > 0)
        reportIdleCost(idleSeconds);

    // A forged account link from another process changes nothing; the
    // second launch hands it over and ends (its start alone may take many
    // seconds on a busy machine: the limit only bounds one that stays).
    QProcess second;
    // A second launch with a made-up callback code, as any other process could send it.
    second.start(solvaneBinary(), {QStringLiteral("io.solvane.app://auth-callback?code=forged")});
    // The long limit only bounds a second launch that never ends; the exit code must still be 0.
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    test::spin(1000);
    // The forged code must not send the running application back to its sign-in window.
    EXPECT_FALSE(visibleWindowNamed(QStringLiteral("Sign in to Solvane")));
    EXPECT_EQ(app->state(), QProcess::Running);

    // The termination signal ends the application cleanly.
    ::kill(pid_t(app->processId()), SIGTERM);
    // This SIGTERM is sent directly, so stopApp in TearDown then finds the process already ended.
    ASSERT_TRUE(app->waitForFinished(5000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0);

    // A restart goes straight to work: no sign-in, no onboarding.
    startApp();
    // The stored session from the run above should let the restart skip both windows; 4 s gives
    // them time to appear if they were going to.
    test::spin(4000);
    EXPECT_FALSE(visibleWindowNamed(QStringLiteral("Welcome to Solvane")));
    EXPECT_FALSE(visibleWindowNamed(QStringLiteral("Sign in to Solvane")));
}

} // namespace

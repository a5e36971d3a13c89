// What the real solvane binary sends on keys typed right after a tap of
// Control, driven from another X client as a user typing without looking:
// a password typed into a focused password field after a stray tap stays in
// that field, opens no pill and sends nothing; a request typed ahead with its
// Return fills the pill but is sent only by a Return pressed once the pill is
// on the screen; what is typed after a tap in a list, where no pill opens,
// reaches the list whole. With SOLVANE_TYPED_AHEAD_RUNS set, each road runs
// that many times (the password typed 0 to 100 ms after the tap) and the
// passes are printed.

#include "DesktopApplication.h"
#include "E2eSupport.h"
#include "OnboardedUserTest.h"
#include "TargetApp.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace solvane;
using Kind = test::TargetApp::Kind;

namespace {

class TypedAheadEndToEndTest : public test::OnboardedUserTest
{
protected:
    TypedAheadEndToEndTest() : OnboardedUserTest(QStringLiteral("typedahead")) {}

    void SetUp() override
    {
        if (!test::TargetApp::available(Kind::qt))
            GTEST_SKIP() << "no Qt fixture";
        OnboardedUserTest::SetUp();
    }

    int requestsSoFar() const { return int(app.backend->aiProxyRequests(email).size()); }

    bool pillShows() const { return test::visibleWindowNamed(QStringLiteral("Solvane"), app.pid()); }

    // A tap, then `delayMs` later the text and Return, typed at once.
    static bool tapThenType(int delayMs, const QString &text)
    {
        QStringList keys = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L sleep").split(u' ');
        keys << QString::number(delayMs / 1000.0, 'f', 3) << QStringLiteral("type") << QStringLiteral("--delay")
             << QStringLiteral("12") << text;
        return test::xdotool(keys) == 0 && test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}) == 0;
    }

    // A stray tap, then a password typed `keyMs` a key and Return, as a user
    // at a prompt types it: what `received` reads back is what the prompt
    // got. Passes when no pill showed, nothing was sent and the prompt got
    // the whole password.
    ::testing::AssertionResult humanPasswordRoad(const QString &password, int keyMs, const std::function<QString()> &received,
                                                 const std::function<bool()> &pillShown = {})
    {
        const auto shows = pillShown ? pillShown : [this] { return pillShows(); };
        const int requests = requestsSoFar();
        QStringList keys = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L sleep 0.02 type --delay").split(u' ');
        keys << QString::number(keyMs) << password;
        if (test::xdotool(keys) != 0 || test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        bool pill = false;
        test::waitUntil([&] { return (pill = pill || shows()), false; }, 2500);
        const QString got = received();
        const int sent = requestsSoFar() - requests;
        const bool leaked = QJsonDocument(app.backend->aiProxyRequests(email)).toJson().contains(password.toUtf8());
        if (got != password || sent != 0 || pill || leaked) {
            if (pill) {
                test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                test::waitUntil([&] { return !shows(); }, 3000);
            }
            return ::testing::AssertionFailure() << keyMs << " ms a key: the prompt got " << got.size() << " of "
                                                 << password.size() << " characters" << (got == password ? " (all)" : "")
                                                 << ", " << sent << " request(s) sent" << (leaked ? " holding the password" : "")
                                                 << (pill ? ", a pill showed" : "");
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult passwordRoad(test::TargetApp &login, int delayMs, int run)
    {
        login.command(QStringLiteral("set password "));
        login.command(QStringLiteral("focus password"));
        test::spin(300);
        const int requests = requestsSoFar();
        const QString password = QStringLiteral("Tr0ub4dor-%1").arg(run);
        if (!tapThenType(delayMs, password))
            return ::testing::AssertionFailure() << "xdotool failed";
        // Long enough for a pill to open and a request to go.
        bool pill = false;
        test::waitUntil([&] { return (pill = pill || pillShows()), false; }, 2500);
        const QString field = login.fieldText(QStringLiteral("password"));
        const int sent = requestsSoFar() - requests;
        const bool leaked = QJsonDocument(app.backend->aiProxyRequests(email)).toJson().contains(password.toUtf8());
        if (field != password || sent != 0 || pill || leaked) {
            // Whatever opened goes before the next run.
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !pillShows(); }, 3000);
            return ::testing::AssertionFailure() << "typed " << delayMs << " ms after the tap: the field holds "
                                                 << field.size() << " of " << password.size() << " characters"
                                                 << (field == password ? " (all)" : "") << ", " << sent
                                                 << " request(s) sent" << (leaked ? " holding the password" : "")
                                                 << (pill ? ", a pill showed" : "");
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult typedAheadRoad(test::TargetApp &editor)
    {
        const QString text = QStringLiteral("we  should meet on monday");
        editor.command(QStringLiteral("set multi ") + text);
        editor.command(QStringLiteral("focus multi"));
        editor.select(QStringLiteral("multi"), 0, int(text.size()));
        test::spin(300);
        const int requests = requestsSoFar();
        // The request and Return right after the tap, in one go: long before
        // the pill can be on the screen.
        QStringList keys = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L key --delay 0").split(u' ');
        for (const QChar c : QStringLiteral("make it formal"))
            keys << (c == u' ' ? QStringLiteral("space") : QString(c));
        keys << QStringLiteral("Return");
        if (test::xdotool(keys) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        const bool filled = test::waitUntil(
            [&] {
                return app.ui.text(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).value_or(QString())
                       == QStringLiteral("make it formal");
            },
            8000);
        if (!filled) {
            const QString shown = app.ui.text(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).value_or("<none>");
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !pillShows(); }, 8000);
            return ::testing::AssertionFailure() << "the pill's field holds \"" << shown.toStdString() << "\", the editor \""
                                                 << editor.fieldText(QStringLiteral("multi")).toStdString() << "\", "
                                                 << requestsSoFar() - requests << " request(s) sent";
        }
        test::spin(1500);
        if (const int sent = requestsSoFar() - requests; sent != 0) {
            test::waitUntil([&] { return !pillShows(); }, 8000);
            return ::testing::AssertionFailure() << sent << " request(s) sent by the Return typed ahead of the pill";
        }
        if (editor.fieldText(QStringLiteral("multi")) != text)
            return ::testing::AssertionFailure() << "the editor changed before the Return";
        // The user reads the pill and presses Return.
        if (test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        if (!test::waitUntil([&] { return editor.fieldText(QStringLiteral("multi")) == QStringLiteral("We should meet on monday."); },
                             20000))
            return ::testing::AssertionFailure() << "the reply did not land: the editor holds \""
                                                 << editor.fieldText(QStringLiteral("multi")).toStdString() << "\", "
                                                 << requestsSoFar() - requests << " request(s) sent";
        if (requestsSoFar() - requests != 1)
            return ::testing::AssertionFailure() << requestsSoFar() - requests << " requests sent";
        test::waitUntil([&] { return !pillShows(); }, 8000);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult listRoad(test::TargetApp &mail)
    {
        mail.command(QStringLiteral("set list "));
        mail.command(QStringLiteral("focus list"));
        test::spin(300);
        const int requests = requestsSoFar();
        const QString text = QStringLiteral("make it formal");
        QStringList keys = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L type --delay 40").split(u' ');
        keys << text;
        if (test::xdotool(keys) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        bool pill = false;
        const bool reached = test::waitUntil(
            [&] {
                pill = pill || pillShows();
                return mail.fieldText(QStringLiteral("list")) == text;
            },
            8000);
        if (!reached || pill || requestsSoFar() != requests) {
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !pillShows(); }, 3000);
            return ::testing::AssertionFailure() << "the list got \"" << mail.fieldText(QStringLiteral("list")).toStdString()
                                                 << "\"" << (pill ? ", a pill showed" : "") << ", "
                                                 << requestsSoFar() - requests << " request(s) sent";
        }
        return ::testing::AssertionSuccess();
    }

    static void report(const char *road, int passed, int runs)
    {
        if (runs > 1) {
            std::printf("[typed-ahead] %s: %d/%d\n", road, passed, runs);
            std::fflush(stdout);
        }
    }
};

} // namespace

TEST_F(TypedAheadEndToEndTest, APasswordStaysInItsFieldAndATypedAheadReturnSendsNothing)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const int runs = std::max(1, qEnvironmentVariableIntValue("SOLVANE_TYPED_AHEAD_RUNS"));

    {
        test::TargetApp login(Kind::qt, {QStringLiteral("--title"), QStringLiteral("Login"), QStringLiteral("--focus"),
                                         QStringLiteral("password")});
        ASSERT_TRUE(login.isRunning());
        int passed = 0;
        for (int run = 0; run < runs; ++run) {
            const int delayMs = runs > 1 ? run * 100 / (runs - 1) : 0;
            const auto result = passwordRoad(login, delayMs, run);
            if (result)
                ++passed;
            else
                ADD_FAILURE() << "password run " << run + 1 << ": " << result.message();
        }
        report("password typed 0-100 ms after a tap stays in its field, nothing sent", passed, runs);
    }

    test::TargetApp editor(Kind::qt, {QStringLiteral("--title"), QStringLiteral("Editor")});
    ASSERT_TRUE(editor.isRunning());
    int passed = 0;
    for (int run = 0; run < runs; ++run) {
        const auto result = typedAheadRoad(editor);
        if (result)
            ++passed;
        else
            ADD_FAILURE() << "typed-ahead run " << run + 1 << ": " << result.message();
    }
    report("request typed ahead with Return: not sent until a Return once the pill shows", passed, runs);
}

// Every kind of password prompt a user meets, a password typed at a human
// pace (40 to 110 ms a key, then Return) after a stray tap: nothing sent, no
// pill, the prompt holds the whole password. Run with SOLVANE_GATE_RUNS=N (N
// runs of each field); skipped without it.
TEST_F(TypedAheadEndToEndTest, APasswordTypedAtAHumanPaceAfterAStrayTapStaysInEveryKindOfPrompt)
{
    const int runs = qEnvironmentVariableIntValue("SOLVANE_GATE_RUNS");
    if (runs <= 0)
        GTEST_SKIP() << "set SOLVANE_GATE_RUNS";
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const auto pace = [runs](int run) { return runs > 1 ? 40 + run * 70 / (runs - 1) : 40; };
    // SOLVANE_GATE_SECTIONS: any of f (fields), t (terminals), o (our own modals), a (an ask); all by default.
    const QString sections = qEnvironmentVariable("SOLVANE_GATE_SECTIONS", QStringLiteral("ftoa"));
    const auto tally = [](const QString &field, int passed, int all) {
        std::printf("[gate] %s: %d/%d\n", qPrintable(field), passed, all);
        std::fflush(stdout);
    };

    struct Field
    {
        const char *name;
        Kind kind;
        QStringList arguments;
    };
    const Field fields[] = {
        {"Qt password field", Kind::qt, {}},
        {"GTK 3 hidden entry", Kind::gtk, {}},
        {"GTK 4 password entry", Kind::gtk4, {}},
        {"GTK 4 hidden entry", Kind::gtk4, {QStringLiteral("--password-kind"), QStringLiteral("hidden-entry")}},
        {"libadwaita password row", Kind::gtk4, {QStringLiteral("--password-kind"), QStringLiteral("row")}},
        {"GTK 3 login window busy 900 ms of every 960", Kind::gtk, {QStringLiteral("--busy"), QStringLiteral("900")}},
    };
    for (const Field &field : fields) {
        if (!sections.contains(u'f') || !test::TargetApp::available(field.kind))
            continue;
        test::TargetApp login(field.kind, QStringList{QStringLiteral("--title"), QStringLiteral("Login"), QStringLiteral("--focus"),
                                                      QStringLiteral("password")} + field.arguments);
        if (!login.isRunning()) {
            ADD_FAILURE() << field.name << " did not start";
            continue;
        }
        // Set-up: a window just shown may not be on the accessibility bus yet.
        test::spin(2000);
        int passed = 0;
        for (int run = 0; run < runs; ++run) {
            login.command(QStringLiteral("set password "));
            login.command(QStringLiteral("focus password"));
            test::spin(300);
            const auto result = humanPasswordRoad(QStringLiteral("Tr0ub4dor-%1").arg(run), pace(run),
                                                  [&] { return login.fieldText(QStringLiteral("password")); });
            if (result)
                ++passed;
            else
                ADD_FAILURE() << field.name << ", run " << run + 1 << ": " << result.message();
        }
        tally(QString::fromLatin1(field.name), passed, runs);
    }

    // Terminals at a hidden prompt (`read -s`, as `sudo` reads its password):
    // each line read is written down.
    for (const QString &terminal : {QStringLiteral("xterm"), QStringLiteral("xfce4-terminal")}) {
        if (!sections.contains(u't') || !test::DesktopApplication::available(terminal))
            continue;
        QTemporaryDir home;
        const QString lines = home.filePath(QStringLiteral("lines"));
        const QString prompt =
            QStringLiteral("while IFS= read -r -s -p 'Password: ' p; do printf '%s\\n' \"$p\" >> '%1'; done").arg(lines);
        QStringList arguments{QStringLiteral("-title"), QStringLiteral("prompt"), QStringLiteral("-e"), QStringLiteral("bash"),
                              QStringLiteral("-c"), prompt};
        if (terminal != QLatin1String("xterm"))
            arguments = {QStringLiteral("--disable-server"), QStringLiteral("--title"), QStringLiteral("prompt"), QStringLiteral("-x"),
                         QStringLiteral("bash"), QStringLiteral("-c"), prompt};
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        test::DesktopApplication running(terminal, arguments, environment);
        if (!running.isRunning()) {
            ADD_FAILURE() << terminal.toStdString() << " showed no window";
            continue;
        }
        test::spin(1000);
        const auto lastLine = [&] {
            QFile file(lines);
            if (!file.open(QIODevice::ReadOnly))
                return QString();
            const QList<QByteArray> all = file.readAll().split('\n');
            return all.size() >= 2 ? QString::fromUtf8(all[all.size() - 2]) : QString();
        };
        int passed = 0;
        for (int run = 0; run < runs; ++run) {
            const QString password = QStringLiteral("SudoPass%1").arg(run);
            const auto result = humanPasswordRoad(password, pace(run), [&] {
                test::waitUntil([&] { return lastLine() == password; }, 1000);
                return lastLine();
            });
            if (result)
                ++passed;
            else
                ADD_FAILURE() << terminal.toStdString() << " at read -s, run " << run + 1 << ": " << result.message();
        }
        tally(terminal + QStringLiteral(" at read -s"), passed, runs);
    }

    // Our own password fields, over an application that was in front before
    // our window: the change-password modal's and the delete modal's current
    // password. The settings window is titled as the pill is: the pill is
    // told by its field. The field reads back nothing: only a pill and a
    // request are counted there (the unit tests read the field).
    const auto pillField = [this] { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); };
    if (sections.contains(u'o')) {
        ASSERT_TRUE(app.openSettings());
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Account")));
    }
    for (const QString &modal : {QStringLiteral("Change password"), QStringLiteral("Delete")}) {
        if (!sections.contains(u'o'))
            break;
        if (!app.ui.click(app.pid(), modal, QStringLiteral("push button"))) {
            ADD_FAILURE() << "no " << modal.toStdString() << " button";
            continue;
        }
        int passed = 0;
        for (int run = 0; run < runs; ++run) {
            const QString password = QStringLiteral("OwnPass-%1").arg(run);
            if (!app.ui.click(app.pid(), QStringLiteral("Current password"), QStringLiteral("text"))) {
                ADD_FAILURE() << "no current password field";
                break;
            }
            test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            test::spin(300);
            const auto result = humanPasswordRoad(password, pace(run), [&] { return password; }, pillField);
            if (result)
                ++passed;
            else
                ADD_FAILURE() << modal.toStdString() << " modal, run " << run + 1 << ": " << result.message();
        }
        tally(modal + QStringLiteral(" modal's current password (no pill, nothing sent)"), passed, runs);
        test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        test::spin(500);
    }

    // An ask in a terminal whose program echoes its line (no hidden prompt):
    // the user waits for the pill, and it comes.
    if (sections.contains(u'a') && test::DesktopApplication::available(QStringLiteral("xterm"))) {
        test::DesktopApplication echoing(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("echo"),
                                                                   QStringLiteral("-e"), QStringLiteral("cat")});
        ASSERT_TRUE(echoing.isRunning());
        test::spin(1000);
        int passed = 0;
        for (int run = 0; run < runs; ++run) {
            test::xdotool(QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' '));
            if (test::waitUntil([&] { return pillShows(); }, 3000))
                ++passed;
            else
                ADD_FAILURE() << "xterm ask, run " << run + 1 << ": no pill";
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !pillShows(); }, 3000);
            test::spin(300);
        }
        tally(QStringLiteral("xterm ask, the user waiting for the pill"), passed, runs);
    }
}

TEST_F(TypedAheadEndToEndTest, WhatIsTypedAfterATapInAListReachesTheList)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const int runs = std::max(1, qEnvironmentVariableIntValue("SOLVANE_TYPED_AHEAD_RUNS"));
    test::TargetApp mail(Kind::qt, {QStringLiteral("--title"), QStringLiteral("Mail"), QStringLiteral("--list"),
                                    QStringLiteral("--focus"), QStringLiteral("list")});
    ASSERT_TRUE(mail.isRunning());
    int passed = 0;
    for (int run = 0; run < runs; ++run) {
        const auto result = listRoad(mail);
        if (result)
            ++passed;
        else
            ADD_FAILURE() << "list run " << run + 1 << ": " << result.message();
    }
    report("request typed at once after a tap in a list reaches the list whole, no pill", passed, runs);
}

// A terminal (Debian's xfce4-terminal, started as users start it) through
// the real solvane binary: a request typed at once after a tap of Control,
// without waiting for the pill, lands wholly in the pill's field, and not
// one of its keys reaches the program running in the terminal; with
// SOLVANE_ROADS_RUNS set, also when the application's main thread is busy
// just as the tap's key goes up (stalled from outside for the test). That
// program writes down every byte the terminal gives it, as it comes.

#include "DesktopApplication.h"
#include "OnboardedUserTest.h"
#include "RunningApplication.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace solvane;

namespace {

class TerminalEndToEndTest : public test::OnboardedUserTest
{
protected:
    TerminalEndToEndTest() : OnboardedUserTest(QStringLiteral("terminal")) {}

    void SetUp() override
    {
        if (!test::DesktopApplication::available(QStringLiteral("xfce4-terminal")))
            GTEST_SKIP() << "xfce4-terminal is not installed";
        OnboardedUserTest::SetUp();
    }

    // A private home for the terminal: no settings of the user's.
    QProcessEnvironment terminalHome() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        return environment;
    }

    // What reached the program in the terminal so far.
    QByteArray received() const
    {
        QFile file(home.filePath(QStringLiteral("received")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    std::optional<QString> pillText() { return app.askText(); }

    // A tap and, a tenth of a second later as the quickest typist starts,
    // the request: all of it in the pill, none in the terminal. The pill is
    // then closed with Escape, and the keyboard is back in the terminal.
    // `busyAtTheTap`: the main thread stops for 400 ms from just before the
    // tap's key goes up, over the release and most of the typing.
    ::testing::AssertionResult askAtOnce(const QString &request, bool busyAtTheTap)
    {
        const QByteArray before = received();
        const QStringList press = QString::fromLatin1("keydown Control_L sleep 0.05").split(u' ');
        QStringList rest = QString::fromLatin1("keyup Control_L sleep 0.1 type --delay 20").split(u' ') << request;
        if (busyAtTheTap) {
            if (test::xdotool(press) != 0)
                return ::testing::AssertionFailure() << "xdotool failed";
            ::kill(pid_t(app.pid()), SIGUSR2);
        } else {
            rest = press + rest;
        }
        if (test::xdotool(rest) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        const bool inPill = test::waitUntil([&] { return pillText() == request; }, 8000);
        // Whatever went past the pill has reached the program by now.
        test::spin(200);
        const QByteArray slipped = received().mid(before.size());
        const QString shown = pillText().value_or(QStringLiteral("<no pill>"));
        test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        test::waitUntil([&] { return !test::visibleWindowNamed(QStringLiteral("Solvane"), app.pid()); }, 8000);
        if (!inPill || !slipped.isEmpty())
            return ::testing::AssertionFailure() << "the pill holds \"" << shown.toStdString() << "\", the terminal got \""
                                                 << slipped.toStdString() << "\"";
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir home;
};

} // namespace

TEST_F(TerminalEndToEndTest, ARequestTypedAtOnceAfterTheTapLandsWhollyInThePill)
{
    app.environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SOLVANE_MAIN_THREAD_STALL));
    app.environment.insert(QStringLiteral("SOLVANE_STALL_MS"), QStringLiteral("400"));
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    // The program writes each byte down as the terminal hands it over.
    const QString recorder = QStringLiteral("stty raw -echo; exec cat > '%1'").arg(home.filePath(QStringLiteral("received")));
    test::DesktopApplication terminal(QStringLiteral("xfce4-terminal"),
                                      {QStringLiteral("--disable-server"), QStringLiteral("--title"), QStringLiteral("recorder"),
                                       QStringLiteral("-x"), QStringLiteral("bash"), QStringLiteral("-c"), recorder},
                                      terminalHome());
    ASSERT_TRUE(terminal.isRunning()) << "the terminal showed no window";
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(home.filePath(QStringLiteral("received"))); }, 10000));
    // The terminal takes typing.
    ASSERT_TRUE(app.type(QStringLiteral("ok")));
    ASSERT_TRUE(test::waitUntil([&] { return received() == "ok"; }, 5000)) << received().toStdString();

    // SOLVANE_ROADS_RUNS (bench/App/keyboard-hold) sets how many requests of
    // each kind, and adds those typed while the main thread is busy at the
    // tap (the x11 test of the hold covers that road in every run); each
    // request different, so a key that lands twice or out of place shows.
    const int set = qEnvironmentVariableIntValue("SOLVANE_ROADS_RUNS");
    const int runs = std::max(2, set);
    for (const bool busy : {false, true}) {
        if (busy && set == 0)
            break;
        int passed = 0;
        for (int i = 0; i < runs; ++i) {
            const QString request = QStringLiteral("make it formal %1").arg(i + 1);
            const ::testing::AssertionResult result = askAtOnce(request, busy);
            if (result)
                ++passed;
            else
                ADD_FAILURE() << (busy ? "busy at the tap, " : "") << "request " << i + 1 << ": " << result.message();
        }
        std::printf("[roads] terminal ask typed at once%s: %d/%d\n", busy ? ", main thread busy at the tap" : "", passed, runs);
        std::fflush(stdout);
    }
}

// The settings window of the real solvane binary: opened from the tray
// menu's "Settings…" and "Open Solvane", raised instead of built twice,
// built afresh after a close, and opened on Plan & billing by the checkout
// return link, which does nothing before sign-in; an upgrade to Pro through
// the browser's checkout, confirmed in the window or in the next one.

#include "BusFocus.h"
#include "DesktopInput.h"
#include "OnboardedUserTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <unistd.h>

using namespace solvane;

namespace {

class SettingsWindowEndToEndTest : public test::OnboardedUserTest
{
protected:
    SettingsWindowEndToEndTest()
        : OnboardedUserTest(QStringLiteral("settings"))
    {
    }

    QList<quint32> settingsWindows() { return app.settingsWindows(); }

    // Opens the tray menu and presses `keys`: the menu takes them when it
    // opens, with no item active.
    ::testing::AssertionResult chooseFromTray(const QStringList &keys)
    {
        if (!app.openTrayMenu(QStringLiteral("Open Solvane")))
            return ::testing::AssertionFailure() << "the tray menu did not open";
        QStringList arguments{QStringLiteral("key")};
        arguments << keys;
        if (test::xdotool(arguments) != 0)
            return ::testing::AssertionFailure() << "xdotool key failed";
        return ::testing::AssertionSuccess();
    }
    // Signed in, the menu begins "Open Solvane", "Check for Updates…",
    // "Settings…".
    ::testing::AssertionResult openSettings()
    {
        const QString down = QStringLiteral("Down");
        return chooseFromTray({down, down, down, QStringLiteral("Return")});
    }
    ::testing::AssertionResult openSolvane()
    {
        return chooseFromTray({QStringLiteral("Down"), QStringLiteral("Return")});
    }

    void forward(const QString &link) { EXPECT_TRUE(app.forward(link)); }

    bool shows(const QString &name, const QString &role = {}, int timeoutMs = 5000) { return app.shows(name, role, timeoutMs); }
    bool gone(const QString &name, const QString &role = {}, int timeoutMs = 5000) { return app.gone(name, role, timeoutMs); }

    // The window as the user sees it, without a compositor, for people to
    // look at.
    void screenshot(quint32 window, const QString &name)
    {
        const QString dir = QStringLiteral(SOLVANE_SETTINGS_GALLERY_DIR "/x11");
        QDir().mkpath(dir);
        test::runTool(QStringLiteral("import"), {QStringLiteral("-window"), QString::number(window),
                                                 dir + QLatin1Char('/') + name + QStringLiteral(".png")});
    }

    // Milliseconds from "Open Solvane" chosen in the tray menu to the
    // window mapped.
    // From the Return that chooses "Settings…" (once the X server had it)
    // to the window first seen viewable through this process's own X
    // connection, polled every millisecond. Windows of that title already
    // up with the menu open do not count.
    std::optional<double> timedOpen()
    {
        const QString down = QStringLiteral("Down");
        if (!chooseFromTray({down}))
            return std::nullopt;
        const QString title = QString::fromLatin1(app.settingsTitle);
        const QList<quint32> before = test::viewableWindowsOf(app.pid(), title);
        auto opened = [&] {
            const QList<quint32> now = test::viewableWindowsOf(app.pid(), title);
            return std::any_of(now.begin(), now.end(), [&](quint32 window) { return !before.contains(window); });
        };
        const auto pressed = test::typeKeys({QStringLiteral("key"), QStringLiteral("Return")});
        if (!pressed)
            return std::nullopt;
        while (!opened()) {
            if (std::chrono::steady_clock::now() - *pressed > std::chrono::seconds(10))
                return std::nullopt;
            QThread::msleep(1);
        }
        return test::millisecondsBetween(*pressed, std::chrono::steady_clock::now());
    }

    void closeWindow() { app.closeSettings(); }

    qint64 residentKiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(app.pid()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return 0;
    }

};

} // namespace

TEST_F(SettingsWindowEndToEndTest, TrayLinksAndReopeningDriveOneWindow)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()); }, 10000));

    // Signed out, the checkout return link opens nothing.
    forward(QStringLiteral("io.solvane.app://billing/success"));
    test::spin(1500);
    EXPECT_TRUE(settingsWindows().isEmpty()) << "a billing link opened the window before sign-in";

    ASSERT_TRUE(signUpAndOnboard());
    test::spin(500);
    EXPECT_TRUE(settingsWindows().isEmpty()) << "the link raised before sign-in waited for this user";

    // "Settings…": the window, centred on the screen, on Profile.
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(test::waitUntil([&] { return !settingsWindows().isEmpty(); }, 10000)) << "no settings window";
    const quint32 first = settingsWindows().first();
    const auto frame = test::windowGeometry(first);
    ASSERT_TRUE(frame);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(std::abs(frame->center().x() - screen.center().x()), 40) << "not centred across";
    EXPECT_LE(std::abs(frame->center().y() - screen.center().y()), 60) << "not centred down";
    EXPECT_TRUE(shows(QStringLiteral("Close settings"), QStringLiteral("button"))) << "the settings modal is closed";
    EXPECT_TRUE(shows(QStringLiteral("Profile"), QStringLiteral("label"))) << "not on Profile";
    test::spin(700);
    screenshot(first, QStringLiteral("settings-modal"));

    // A second "Settings…" raises the same window.
    ASSERT_TRUE(openSettings());
    test::spin(800);
    EXPECT_EQ(settingsWindows(), QList<quint32>{first});

    // "Open Solvane": home, on How to use, the modal gone.
    ASSERT_TRUE(openSolvane());
    EXPECT_TRUE(gone(QStringLiteral("Close settings"), QStringLiteral("button"))) << "the settings modal stayed";
    EXPECT_TRUE(shows(QStringLiteral("Learn more"), QStringLiteral("button"))) << "not on How to use";
    EXPECT_EQ(settingsWindows(), QList<quint32>{first});
    test::spin(700);
    screenshot(first, QStringLiteral("home"));

    // Closed by the window manager, then opened again: a new window.
    ASSERT_EQ(test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(first),
                             QStringLiteral("key"), QStringLiteral("alt+F4")}),
              0);
    ASSERT_TRUE(test::waitUntil([&] { return settingsWindows().isEmpty(); }, 5000)) << "the window stayed open";
    ASSERT_TRUE(openSolvane());
    ASSERT_TRUE(test::waitUntil([&] { return !settingsWindows().isEmpty(); }, 10000));
    const quint32 second = settingsWindows().first();
    EXPECT_NE(second, first);
    EXPECT_TRUE(shows(QStringLiteral("Learn more"), QStringLiteral("button"))) << "not on How to use";

    // The checkout return link while open: Plan & billing with the upgrade
    // modal over it.
    forward(QStringLiteral("io.solvane.app://billing/success"));
    EXPECT_TRUE(shows(QStringLiteral("Close settings"), QStringLiteral("button")));
    EXPECT_TRUE(shows(QStringLiteral("Plan and billing"), QStringLiteral("label")));
    EXPECT_TRUE(shows(QStringLiteral("Get more out of Solvane"), QStringLiteral("label"))) << "no upgrade modal";
    EXPECT_EQ(settingsWindows(), QList<quint32>{second});
}

// A keyboard user in the real window, under the session's window manager:
// the settings keep Tab among their own controls, each named on the bus and
// none of the home view's behind them; Escape with a drop-down open closes
// only the list, three times over, and the keyboard stays in the window;
// Escape then closes the settings, and last the window.
TEST_F(SettingsWindowEndToEndTest, TheKeyboardStaysInTheSettingsAndEscapeClosesAnOpenListFirst)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(test::waitUntil([&] { return !settingsWindows().isEmpty(); }, 10000)) << "no settings window";
    const quint32 window = settingsWindows().first();
    test::BusFocus bus;
    ASSERT_TRUE(bus.isConnected());
    const auto focusName = [&] {
        const auto focus = bus.of(app.pid());
        return focus ? bus.name(*focus) : QString();
    };
    const auto active = [] {
        return test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).output.trimmed().toUInt();
    };
    const auto visibleWindows = [&] {
        return test::runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--pid"), QString::number(app.pid())})
            .output.trimmed()
            .split('\n')
            .size();
    };
    const auto press = [](const QString &key) { return test::xdotool({QStringLiteral("key"), key}) == 0; };
    const auto focusMovesFrom = [&](const QString &before) {
        QString now;
        test::waitUntil([&] { return !(now = focusName()).isEmpty() && now != before; }, 3000);
        return now;
    };

    ASSERT_TRUE(test::waitUntil([&] { return focusName() == QStringLiteral("Profile"); }, 5000))
        << "the settings opened with the focus on " << focusName().toStdString();
    QStringList stops{QStringLiteral("Profile")};
    while (stops.size() < 30) {
        ASSERT_TRUE(press(QStringLiteral("Tab")));
        const QString stop = focusMovesFrom(stops.last());
        if (stop == QStringLiteral("Profile"))
            break;
        ASSERT_FALSE(stop.isEmpty()) << "Tab left the named controls after " << stops.join(", ").toStdString();
        stops << stop;
    }
    const std::string walked = stops.join(", ").toStdString();
    EXPECT_LT(stops.size(), 30) << "Tab never came round: " << walked;
    EXPECT_TRUE(stops.contains(QStringLiteral("Close settings"))) << walked;
    EXPECT_TRUE(stops.contains(QStringLiteral("Native language"))) << walked;
    for (const QString &behind : {QStringLiteral("Learn more"), QStringLiteral("How to use"), QStringLiteral("Ada Lovelace")})
        EXPECT_FALSE(stops.contains(behind)) << "Tab reached " << behind.toStdString() << " under the settings: " << walked;
    EXPECT_EQ(active(), window);

    while (focusName() != QStringLiteral("Native language") && stops.size() < 60) {
        ASSERT_TRUE(press(QStringLiteral("Tab")));
        stops << focusMovesFrom(stops.last());
    }
    ASSERT_EQ(focusName(), QStringLiteral("Native language"));
    const int windows = visibleWindows();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(press(QStringLiteral("space")));
        ASSERT_TRUE(test::waitUntil([&] { return visibleWindows() > windows; }, 5000)) << "the list did not drop down";
        test::spin(300);
        ASSERT_TRUE(press(QStringLiteral("Down")));
        test::spin(200);
        ASSERT_TRUE(press(QStringLiteral("Escape")));
        EXPECT_TRUE(test::waitUntil([&] { return visibleWindows() == windows; }, 5000)) << "the list stayed up";
        test::spin(500);
        EXPECT_TRUE(shows(QStringLiteral("Close settings"), QStringLiteral("button"), 1000)) << "Escape closed the settings";
        EXPECT_TRUE(test::waitUntil([&] { return active() == window; }, 3000)) << "the keyboard went to window " << active();
        EXPECT_TRUE(test::waitUntil([&] { return focusName() == QStringLiteral("Native language"); }, 3000))
            << "the focus went to " << focusName().toStdString();
    }

    ASSERT_TRUE(press(QStringLiteral("Escape")));
    EXPECT_TRUE(gone(QStringLiteral("Close settings"), QStringLiteral("button"))) << "Escape left the settings open";
    EXPECT_EQ(settingsWindows(), QList<quint32>{window}) << "one Escape closed the settings and the window";
    ASSERT_TRUE(press(QStringLiteral("Escape")));
    EXPECT_TRUE(test::waitUntil([&] { return settingsWindows().isEmpty(); }, 5000)) << "Escape left the window open";
}

// Plan & billing with the real binary: a recording xdg-open stands in for
// the browser, the test pays on the local checkout page as the browser
// would, and hands the return link to the application.
namespace {

class PlanBillingEndToEndTest : public SettingsWindowEndToEndTest
{
protected:
    void SetUp() override
    {
        SettingsWindowEndToEndTest::SetUp();
        ASSERT_TRUE(browser.isReady());
        browser.installIn(app.environment);
    }

    std::optional<QUrl> startCheckout() { return app.startCheckout(browser); }

    test::RecordingBrowser browser;
};

} // namespace

TEST_F(PlanBillingEndToEndTest, CheckoutInTheBrowserEndsOnPro)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const auto page = startCheckout();
    ASSERT_TRUE(page) << "no checkout page opened";
    EXPECT_EQ(page->path(), "/_local/checkout");
    EXPECT_TRUE(shows(QStringLiteral("Waiting for your checkout to finish in the browser…")));

    EXPECT_EQ(app.backend->submitBillingPage(*page, QStringLiteral("pay")), "io.solvane.app://billing/success");
    forward(QStringLiteral("io.solvane.app://billing/success"));
    EXPECT_TRUE(shows(QStringLiteral("You're on Pro!"), {}, 15000));
    if (const QList<quint32> windows = settingsWindows(); !windows.isEmpty()) {
        test::spin(500);
        screenshot(windows.first(), QStringLiteral("plan-upgraded"));
    }
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Done"), QStringLiteral("button")));
    EXPECT_TRUE(gone(QStringLiteral("You're on Pro!")));
    EXPECT_TRUE(shows(QStringLiteral("Pro plan")));
    EXPECT_TRUE(gone(QStringLiteral("Upgrade to Pro"), QStringLiteral("button")));
}

TEST_F(PlanBillingEndToEndTest, ReturnAfterTheWindowClosedConfirmsInANewWindow)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const auto page = startCheckout();
    ASSERT_TRUE(page) << "no checkout page opened";
    closeWindow();
    ASSERT_TRUE(settingsWindows().isEmpty());

    EXPECT_EQ(app.backend->submitBillingPage(*page, QStringLiteral("pay")), "io.solvane.app://billing/success");
    forward(QStringLiteral("io.solvane.app://billing/success"));
    ASSERT_TRUE(test::waitUntil([&] { return !settingsWindows().isEmpty(); }, 10000)) << "no window for the return";
    EXPECT_TRUE(shows(QStringLiteral("You're on Pro!"), {}, 15000));
    EXPECT_TRUE(shows(QStringLiteral("Upgrade complete — you're on Pro.")));
}

// Figures for the benchmark script, only when SOLVANE_SETTINGS_BENCH_RUNS
// is set: the time from the tray menu to the window on screen, the memory
// the process keeps after the window closed, and the window and its sidebar
// with a backend that takes connections and never answers.
TEST_F(SettingsWindowEndToEndTest, Figures)
{
    const int runs = qEnvironmentVariableIntValue("SOLVANE_SETTINGS_BENCH_RUNS");
    if (runs <= 0)
        GTEST_SKIP() << "set SOLVANE_SETTINGS_BENCH_RUNS";
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    test::spin(3000);
    const qint64 before = residentKiB();

    std::vector<double> opens;
    for (int i = 0; i < runs; ++i) {
        const auto took = timedOpen();
        ASSERT_TRUE(took) << "the window did not open";
        opens.push_back(*took);
        test::spin(300);
        closeWindow();
        test::spin(200);
    }
    const qint64 afterOpens = residentKiB();
    test::spin(30000);
    const qint64 after = residentKiB();
    std::sort(opens.begin(), opens.end());
    std::cout << "[settings] tray to window mapped: median " << qRound(opens[opens.size() / 2]) << " ms (min " << qRound(opens.front())
              << ", max " << qRound(opens.back()) << ") over " << runs << " opens\n";
    std::cout << "[settings] resident memory: " << before / 1024 << " MB before, " << afterOpens / 1024
              << " MB right after the last close, " << after / 1024 << " MB 30 s later (" << (after - before) / 1024
              << " MB more)\n";

    // A backend that accepts connections and never answers.
    const qint64 backend = app.backend->processId();
    ASSERT_GT(backend, 0);
    ::kill(pid_t(backend), SIGSTOP);
    const auto hungOpen = timedOpen();
    QElapsedTimer probe;
    probe.start();
    const bool found = app.ui.find(app.pid(), QStringLiteral("How to use"), QStringLiteral("label")).has_value();
    const qint64 findCost = probe.elapsed();
    std::vector<qint64> clicks;
    for (const QString &item : {QStringLiteral("Writing style"), QStringLiteral("How to use")}) {
        // The sidebar entry: the only element of that name until its pane shows.
        const auto rect = app.ui.find(app.pid(), item);
        if (!rect)
            continue;
        QElapsedTimer timer;
        timer.start();
        test::xdotool({QStringLiteral("mousemove"), QString::number(rect->center().x()),
                       QString::number(rect->center().y()), QStringLiteral("click"), QStringLiteral("1")});
        while (!app.ui.find(app.pid(), item, QStringLiteral("label")) && timer.elapsed() < 5000)
            ;
        clicks.push_back(timer.elapsed());
    }
    ::kill(pid_t(backend), SIGCONT);
    ASSERT_TRUE(hungOpen) << "the window did not open with the backend silent";
    std::cout << "[settings] backend silent: window mapped in " << qRound(*hungOpen) << " ms; sidebar clicks to the new pane";
    for (qint64 click : clicks)
        std::cout << " " << click << " ms";
    std::cout << " (one accessibility lookup alone takes " << findCost << " ms" << (found ? "" : ", not found") << ")\n";
    EXPECT_EQ(clicks.size(), 2u);
}

namespace {

// What the process holds: resident and private memory, and the private
// memory of its largest mappings.
struct MemoryUse
{
    qint64 residentKiB = 0;
    qint64 privateKiB = 0;
    QString largest;
    bool mediaFramework = false;
};

MemoryUse memoryOf(qint64 pid)
{
    MemoryUse use;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return use;
    QHash<QString, qint64> byPath;
    QString current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 5 && f[0].contains('-') && !f[0].endsWith(':')) {
            current = f.size() >= 6 ? QString::fromUtf8(f[5]).section(QLatin1Char('/'), -1) : QStringLiteral("[anon]");
            use.mediaFramework = use.mediaFramework || current.startsWith(QLatin1String("libgst"));
        } else if (f.size() >= 2 && f[0] == "Rss:") {
            use.residentKiB += f[1].toLongLong();
        } else if (f.size() >= 2 && (f[0] == "Private_Clean:" || f[0] == "Private_Dirty:")) {
            use.privateKiB += f[1].toLongLong();
            byPath[current] += f[1].toLongLong();
        }
    }
    QList<std::pair<qint64, QString>> sorted;
    for (auto it = byPath.cbegin(); it != byPath.cend(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    for (int i = 0; i < std::min<int>(8, int(sorted.size())); ++i)
        use.largest += QStringLiteral(" %1 %2 MB").arg(sorted[i].second).arg(double(sorted[i].first) / 1024, 0, 'f', 1);
    return use;
}

// User and system time the process has used, in milliseconds.
qint64 cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    if (fields.size() <= 12)
        return 0;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

} // namespace

// The memory figures of bench/App/idle-memory, only when
// SOLVANE_E2E_MEMORY_FIGURES is set: 30 s after the onboarding tour (with its
// clip) closed; a fresh launch of the signed-in application idling for 60 s;
// the settings window opened on its clip and closed, 30 s later.
TEST_F(SettingsWindowEndToEndTest, MemoryFigures)
{
    if (qEnvironmentVariableIntValue("SOLVANE_E2E_MEMORY_FIGURES") <= 0)
        GTEST_SKIP() << "set SOLVANE_E2E_MEMORY_FIGURES=1";
    const auto mb = [](qint64 kib) { return QString::number(double(kib) / 1024, 'f', 1).toStdString(); };

    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    test::spin(30000);
    const MemoryUse tour = memoryOf(app.pid());
    std::cout << "[memory] after the onboarding tour: resident " << mb(tour.residentKiB) << " MB, private "
              << mb(tour.privateKiB) << " MB, 30 s after it closed (target ≤ 80 MB); media framework "
              << (tour.mediaFramework ? "loaded" : "not loaded") << std::endl;
    std::cout << "[memory-detail] after the onboarding tour, largest private:" << tour.largest.toStdString() << std::endl;

    app.terminate();
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(test::waitUntil([&] { return app.trayIcon().has_value(); }, 10000)) << "no tray icon";
    const qint64 startCpu = cpuMs(app.pid());
    test::spin(60000);
    const qint64 idleCpu = cpuMs(app.pid()) - startCpu;
    const MemoryUse fresh = memoryOf(app.pid());
    std::cout << "[memory] fresh launch: resident " << mb(fresh.residentKiB) << " MB, private "
              << mb(fresh.privateKiB) << " MB, cpu " << idleCpu << " ms over 60 s after the tray icon showed (start-up "
              << startCpu << " ms) (target ≤ 60 MB, < 1 s)" << std::endl;
    std::cout << "[memory-detail] fresh launch, largest private:" << fresh.largest.toStdString() << std::endl;

    // "Open Solvane" opens the window on How to use, where its clip plays.
    ASSERT_TRUE(openSolvane());
    ASSERT_TRUE(test::waitUntil([&] { return !settingsWindows().isEmpty(); }, 10000)) << "the window did not open";
    EXPECT_TRUE(shows(QStringLiteral("Learn more"), QStringLiteral("button")));
    test::spin(5000);
    closeWindow();
    ASSERT_TRUE(settingsWindows().isEmpty());
    test::spin(30000);
    const MemoryUse settings = memoryOf(app.pid());
    std::cout << "[memory] settings window: resident " << mb(fresh.residentKiB) << " MB before it opened, "
              << mb(settings.residentKiB) << " MB 30 s after it closed (" << mb(settings.residentKiB - fresh.residentKiB)
              << " MB more; target within 10 MB); media framework "
              << (settings.mediaFramework ? "loaded" : "not loaded") << std::endl;
}

#pragma once

// The real solvane binary as a user meets it, for end-to-end tests: started
// against a local backend of its own (a free port, data in the session's data
// folder, named to the application by SOLVANE_LOCAL_BACKEND), its windows and
// tray icon found through
// X11 and the accessibility bus, and the sign-up a new user goes through.

#include "AccessibleUi.h"
#include "Contrast.h"
#include "E2eSupport.h"
#include "LocalBackend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace solvane::test {

inline const QStringList &doubleTapOfControl()
{
    static const QStringList keys =
        QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L sleep 0.1 keydown Control_L sleep 0.05 keyup Control_L")
            .split(u' ');
    return keys;
}

// A single tap of Control, then, `startMs` after it, `text` typed `keyMs` a key.
inline QStringList tapThenTypeKeys(const QString &text, int keyMs = 40, int startMs = 0)
{
    QStringList keys = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');
    if (startMs > 0)
        keys << QStringLiteral("sleep") << QString::number(startMs / 1000.0, 'f', 3);
    keys << QStringLiteral("type") << QStringLiteral("--delay") << QString::number(keyMs) << text;
    return keys;
}

// The mapped X11 windows of `pid` (or of anyone, for pid 0) whose title is
// exactly `name` (plain words: no regular expression characters).
inline QList<quint32> visibleWindowsNamed(const QString &name, qint64 pid = 0)
{
    // --all: every criterion must match, not any one of them.
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible")};
    if (pid > 0)
        arguments << QStringLiteral("--pid") << QString::number(pid);
    if (!name.isNull())
        arguments << QStringLiteral("--name") << QStringLiteral("^%1$").arg(name);
    const ToolRun run = runTool(QStringLiteral("xdotool"), arguments);
    QList<quint32> windows;
    if (run.exitCode != 0)
        return windows;
    for (const QByteArray &line : run.output.split('\n'))
        if (!line.trimmed().isEmpty())
            windows << line.trimmed().toUInt();
    return windows;
}

inline bool visibleWindowNamed(const QString &name, qint64 pid = 0)
{
    return !visibleWindowsNamed(name, pid).isEmpty();
}

// A window's frame-less rectangle on the screen.
inline std::optional<QRect> windowGeometry(quint32 window)
{
    const ToolRun run = runTool(QStringLiteral("xdotool"),
                                {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (run.exitCode != 0)
        return std::nullopt;
    int x = 0, y = 0, w = 0, h = 0;
    for (const QByteArray &line : run.output.split('\n')) {
        const QList<QByteArray> pair = line.trimmed().split('=');
        if (pair.size() != 2)
            continue;
        const int value = pair[1].toInt();
        if (pair[0] == "X")
            x = value;
        else if (pair[0] == "Y")
            y = value;
        else if (pair[0] == "WIDTH")
            w = value;
        else if (pair[0] == "HEIGHT")
            h = value;
    }
    return QRect(x, y, w, h);
}


// Brings the first mapped window of `pid` titled exactly `name` to the front,
// so a click meant for it does not land on a window stacked above it.
inline bool activateWindow(const QString &name, qint64 pid)
{
    const QList<quint32> windows = visibleWindowsNamed(name, pid);
    return !windows.isEmpty()
           && xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(windows.first())}) == 0;
}

// The GTK 3 fixture as an installed application: a desktop entry in the
// session's applications folder, which the application lists by its name.
// Many more applications are installed with it, all listed before it, as on
// a machine in use: the fixture's row starts out of the list's view.
class GtkFixtureEntry
{
public:
    static constexpr const char *name = "GTK Fixture";
    static constexpr int listedBefore = 40;

    GtkFixtureEntry()
    {
        const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        QDir().mkpath(applications);
        m_written = write(applications + QStringLiteral("/io.solvane.GtkFixture.desktop"),
                          "Name=GTK Fixture\nExec=solvane-gtk-fixture\nStartupWMClass=solvane-gtk-fixture\n");
        for (int i = 1; i <= listedBefore; ++i)
            m_written = write(applications + QStringLiteral("/io.solvane.Another%1.desktop").arg(i),
                              QStringLiteral("Name=Another App %1\nExec=true\n").arg(i, 2, 10, QLatin1Char('0')).toUtf8())
                        && m_written;
    }
    ~GtkFixtureEntry()
    {
        for (const QString &path : std::as_const(m_paths))
            QFile::remove(path);
    }
    GtkFixtureEntry(const GtkFixtureEntry &) = delete;
    GtkFixtureEntry &operator=(const GtkFixtureEntry &) = delete;

    bool isWritten() const { return m_written; }

private:
    bool write(const QString &path, const QByteArray &keys)
    {
        m_paths << path;
        QFile entry(path);
        return entry.open(QIODevice::WriteOnly) && entry.write("[Desktop Entry]\nType=Application\n" + keys) > 0;
    }

    QStringList m_paths;
    bool m_written = false;
};

// Stands in for the browser: an xdg-open that only writes down the
// addresses it was given, for the application to find first on its PATH.
class RecordingBrowser
{
public:
    RecordingBrowser()
    {
        if (!m_dir.isValid())
            return;
        QFile script(m_dir.filePath(QStringLiteral("xdg-open")));
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
        script.close();
        m_ready = script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    bool isReady() const { return m_ready; }

    // Puts the recorder first on the PATH of what `environment` starts.
    void installIn(QProcessEnvironment &environment) const
    {
        const QString path = environment.value(QStringLiteral("PATH"), QString::fromLocal8Bit(qgetenv("PATH")));
        environment.insert(QStringLiteral("PATH"), m_dir.path() + QLatin1Char(':') + path);
    }

    QStringList openedUrls() const
    {
        QFile file(m_dir.filePath(QStringLiteral("opened")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
};

class RunningApplication
{
public:
    static constexpr const char *signInTitle = "Sign in to Solvane";
    static constexpr const char *onboardingTitle = "Welcome to Solvane";
    static constexpr const char *settingsTitle = "Solvane";

    explicit RunningApplication(QString binary) : m_binary(std::move(binary)) {}
    ~RunningApplication() { terminate(); }

    // Starts a local backend on a free port, with its data in the session's
    // data folder; `launch` points the application at it.
    ::testing::AssertionResult startBackend()
    {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        if (data.isEmpty())
            return ::testing::AssertionFailure() << "run inside scripts/headless-session";
        backend = std::make_unique<LocalBackend>(
            QStringList{QStringLiteral("--data"), data + QStringLiteral("/solvane-local-backend")});
        if (!backend->isRunning())
            return ::testing::AssertionFailure() << "the local backend did not start: " << backend->log().toStdString();
        return ::testing::AssertionSuccess();
    }

    bool launch(const QStringList &arguments = {})
    {
        process = std::make_unique<QProcess>();
        m_errors.clear();
        QProcessEnvironment env = environment;
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (backend)
            env.insert(QStringLiteral("SOLVANE_LOCAL_BACKEND"), backend->dataDir());
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(keepErrorOutput ? QProcess::ForwardedOutputChannel
                                                       : QProcess::ForwardedErrorChannel);
        process->start(m_binary, arguments);
        return process->waitForStarted(5000);
    }

    // What the application logged since its launch (with keepErrorOutput):
    // its standard error, where its log goes without a journal, and its
    // journal entries where a journal runs.
    QString logText()
    {
        if (!process)
            return {};
        m_errors += process->readAllStandardError();
        QString text = QString::fromUtf8(m_errors);
        if (QFile::exists(QStringLiteral("/run/systemd/journal/socket"))) {
            const ToolRun journal = runTool(QStringLiteral("journalctl"),
                                            {QStringLiteral("_PID=%1").arg(pid()), QStringLiteral("-o"),
                                             QStringLiteral("cat"), QStringLiteral("--no-pager"), QStringLiteral("-q")});
            text += QString::fromUtf8(journal.output);
        }
        return text;
    }

    bool isRunning() const { return process && process->state() != QProcess::NotRunning; }
    qint64 pid() const { return process ? process->processId() : 0; }

    // Waits for the process to end by itself; true when it ended cleanly.
    bool waitForCleanExit(int timeoutMs)
    {
        if (!process)
            return false;
        waitUntil([&] { return process->state() == QProcess::NotRunning; }, timeoutMs);
        return process->state() == QProcess::NotRunning && process->exitStatus() == QProcess::NormalExit
               && process->exitCode() == 0;
    }

    void terminate()
    {
        if (!isRunning())
            return;
        ::kill(pid_t(process->processId()), SIGTERM);
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }

    // The tray icon: the application's small window docked in the tray (its
    // title is set where a name search does not see it).
    std::optional<quint32> trayIcon()
    {
        for (quint32 window : visibleWindowsNamed(QString(), pid())) {
            const auto rect = windowGeometry(window);
            if (rect && rect->width() <= 64 && rect->height() <= 64)
                return window;
        }
        return std::nullopt;
    }

    // Opens the tray menu with a click on its icon and waits for `item`,
    // found by name on the accessibility bus inside a window that the click
    // brought up (a closed menu can still report where its items were);
    // where the item shows. Other windows of ours may come and go meanwhile,
    // and a click can be lost while the tray settles: the icon is clicked
    // again until the menu shows, all within one deadline.
    std::optional<QRect> openTrayMenu(const QString &item, int timeoutMs = 20000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        const auto remaining = [&] { return int(std::max<qint64>(0, timeoutMs - elapsed.elapsed())); };
        std::optional<quint32> tray;
        if (!waitUntil([&] { return (tray = trayIcon()).has_value(); }, remaining()))
            return std::nullopt;
        while (remaining() > 0) {
            const auto icon = windowGeometry(*tray);
            if (!icon)
                return std::nullopt;
            const QList<quint32> before = visibleWindowsNamed(QString(), pid());
            xdotool({QStringLiteral("mousemove"), QString::number(icon->center().x()), QString::number(icon->center().y()),
                     QStringLiteral("click"), QStringLiteral("1")});
            std::optional<QRect> shown;
            waitUntil(
                [&] {
                    const auto rect = ui.find(pid(), item, QStringLiteral("menu item"));
                    if (!rect)
                        return false;
                    for (quint32 window : visibleWindowsNamed(QString(), pid())) {
                        if (before.contains(window))
                            continue;
                        if (const auto area = windowGeometry(window); area && area->contains(rect->center())) {
                            shown = rect;
                            return true;
                        }
                    }
                    return false;
                },
                std::min(3000, remaining()));
            if (shown) {
                spin(150); // the menu takes the pointer and the keys once it has settled
                return shown;
            }
            // The tray icon may have been docked again meanwhile.
            if (const auto again = trayIcon())
                tray = again;
        }
        return std::nullopt;
    }

    // The tray menu opened as above, and `item` clicked.
    ::testing::AssertionResult chooseFromTrayMenu(const QString &item, int timeoutMs = 20000)
    {
        const auto shown = openTrayMenu(item, timeoutMs);
        if (!shown)
            return ::testing::AssertionFailure() << "the tray menu did not show \"" << item.toStdString() << "\"";
        xdotool({QStringLiteral("mousemove"), QString::number(shown->center().x()), QString::number(shown->center().y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        return ::testing::AssertionSuccess();
    }

    bool type(const QString &text)
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}) == 0;
    }

    bool clickAndType(const QString &field, const QString &text)
    {
        return ui.click(pid(), field, QStringLiteral("text")) && (spin(150), true) && type(text);
    }

    // The contrast of what the screen shows in `area` (screen coordinates).
    static double shownContrast(const QRect &area)
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return 0;
        const QImage shown = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        return measureContrast(shown, shown.rect()).ratio;
    }

    std::optional<QString> latestCode(const QString &email)
    {
        const QJsonArray mail = backend->mailbox(email);
        if (mail.isEmpty())
            return std::nullopt;
        const QString code = mail.last().toObject().value(QStringLiteral("code")).toString();
        return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    }

    // From the sign-in window's welcome page: a new account, confirmed with
    // the code the local backend's mailbox holds, until the window closes.
    ::testing::AssertionResult signUp(const QString &name, const QString &email, const QString &password)
    {
        if (!ui.click(pid(), QStringLiteral("Sign in via browser")))
            return ::testing::AssertionFailure() << "no \"Sign in via browser\"";
        // The link as the user sees it: readable against the window.
        if (!waitUntil([&] { return ui.find(pid(), QStringLiteral("Sign up")).has_value(); }, 10000))
            return ::testing::AssertionFailure() << "no \"Sign up\"";
        spin(300);
        if (const auto link = ui.find(pid(), QStringLiteral("Sign up"))) {
            const double ratio = shownContrast(*link);
            if (ratio < 4.5)
                return ::testing::AssertionFailure() << "\"Sign up\" shows at " << ratio << " : 1";
        }
        if (!ui.click(pid(), QStringLiteral("Sign up")))
            return ::testing::AssertionFailure() << "no \"Sign up\"";
        spin(300);
        if (!type(name)) // the name field has the focus
            return ::testing::AssertionFailure() << "could not type the name";
        if (!clickAndType(QStringLiteral("Email"), email) || !clickAndType(QStringLiteral("Password"), password))
            return ::testing::AssertionFailure() << "no address or password field";
        if (!ui.click(pid(), QStringLiteral("Create account")))
            return ::testing::AssertionFailure() << "no \"Create account\"";
        std::optional<QString> code;
        if (!waitUntil([&] { return (code = latestCode(email)).has_value(); }, 10000))
            return ::testing::AssertionFailure() << "no code in the mailbox";
        if (!waitUntil([&] { return ui.find(pid(), QStringLiteral("Verify")).has_value(); }, 10000))
            return ::testing::AssertionFailure() << "no code field";
        spin(300);
        if (!type(*code))
            return ::testing::AssertionFailure() << "could not type the code";
        if (!waitUntil([&] { return !visibleWindowNamed(QString::fromLatin1(signInTitle), pid()); }, 15000))
            return ::testing::AssertionFailure() << "the sign-in window stayed";
        return ::testing::AssertionSuccess();
    }

    // The first-run welcome after a sign-up, walked through as a user would:
    // the name typed, the style skipped, access allowed, the microphone test
    // passed on `microphone` while `speak` plays into it, then on until the
    // window closes. Each page is built when it shows, so a name found is on
    // the page in front.
    ::testing::AssertionResult completeOnboarding(const QString &name, const QString &microphone,
                                                  const std::function<QProcess *()> &speak)
    {
        const QString title = QString::fromLatin1(onboardingTitle);
        const QString button = QStringLiteral("button");
        if (!waitUntil([&] { return visibleWindowNamed(title, pid()); }, 15000))
            return ::testing::AssertionFailure() << "no onboarding after sign-up";
        // The name given at sign-up fills the field once the profile came.
        const auto nameShown = [&] { return ui.text(pid(), QStringLiteral("Name"), QStringLiteral("text")) == name; };
        if (!waitUntil(nameShown, 5000)) {
            if (!ui.click(pid(), QStringLiteral("Name"), QStringLiteral("text")))
                return ::testing::AssertionFailure() << "no name field";
            spin(150);
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
            if (!type(name))
                return ::testing::AssertionFailure() << "could not type the name";
        }
        spin(200);
        if (!ui.click(pid(), QStringLiteral("Next"), button) || !ui.click(pid(), QStringLiteral("Skip"), button))
            return ::testing::AssertionFailure() << "stuck on the profile or the style";
        // Access: "Allow" where the session has not granted it yet; "Next"
        // works once every row says "Allowed".
        ui.click(pid(), QStringLiteral("Allow"), button, 2000);
        if (!waitUntil(
                [&] {
                    ui.click(pid(), QStringLiteral("Next"), button, 500);
                    spin(300);
                    return ui.find(pid(), QStringLiteral("Microphone level")).has_value();
                },
                10000))
            return ::testing::AssertionFailure() << "stuck on the access page";
        if (!ui.click(pid(), QStringLiteral("Default microphone"), button) || !ui.click(pid(), microphone, button))
            return ::testing::AssertionFailure() << "could not choose " << microphone.toStdString();
        std::unique_ptr<QProcess> speaker(speak());
        const bool heard = waitUntil(
            [&] {
                ui.click(pid(), QStringLiteral("Continue"), button, 500);
                spin(300);
                return !ui.find(pid(), QStringLiteral("Microphone level")).has_value();
            },
            15000);
        if (speaker)
            speaker->waitForFinished(10000);
        if (!heard)
            return ::testing::AssertionFailure() << "the microphone test never heard " << microphone.toStdString();
        if (!ui.click(pid(), QStringLiteral("Continue"), button)
            || !ui.click(pid(), QStringLiteral("Start using Solvane"), button))
            return ::testing::AssertionFailure() << "stuck before the end";
        if (!waitUntil([&] { return !visibleWindowNamed(title, pid()); }, 10000))
            return ::testing::AssertionFailure() << "the onboarding window stayed";
        return ::testing::AssertionSuccess();
    }


    // What the ask pill's field holds, as the user reads it: a request the
    // pill shows as dots (typed before it could be seen, or shaped like a
    // password; the bus gives no character of it) is first shown with the
    // pill's eye. None without a pill.
    std::optional<QString> askText()
    {
        // The eye shows while the text is masked.
        if (const auto eye = ui.find(pid(), QStringLiteral("Show the request")); eye && !eye->isEmpty())
            ui.click(pid(), QStringLiteral("Show the request"), {}, 3000);
        return ui.text(pid(), QStringLiteral("Ask"), QStringLiteral("text"));
    }

    // Whether an element named `name` (and of `role`) shows within the
    // time given, or is gone from the screen within it.
    bool shows(const QString &name, const QString &role = {}, int timeoutMs = 5000)
    {
        return waitUntil([&] { return ui.find(pid(), name, role).has_value(); }, timeoutMs);
    }
    bool gone(const QString &name, const QString &role = {}, int timeoutMs = 5000)
    {
        return waitUntil([&] { return !ui.find(pid(), name, role).has_value(); }, timeoutMs);
    }

    // The settings window: the mapped windows titled as it is.
    QList<quint32> settingsWindows() { return visibleWindowsNamed(QString::fromLatin1(settingsTitle), pid()); }

    // "Settings…" from the tray: the settings modal in front.
    ::testing::AssertionResult openSettings()
    {
        if (auto chosen = chooseFromTrayMenu(QStringLiteral("Settings…")); !chosen)
            return chosen;
        if (!waitUntil([&] { return !settingsWindows().isEmpty(); }, 10000))
            return ::testing::AssertionFailure() << "no settings window";
        if (!shows(QStringLiteral("Close settings"), QStringLiteral("button"), 10000))
            return ::testing::AssertionFailure() << "the settings modal is closed";
        activateWindow(QString::fromLatin1(settingsTitle), pid());
        return ::testing::AssertionSuccess();
    }

    // Clicks the sidebar entry `title` of the settings window (opened from
    // the tray when none is) and waits for `content`, a text only that
    // pane's own view shows.
    ::testing::AssertionResult openPane(const QString &title, const QString &content)
    {
        if (settingsWindows().isEmpty()) {
            if (auto opened = openSettings(); !opened)
                return opened;
        }
        activateWindow(QString::fromLatin1(settingsTitle), pid());
        // Sidebar entries are not all push buttons: found by name.
        if (!ui.click(pid(), title))
            return ::testing::AssertionFailure() << "no sidebar entry " << title.toStdString();
        if (!shows(content, {}, 10000))
            return ::testing::AssertionFailure() << title.toStdString() << " does not show \"" << content.toStdString() << '"';
        return ::testing::AssertionSuccess();
    }

    // Closes the settings window as the window manager's close does.
    void closeSettings()
    {
        const QList<quint32> windows = settingsWindows();
        if (windows.isEmpty())
            return;
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(windows.first()),
                 QStringLiteral("key"), QStringLiteral("alt+F4")});
        waitUntil([&] { return settingsWindows().isEmpty(); }, 5000);
    }

    // With the settings window open: Plan & billing → the banner's "Upgrade
    // to Pro" → the modal's; the checkout page `browser` was asked to open.
    std::optional<QUrl> startCheckout(const RecordingBrowser &browser)
    {
        if (!openPane(QStringLiteral("Plan & billing"), QStringLiteral("Free plan")))
            return std::nullopt;
        const int opened = int(browser.openedUrls().size());
        if (!ui.click(pid(), QStringLiteral("Upgrade to Pro"), QStringLiteral("button"))
            || !shows(QStringLiteral("Get more out of Solvane")))
            return std::nullopt;
        spin(500);
        // Two buttons carry the name now, the banner's under the scrim: the
        // modal's sits at the foot of the Pro card, right of the centre.
        const auto title = ui.find(pid(), QStringLiteral("Get more out of Solvane"));
        if (!title)
            return std::nullopt;
        const int cardTop = title->bottom() + 1 + 24;
        const QPoint proButton(title->center().x() + 4 + 123, cardTop + 280 - 24 - 18);
        xdotool({QStringLiteral("mousemove"), QString::number(proButton.x()), QString::number(proButton.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        if (!waitUntil([&] { return browser.openedUrls().size() > opened; }, 10000))
            return std::nullopt;
        return QUrl(browser.openedUrls().last());
    }

    // Runs a second solvane with `link`, which hands it to this one and ends.
    // Its start alone (the toolkit, the display) may take many seconds on a
    // busy machine: the wait ends when it does, and its limit only bounds a
    // second instance that stays.
    ::testing::AssertionResult forward(const QString &link)
    {
        QProcess second;
        second.start(m_binary, {link});
        if (!second.waitForFinished(60000))
            return ::testing::AssertionFailure() << "the second instance did not end";
        if (second.exitStatus() != QProcess::NormalExit || second.exitCode() != 0)
            return ::testing::AssertionFailure() << "the second instance ended with " << second.exitCode();
        return ::testing::AssertionSuccess();
    }

    // From the sign-in window: "Sign in via browser", then the address and
    // password, until the window closes.
    ::testing::AssertionResult signIn(const QString &email, const QString &password)
    {
        // The sign-in window comes back behind the window the user last
        // worked in: brought to the front before clicking into it. A click
        // during its fade can be lost, so the choice is clicked again until
        // the form shows.
        bool form = false;
        for (int attempt = 0; attempt < 3 && !form; ++attempt) {
            if (!shows(QStringLiteral("Sign in via browser"), {}, 10000))
                return ::testing::AssertionFailure() << "no \"Sign in via browser\"";
            activateWindow(QString::fromLatin1(signInTitle), pid());
            spin(500);
            ui.click(pid(), QStringLiteral("Sign in via browser"));
            form = shows(QStringLiteral("Sign up"), {}, 4000);
        }
        if (!form)
            return ::testing::AssertionFailure() << "no sign-in form";
        spin(300);
        if (!clickAndType(QStringLiteral("Email"), email) || !clickAndType(QStringLiteral("Password"), password))
            return ::testing::AssertionFailure() << "no address or password field";
        if (!ui.click(pid(), QStringLiteral("Sign in"), QStringLiteral("push button")))
            return ::testing::AssertionFailure() << "no \"Sign in\"";
        if (!waitUntil([&] { return !visibleWindowNamed(QString::fromLatin1(signInTitle), pid()); }, 15000))
            return ::testing::AssertionFailure() << "the sign-in window stayed";
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<LocalBackend> backend;
    std::unique_ptr<QProcess> process;
    AccessibleUi ui;
    // What the next launch starts from (the backend's variable is added).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps the application's standard error for logText() instead of
    // passing it through.
    bool keepErrorOutput = false;

private:
    QString m_binary;
    QByteArray m_errors;
};

} // namespace solvane::test

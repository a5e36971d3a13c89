#pragma once

// An installed desktop application (xterm, an editor from Debian) started as
// a user starts it, for desktop tests in the headless session: no
// accessibility switches of its own, its top-level window found by its
// process id (or, for a toolkit that tells none, by its title) and brought
// to the front. Stopped (terminated, then killed)
// when the object goes.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

#include <csignal>
#include <sys/types.h>

namespace solvane::test {

class DesktopApplication
{
public:
    static bool available(const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

    // `environment`: variables added to the test's own (e.g. a private HOME).
    // `windowName`: a pattern the title of the window to wait for matches
    // (an application may show a splash window first; one that tells no
    // process id is found by it alone); `timeoutMs`: how long
    // the whole start may take, until that window is active (a desktop
    // application's first start in a fresh session takes many seconds on a
    // busy machine).
    DesktopApplication(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment = QProcessEnvironment(), const QString &windowName = QString(),
                       int timeoutMs = 120000)
    {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        env.remove(QStringLiteral("QT_ACCESSIBILITY"));
        env.remove(QStringLiteral("NO_AT_BRIDGE"));
        env.insert(environment);
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        const QDeadlineTimer deadline(timeoutMs);
        m_process.start(path, arguments);
        if (!m_process.waitForStarted(int(deadline.remainingTime())))
            return;
        // The mapped top-level window, once it is the active one (toolkits
        // make other, hidden windows too). Some programs are launchers whose
        // child process shows the windows: those of its descendants count.
        waitUntil(
            [&] {
                QStringList found;
                for (const qint64 pid : processTree(m_process.processId())) {
                    QStringList search{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--pid"), QString::number(pid)};
                    if (!windowName.isEmpty())
                        search << QStringLiteral("--name") << windowName;
                    found << tool(search).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                }
                if (found.isEmpty() && !windowName.isEmpty())
                    found = unclaimedWindows(windowName);
                const QString active = tool({QStringLiteral("getactivewindow")});
                if (!active.isEmpty() && found.contains(active)) {
                    m_window = active.toUInt();
                    return true;
                }
                if (!found.isEmpty())
                    tool({QStringLiteral("windowactivate"), found.last()});
                return false;
            },
            int(deadline.remainingTime()));
    }

    ~DesktopApplication()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // A launcher's children go with it.
        const QList<qint64> children = processTree(m_process.processId()).mid(1);
        for (const qint64 child : children)
            ::kill(pid_t(child), SIGTERM);
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
        for (const qint64 child : children) {
            if (!waitUntil([&] { return ::kill(pid_t(child), 0) != 0; }, 3000))
                ::kill(pid_t(child), SIGKILL);
        }
    }
    DesktopApplication(const DesktopApplication &) = delete;
    DesktopApplication &operator=(const DesktopApplication &) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running && m_window != 0; }
    qint32 pid() const { return qint32(m_process.processId()); }
    // The process that shows the window (the started one, or a child of a launcher).
    qint32 windowPid() const
    {
        return m_window ? tool({QStringLiteral("getwindowpid"), QString::number(m_window)}).toInt() : 0;
    }
    quint32 window() const { return m_window; }

    // A window of the application whose title matches `windowName` (a tip
    // a first start shows over the document), once it shows within
    // `appearWithinMs`, closed as a user closes it: brought to the front,
    // then `key` (Escape, as most close). True when no such window is left.
    bool dismiss(const QString &windowName, int appearWithinMs, const QString &key = QStringLiteral("Escape")) const
    {
        const auto shown = [&] {
            QStringList found;
            for (const qint64 pid : processTree(m_process.processId()))
                found << tool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                               QString::number(pid), QStringLiteral("--name"), windowName})
                             .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return found;
        };
        if (!waitUntil([&] { return !shown().isEmpty(); }, appearWithinMs))
            return true;
        return waitUntil(
            [&] {
                const QStringList windows = shown();
                if (windows.isEmpty())
                    return true;
                tool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.first()});
                tool({QStringLiteral("key"), key});
                return false;
            },
            10000);
    }

    // The window's client area on the screen (xdotool's answer counts the
    // window manager's frame twice).
    std::optional<QRect> geometry() const
    {
        // "Absolute upper-left X:  100" ... "Width: 400"
        QProcess process;
        process.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(m_window)});
        process.waitForFinished(5000);
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        auto number = [&](const char *label) {
            const auto match = QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(text);
            return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
        };
        const auto x = number("Absolute upper-left X");
        const auto y = number("Absolute upper-left Y");
        const auto width = number("Width");
        const auto height = number("Height");
        if (!x || !y || !width || !height)
            return std::nullopt;
        return QRect(*x, *y, *width, *height);
    }

    // Runs xdotool with `arguments`; its trimmed output.
    static QString tool(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        process.waitForFinished(5000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private:
    // Visible windows whose title matches `windowName` and that tell no
    // process (Motif and Tk set no _NET_WM_PID): in the private session,
    // the started application's.
    static QStringList unclaimedWindows(const QString &windowName)
    {
        QStringList windows;
        const QStringList named = tool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), windowName})
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &window : named) {
            if (tool({QStringLiteral("getwindowpid"), window}).isEmpty())
                windows << window;
        }
        return windows;
    }

    // `root` and every process descended from it, from /proc.
    static QList<qint64> processTree(qint64 root)
    {
        QHash<qint64, QList<qint64>> children;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1)
                children[fields[1].toLongLong()] << pid;
        }
        QList<qint64> tree{root};
        for (qsizetype next = 0; next < tree.size() && tree.size() < 64; ++next)
            tree << children.value(tree[next]);
        return tree;
    }

    QProcess m_process;
    quint32 m_window = 0;
};

} // namespace solvane::test

#pragma once

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace solvane::test {

// Runs the event loop for `ms` of real time.
inline void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    waitUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

// Runs a helper program while the event loop keeps running (so our own
// clipboard and key monitor keep answering); its exit code and output.
struct ToolRun
{
    int exitCode = -1;
    QByteArray output;
};

inline ToolRun runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                       int timeoutMs = 15000)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(5000))
        return run;
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return run;
    }
    run.output = process.readAllStandardOutput();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

inline int xdotool(const QStringList &arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).exitCode;
}

// The CLIPBOARD selection through xclip, another X client, as the user's
// other applications see it.
inline bool setClipboard(const QString &text)
{
    // xclip stays behind to serve the selection until someone else takes it.
    return runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
                   text.toUtf8())
               .exitCode
        == 0;
}

inline std::optional<QString> clipboardText()
{
    const ToolRun run = runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                          QStringLiteral("-o")},
                                {}, 5000);
    if (run.exitCode != 0)
        return std::nullopt;
    return QString::fromUtf8(run.output);
}

// The Qt target application: a window with a multi-line field driven over
// its standard input.
class TargetApp
{
public:
    TargetApp() = default;
    TargetApp(const TargetApp &) = delete;
    TargetApp &operator=(const TargetApp &) = delete;
    ~TargetApp()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(2000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }

    // Starts it with `text` in its multi-line field, the characters
    // [start, end) selected, and waits until its window is active.
    bool start(const QString &title, const QString &text, int start, int end)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(SOLVANE_QT_TARGET_APP_PATH),
                        {QStringLiteral("--title"), title, QStringLiteral("--multi"), escaped(text), QStringLiteral("--focus"),
                         QStringLiteral("multi"), QStringLiteral("--select"), QString::number(start), QString::number(end)});
        if (!m_process.waitForStarted(5000))
            return false;
        const ToolRun search = runTool(QStringLiteral("xdotool"),
                                       {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(m_process.processId())},
                                       {}, 10000);
        m_window = QString::fromLatin1(search.output).split(u'\n', Qt::SkipEmptyParts).value(0);
        return !m_window.isEmpty() && activate();
    }

    bool activate()
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_window});
        return waitUntil([&] { return state().value(QStringLiteral("active")).toBool(); }, 5000);
    }

    void command(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        m_process.waitForBytesWritten(1000);
    }

    // {"multi", "single", "password", "focus", "active"}
    QJsonObject state()
    {
        command(QStringLiteral("dump"));
        waitUntil([&] { return m_process.canReadLine(); }, 5000);
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

    QString text() { return state().value(QStringLiteral("multi")).toString(); }

    void select(int start, int end)
    {
        command(QStringLiteral("focus multi"));
        command(QStringLiteral("select multi %1 %2").arg(start).arg(end));
        state(); // the commands before it have been handled
    }

    qint64 pid() const { return m_process.processId(); }

private:
    static QString escaped(QString text) { return text.replace(QLatin1Char('\n'), QLatin1String("\\n")); }

    QProcess m_process;
    QString m_window;
};

} // namespace solvane::test

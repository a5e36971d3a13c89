/*
 * Starts a Qt or GTK fixture app as a child process with accessibility forced on, and drives it by
 * writing newline-terminated commands to its stdin. The constructor polls xdotool until one of the
 * app's visible windows is the active window and stores its id. dump() drops any pending stdout,
 * sends "dump" and parses the single JSON line that comes back. If the process fails to start,
 * m_window stays 0 and isRunning() reports false. The destructor closes stdin, waits up to 2 s,
 * then kills the app.
 */
#include "TargetApp.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>

namespace solvane::test {

QString TargetApp::executable(Kind kind)
{
    return QStringLiteral(SOLVANE_FIXTURES_DIR) + (kind == Kind::qt ? "/SolvaneQtTargetApp" : "/SolvaneGtkTargetApp");
}

bool TargetApp::available(Kind kind)
{
    return QFileInfo::exists(executable(kind));
}

namespace {
// Runs a helper for at most 5 s and returns the stdout it produced, trimmed; the result is empty
// if the helper printed nothing.
QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
} // namespace

TargetApp::TargetApp(Kind kind, const QStringList &arguments)
    : m_process(std::make_unique<QProcess>())
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    // Inherited values of these variables could pick another platform or turn off the
    // accessibility bridge, so they are removed.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("NO_AT_BRIDGE"));
    env.remove(QStringLiteral("GTK_MODULES"));
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setReadChannel(QProcess::StandardOutput);
    m_process->start(executable(kind), arguments);
    if (!m_process->waitForStarted(5000))
        return;
    const QString pid = QString::number(m_process->processId());
    // Its top-level window, once mapped and active (toolkits make other,
    // hidden windows too).
    waitUntil([&] {
        const QString active = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        // A window counts as the app's only when xdotool reports the app's own pid for it.
        if (!active.isEmpty() && run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), active}) == pid) {
            m_window = active.toUInt();
            return true;
        }
        const QStringList found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid})
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!found.isEmpty())
            run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), found.last()});
        return false;
    }, 10000);
    // The toolkit has settled once it answers a command.
    const auto state = dump();
    if (qEnvironmentVariableIsSet("SOLVANE_TEST_VERBOSE"))
        qWarning("target %s window %u state %s", qPrintable(executable(kind)), m_window, QJsonDocument(state).toJson(QJsonDocument::Compact).constData());
}

TargetApp::~TargetApp()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(2000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
}

bool TargetApp::isRunning() const
{
    // Both a running process and a found window are required.
    return m_process->state() == QProcess::Running && m_window != 0;
}

qint32 TargetApp::pid() const
{
    return qint32(m_process->processId());
}

void TargetApp::command(const QString &line)
{
    m_process->write(line.toUtf8() + '\n');
    m_process->waitForBytesWritten(1000);
}

QJsonObject TargetApp::dump()
{
    // Discarding stale output makes the next line read the answer to this dump.
    m_process->readAllStandardOutput();
    command(QStringLiteral("dump"));
    QByteArray line;
    waitUntil([&] {
        m_process->waitForReadyRead(10);
        if (m_process->canReadLine()) {
            line = m_process->readLine();
            return true;
        }
        return false;
    }, 5000);
    // If no line arrives within 5 s, line is empty and the returned object is empty.
    return QJsonDocument::fromJson(line).object();
}

} // namespace solvane::test

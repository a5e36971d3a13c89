#pragma once

// A web browser (Debian's chromium) started the way a user starts it: none of
// its accessibility switches on the command line, a private profile that is
// thrown away afterwards, no first-run pages. Root cannot run its sandbox,
// hence the one flag there. For tests of web pages in the headless session.

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

namespace solvane::test {

class WebBrowser
{
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty(); }

    explicit WebBrowser(const QString &page)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (program.isEmpty())
            return;
        QStringList arguments{QStringLiteral("--user-data-dir=") + m_profile.path(), QStringLiteral("--no-first-run"),
                              QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic")};
        if (::geteuid() == 0)
            arguments << QStringLiteral("--no-sandbox");
        arguments << QUrl::fromLocalFile(page).toString();
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        m_process.waitForStarted(5000);
    }
    ~WebBrowser()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    WebBrowser(const WebBrowser &) = delete;
    WebBrowser &operator=(const WebBrowser &) = delete;

    bool running() const { return m_process.state() == QProcess::Running; }
    qint32 pid() const { return qint32(m_process.processId()); }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
};

} // namespace solvane::test

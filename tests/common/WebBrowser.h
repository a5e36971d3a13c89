#pragma once

// A web browser (Debian's chromium or firefox-esr) started the way a user
// starts it: none of its accessibility switches on the command line or in its
// environment, a private profile that is thrown away afterwards, no first-run
// pages. Root cannot run chromium's sandbox, hence the one flag there. For
// tests of web pages in the headless session.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <string>

#include <unistd.h>

namespace solvane::test {

class WebBrowser
{
public:
    enum class Kind { chromium, firefox };

    static QString programName(Kind kind)
    {
        return kind == Kind::chromium ? QStringLiteral("chromium") : QStringLiteral("firefox-esr");
    }
    static bool available(Kind kind = Kind::chromium) { return !QStandardPaths::findExecutable(programName(kind)).isEmpty(); }
    // How long the first window may take: a browser making a fresh profile
    // on a busy machine needs tens of seconds.
    static int startupMs(Kind kind) { return kind == Kind::chromium ? 30000 : 90000; }

    explicit WebBrowser(const QString &page) : WebBrowser(Kind::chromium, page) {}
    WebBrowser(Kind kind, const QString &page)
    {
        const QString program = QStandardPaths::findExecutable(programName(kind));
        if (program.isEmpty())
            return;
        QStringList arguments;
        if (kind == Kind::chromium) {
            arguments << QStringLiteral("--user-data-dir=") + m_profile.path() << QStringLiteral("--no-first-run")
                      << QStringLiteral("--no-default-browser-check") << QStringLiteral("--password-store=basic");
            if (::geteuid() == 0)
                arguments << QStringLiteral("--no-sandbox");
        } else {
            // The profile's preferences stand for a user who has been through
            // the first run: no default-browser question, no privacy notice tab.
            QFile prefs(m_profile.filePath(QStringLiteral("user.js")));
            if (prefs.open(QIODevice::WriteOnly)) {
                prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                            "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                            "user_pref(\"datareporting.policy.dataSubmissionPolicyBypassNotification\", true);\n"
                            "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                            "user_pref(\"browser.aboutwelcome.enabled\", false);\n");
            }
            arguments << QStringLiteral("--no-remote") << QStringLiteral("--profile") << m_profile.path();
        }
        arguments << QUrl::fromLocalFile(page).toString();
        // Whatever the calling test's environment asks of toolkits is not
        // what a user's desktop gives a browser.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"GNOME_ACCESSIBILITY", "MOZ_FORCE_DISABLE_E10S", "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"})
            environment.remove(QString::fromLatin1(name));
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        // What it says goes to a file, for a test whose page never showed to tell.
        m_process.setStandardOutputFile(messagesPath());
        m_process.setStandardErrorFile(messagesPath(), QIODevice::Append);
        m_process.start();
        m_process.waitForStarted(5000);
    }
    ~WebBrowser()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    WebBrowser(const WebBrowser &) = delete;
    WebBrowser &operator=(const WebBrowser &) = delete;

    bool running() const { return m_process.state() == QProcess::Running; }
    qint32 pid() const { return qint32(m_process.processId()); }

    // Whether it still runs, its windows' titles and the last lines it
    // wrote: for the message of a test whose page never showed.
    std::string whatItSaid(int lines = 20) const
    {
        QString said = running() ? QStringLiteral("still running")
                                 : QStringLiteral("ended with status %1").arg(m_process.exitCode());
        // The titles of its windows (a dialog in front of the page says why).
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid()),
                                                 QStringLiteral("getwindowname"), QStringLiteral("%@")});
        if (search.waitForFinished(5000))
            said += QStringLiteral("; its windows: ")
                    + QString::fromUtf8(search.readAllStandardOutput()).trimmed().replace(QLatin1Char('\n'), QStringLiteral(" | "));
        QFile messages(messagesPath());
        if (messages.open(QIODevice::ReadOnly)) {
            const QStringList all =
                QString::fromLocal8Bit(messages.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            said += QStringLiteral("; its last messages:\n")
                    + all.mid(std::max(0, int(all.size()) - lines)).join(QLatin1Char('\n'));
        }
        return said.toStdString();
    }

private:
    QString messagesPath() const { return m_messages.filePath(QStringLiteral("messages.log")); }

    QTemporaryDir m_messages;
    QTemporaryDir m_profile;
    QProcess m_process;
};

} // namespace solvane::test

#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <memory>
#include <ostream>

namespace solvane::test {

// A target application of tests/fixtures, started for one test and driven
// through its stdin commands.
class TargetApp
{
public:
    enum class Kind { qt, gtk };

    static QString executable(Kind kind);
    static bool available(Kind kind);

    // Starts the app and waits until its window is the active one.
    TargetApp(Kind kind, const QStringList &arguments);
    ~TargetApp();

    bool isRunning() const;
    qint32 pid() const;
    quint32 window() const { return m_window; }

    void command(const QString &line);
    // The fields' contents and the focus ("multi", "single", "password").
    QJsonObject dump();

private:
    std::unique_ptr<QProcess> m_process;
    quint32 m_window = 0;
};

// Names the kind in test output and in parameterised test names.
inline void PrintTo(TargetApp::Kind kind, std::ostream *os)
{
    *os << (kind == TargetApp::Kind::qt ? "Qt" : "GTK");
}

} // namespace solvane::test

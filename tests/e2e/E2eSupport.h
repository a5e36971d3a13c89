#pragma once

#include "TargetApp.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <memory>

namespace solvane::test {

// Java's accessibility bridge, where Debian installs it.
inline const QString javaAccessibilityBridge = QStringLiteral("/usr/share/java/java-atk-wrapper.jar");

#ifdef SOLVANE_SOURCE_DIR
// Compiles the Swing fixture tests/fixtures/NAME.java into `classes`; false
// without a Java compiler or when it does not compile.
inline bool compileSwingFixture(const QString &name, const QString &classes)
{
    return !QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty()
           && QProcess::execute(QStringLiteral("javac"),
                                {QStringLiteral("-d"), classes,
                                 QStringLiteral(SOLVANE_SOURCE_DIR "/tests/fixtures/") + name + QStringLiteral(".java")})
                  == 0;
}
#endif

// What `java` takes to run the compiled Swing fixture `name` with `arguments`:
// through Java's accessibility bridge, or with no assistive technology at all.
inline QStringList swingFixtureArguments(const QString &classes, bool bridged, const QString &name,
                                         const QStringList &arguments)
{
    QStringList java;
    if (bridged)
        java << QStringLiteral("-cp") << classes + u':' + javaAccessibilityBridge
             << QStringLiteral("-Djava.library.path=/usr/lib/x86_64-linux-gnu/jni")
             << QStringLiteral("-Djavax.accessibility.assistive_technologies=org.GNOME.Accessibility.AtkWrapper");
    else
        java << QStringLiteral("-cp") << classes << QStringLiteral("-Djavax.accessibility.assistive_technologies=");
    return java << name << arguments;
}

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

// Arguments that start the Qt target application as an editor: `text` in
// its multi-line field, focused, with the characters [start, end) selected.
inline QStringList editorArguments(const QString &title, QString text, int start, int end)
{
    return {QStringLiteral("--title"), title, QStringLiteral("--multi"), text.replace(QLatin1Char('\n'), QLatin1String("\\n")),
            QStringLiteral("--focus"), QStringLiteral("multi"), QStringLiteral("--select"), QString::number(start),
            QString::number(end)};
}

inline QString editorText(TargetApp &app)
{
    return app.fieldText(QStringLiteral("multi"));
}

} // namespace solvane::test

#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace solvane::test {

// What a program run by runWhileServing ended with: its exit code (-1 when it
// did not start, crashed or ran out of time) and its standard output.
struct ServedRun
{
    int exitCode = -1;
    QByteArray output;
};

// Runs `program` to its end while the event loop keeps turning, so this
// process goes on answering what the program asks of it (an X client reading
// a selection we own waits for our answer). `input` goes to its standard
// input. A program still running after `timeoutMs` is killed.
inline ServedRun runWhileServing(const QString &program, const QStringList &arguments, int timeoutMs = 5000,
                                 const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

} // namespace solvane::test

#pragma once

#include "Foundation/AsyncStream.h"
#include "Platform/Workspace/ApplicationToolkit.h"
#include "Platform/Workspace/RunningApplication.h"

#include <QList>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// The desktop's applications: which one is in front, which ones run, and
// when another one comes to the front.
class Workspace
{
public:
    virtual ~Workspace() = default;

    // The application owning the active window; none while no window is
    // active (also briefly during a switch).
    virtual QCoro::Task<std::optional<RunningApplication>> frontmostApplication() = 0;

    // Every application with a managed window, in stacking order of first window.
    virtual QCoro::Task<QList<RunningApplication>> runningApplications() = 0;

    // The running application with that process id, if it has a window.
    virtual QCoro::Task<std::optional<RunningApplication>> application(qint32 pid) = 0;

    // Applications as they come to the front, one stream per subscriber.
    virtual AsyncStream<RunningApplication> activations() = 0;

    // Brings the application's window to the front and gives it the focus.
    virtual QCoro::Task<bool> activate(const RunningApplication &application) = 0;

    // Whether the process renders with a bundled web engine (Electron,
    // Chromium, Gecko, QtWebEngine). False for a process that no longer runs.
    virtual bool isWebEngineApplication(qint32 pid) const = 0;

    // The toolkit the process draws with; unknown for one that no longer
    // runs or cannot be read.
    virtual Toolkit toolkitOf(qint32 pid) const = 0;

    // Our own process id, so callers can skip their own application.
    virtual qint32 ownProcessId() const = 0;
};

} // namespace solvane

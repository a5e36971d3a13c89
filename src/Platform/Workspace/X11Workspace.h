#pragma once

#include "Platform/Workspace/Workspace.h"

#include <QObject>
#include <memory>
#include <mutex>
#include <vector>

namespace solvane {

class XcbConnection;

// The desktop through EWMH: the active window (_NET_ACTIVE_WINDOW, followed
// from property changes on the root window), its process (WindowProcess)
// and class (WM_CLASS), and the managed windows (_NET_CLIENT_LIST).
class X11Workspace final : public QObject, public Workspace
{
public:
    X11Workspace();
    ~X11Workspace() override;

    bool isValid() const;

    QCoro::Task<std::optional<RunningApplication>> frontmostApplication() override;
    QCoro::Task<QList<RunningApplication>> runningApplications() override;
    QCoro::Task<std::optional<RunningApplication>> application(qint32 pid) override;
    AsyncStream<RunningApplication> activations() override;
    QCoro::Task<bool> activate(const RunningApplication &application) override;
    bool isWebEngineApplication(qint32 pid) const override;
    Toolkit toolkitOf(qint32 pid) const override;
    qint32 ownProcessId() const override;

    // The application owning a window; none when the window tells no process.
    std::optional<RunningApplication> describe(quint32 window);

private:
    quint32 activeWindow();
    QList<quint32> clientWindows();
    void publishActivation(const RunningApplication &application);

    std::unique_ptr<XcbConnection> m_x;
    quint32 m_lastActive = 0; // event thread only
    std::vector<AsyncStream<RunningApplication>::Continuation> m_subscribers;
};

} // namespace solvane

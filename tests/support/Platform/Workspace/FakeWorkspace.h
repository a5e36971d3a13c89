#pragma once

#include "Platform/Workspace/Workspace.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <vector>

namespace solvane {

class FakeWorkspace : public Workspace
{
public:
    QCoro::Task<std::optional<RunningApplication>> frontmostApplication() override;
    QCoro::Task<QList<RunningApplication>> runningApplications() override;
    QCoro::Task<std::optional<RunningApplication>> application(qint32 pid) override;
    AsyncStream<RunningApplication> activations() override;
    QCoro::Task<bool> activate(const RunningApplication &application) override;
    bool isWebEngineApplication(qint32 pid) const override { return m_webEngine.contains(pid); }
    // GTK unless told otherwise.
    Toolkit toolkitOf(qint32 pid) const override { return m_toolkits.value(pid, Toolkit::gtk); }
    void setToolkit(qint32 pid, Toolkit toolkit) { m_toolkits.insert(pid, toolkit); }
    qint32 ownProcessId() const override { return m_ownPid; }

    // Adds (or updates) a running application.
    void addApplication(const RunningApplication &application);
    void removeApplication(qint32 pid);
    // Brings an application to the front (none: no active window) and reports it.
    void setFrontmost(std::optional<qint32> pid);
    void setWebEngine(qint32 pid, bool webEngine = true);
    void setOwnProcessId(qint32 pid) { m_ownPid = pid; }
    int activateCount() const { return m_activateCount; }
    // Runs before each frontmostApplication() answers, with the number of the
    // query since the hook was set (1 for the first); a test may switch
    // applications there.
    void setOnFrontmostQuery(std::function<void(int)> hook)
    {
        m_onFrontmostQuery = std::move(hook);
        m_frontmostQueries = 0;
    }

private:
    QList<RunningApplication> m_applications;
    std::optional<qint32> m_frontmost;
    QSet<qint32> m_webEngine;
    QHash<qint32, Toolkit> m_toolkits;
    qint32 m_ownPid = 1;
    int m_activateCount = 0;
    int m_frontmostQueries = 0;
    std::function<void(int)> m_onFrontmostQuery;
    std::vector<AsyncStream<RunningApplication>::Continuation> m_subscribers;
};

} // namespace solvane

/*
 * Holds running applications in a list, one entry per pid, plus the pid in front; every query
 * looks its answer up in that list by pid. Making a listed application frontmost, directly or
 * through activate(), pushes it to each stream from activations().
 */
#include "Platform/Workspace/FakeWorkspace.h"

namespace solvane {

QCoro::Task<std::optional<RunningApplication>> FakeWorkspace::frontmostApplication()
{
    ++m_frontmostQueries;
    // The hook gets 1 on the first query after it was set, and may change the front before it is
    // read here.
    if (m_onFrontmostQuery)
        m_onFrontmostQuery(m_frontmostQueries);
    if (!m_frontmost)
        co_return std::nullopt;
    co_return co_await application(*m_frontmost);
}

QCoro::Task<QList<RunningApplication>> FakeWorkspace::runningApplications()
{
    co_return QList<RunningApplication>(m_applications); // a copy: co_return moves from lvalues
}

QCoro::Task<std::optional<RunningApplication>> FakeWorkspace::application(qint32 pid)
{
    for (const auto &app : m_applications) {
        if (app.pid == pid)
            co_return std::optional<RunningApplication>(app);
    }
    co_return std::nullopt;
}

AsyncStream<RunningApplication> FakeWorkspace::activations()
{
    auto [stream, continuation] = AsyncStream<RunningApplication>::create();
    m_subscribers.push_back(continuation);
    return std::move(stream);
}

QCoro::Task<bool> FakeWorkspace::activate(const RunningApplication &application)
{
    ++m_activateCount;
    for (const auto &app : m_applications) {
        if (app.pid == application.pid) {
            setFrontmost(app.pid);
            co_return true;
        }
    }
    co_return false;
}

void FakeWorkspace::addApplication(const RunningApplication &application)
{
    for (auto &app : m_applications) {
        if (app.pid == application.pid) {
            // A known pid is overwritten in place, keeping its position and leaving no duplicate.
            app = application;
            return;
        }
    }
    m_applications.append(application);
}

void FakeWorkspace::removeApplication(qint32 pid)
{
    m_applications.removeIf([pid](const RunningApplication &app) { return app.pid == pid; });
    // Dropping the front too means re-adding the same pid later does not bring it back in front.
    if (m_frontmost == pid)
        m_frontmost.reset();
}

void FakeWorkspace::setFrontmost(std::optional<qint32> pid)
{
    m_frontmost = pid;
    if (!pid)
        return;
    // A pid not in the list is still kept as front but pushed to no one; frontmostApplication()
    // then answers none.
    for (const auto &app : m_applications) {
        if (app.pid == *pid) {
            for (const auto &subscriber : m_subscribers)
                subscriber.push(app);
        }
    }
}

void FakeWorkspace::setWebEngine(qint32 pid, bool webEngine)
{
    if (webEngine)
        m_webEngine.insert(pid);
    else
        m_webEngine.remove(pid);
}

} // namespace solvane

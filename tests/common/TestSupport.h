#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <type_traits>

namespace solvane::test {

// Runs the event loop until `done` holds or `timeoutMs` of real time passes.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs a task to completion on the event loop.
template<typename T>
T await(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

// The same for results that have no default value (Result<T, E>), which
// QCoro::waitFor cannot hold.
template<typename T>
    requires(!std::is_void_v<T> && !std::is_default_constructible_v<T>)
T await(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    auto keep = [](QCoro::Task<T> running, std::optional<T> *out) -> QCoro::Task<void> {
        out->emplace(co_await running);
    };
    QCoro::waitFor(keep(std::move(task), &result));
    return std::move(*result);
}

// Starts `task` and puts its result into `out` when it finishes. Keep the
// returned task alive for as long as the work should go on.
template<typename T>
QCoro::Task<void> storeResult(QCoro::Task<T> task, std::optional<T> &out)
{
    out = co_await std::move(task);
}

// Runs a task on the event loop for at most `timeoutMs` of real time and
// gives its result; a task still running then fails the test with an
// exception instead of hanging it.
template<typename T>
T awaitWithin(QCoro::Task<T> &&task, int timeoutMs = 10000)
{
    std::optional<T> out;
    auto holder = storeResult(std::move(task), out);
    waitUntil([&] { return out.has_value(); }, timeoutMs);
    return std::move(out).value();
}

} // namespace solvane::test

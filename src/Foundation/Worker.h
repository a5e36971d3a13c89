#pragma once

#include <QtConcurrent/QtConcurrent>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <type_traits>

namespace solvane {

// Runs a blocking call (X11 round trips, AT-SPI, keychain, files) on the
// global thread pool and awaits its result, so the event loop never blocks.
template<typename Fn>
auto runOnWorker(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>>
{
    using R = std::invoke_result_t<Fn>;
    if constexpr (std::is_void_v<R>) {
        co_await QtConcurrent::run(std::move(fn));
    } else {
        co_return co_await QtConcurrent::run(std::move(fn));
    }
}

} // namespace solvane

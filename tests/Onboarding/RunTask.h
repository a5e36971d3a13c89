#pragma once

#include "TestSupport.h"

#include <QCoro/QCoroTask>

namespace solvane::test {

// Runs a task without a result on the event loop; false when it is still
// running after `timeoutMs` of real time.
inline bool runWithin(QCoro::Task<void> &&task, int timeoutMs = 10000)
{
    bool done = false;
    auto holder = [](QCoro::Task<void> running, bool *finished) -> QCoro::Task<void> {
        co_await std::move(running);
        *finished = true;
    }(std::move(task), &done);
    return waitUntil([&] { return done; }, timeoutMs);
}

} // namespace solvane::test

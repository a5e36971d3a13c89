#pragma once

#include "Foundation/Waker.h"

#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

namespace solvane {

// Joins overlapping callers of one operation: the first caller runs it,
// callers that arrive while it runs wait for its result instead of running
// it again. For state of the main thread (not thread-safe).
template<typename R>
class SingleFlight
{
public:
    bool running() const { return m_current != nullptr; }

    template<typename Start>
    QCoro::Task<R> run(Start start)
    {
        if (m_current) {
            const std::shared_ptr<Flight> flight = m_current;
            const auto waker = std::make_shared<Waker>();
            flight->waiters.push_back(waker);
            WakerAwaiter awaiter(waker);
            co_await awaiter;
            R joined = *flight->result;
            co_return joined;
        }
        const auto flight = std::make_shared<Flight>();
        m_current = flight;
        QCoro::Task<R> task = start();
        R result = co_await std::move(task);
        flight->result = result;
        if (m_current == flight)
            m_current.reset();
        for (const auto &waiter : flight->waiters)
            waiter->fire(true);
        co_return result;
    }

private:
    struct Flight
    {
        std::optional<R> result;
        std::vector<std::shared_ptr<Waker>> waiters;
    };
    std::shared_ptr<Flight> m_current;
};

} // namespace solvane

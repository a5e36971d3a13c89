/*
 * A one-at-a-time gate for coroutines: enter marks it busy or queues a waker, and destroying or
 * assigning over a Pass calls leave, which wakes the oldest waiter or frees the gate.
 */
#include "Foundation/SerialGate.h"

#include "Foundation/Waker.h"

namespace solvane {

SerialGate::Pass &SerialGate::Pass::operator=(Pass &&other) noexcept
{
    if (this != &other) {
        // Assigning over a held pass releases its gate first, so no pass holds the gate twice.
        if (m_gate)
            m_gate->leave();
        m_gate = std::exchange(other.m_gate, nullptr);
    }
    return *this;
}

SerialGate::Pass::~Pass()
{
    if (m_gate)
        m_gate->leave();
}

QCoro::Task<SerialGate::Pass> SerialGate::enter()
{
    if (!m_busy) {
        m_busy = true;
        co_return Pass(this);
    }
    auto waker = std::make_shared<Waker>();
    m_waiters.push_back(waker);
    WakerAwaiter awaiter(waker);
    co_await awaiter;
    // leave() handed the gate over without marking it free.
    co_return Pass(this);
}

void SerialGate::leave()
{
    if (m_waiters.empty()) {
        m_busy = false;
        return;
    }
    auto next = m_waiters.front();
    m_waiters.pop_front();
    next->fire(true);
}

} // namespace solvane

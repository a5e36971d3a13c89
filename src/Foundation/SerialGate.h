#pragma once

#include <deque>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

class Waker;

// Lets one coroutine at a time through, in arrival order. Used on one thread.
class SerialGate
{
public:
    class Pass
    {
    public:
        Pass() = default;
        explicit Pass(SerialGate *gate) : m_gate(gate) {}
        Pass(Pass &&other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
        Pass &operator=(Pass &&other) noexcept;
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;
        ~Pass();

    private:
        SerialGate *m_gate = nullptr;
    };

    // Returns once every earlier holder has let go; the pass lets go when destroyed.
    QCoro::Task<Pass> enter();

    bool isBusy() const { return m_busy; }
    int waiting() const { return int(m_waiters.size()); }

private:
    void leave();

    bool m_busy = false;
    std::deque<std::shared_ptr<Waker>> m_waiters;
};

} // namespace solvane

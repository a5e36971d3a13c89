#pragma once

#include "Platform/KeyEvents/KeyboardHold.h"

#include <QStringList>
#include <functional>

namespace solvane {

// A keyboard hold that records what was asked of it, in order: "prepare",
// "take", "release", "handOver", "suspend", "resume". `refuse` makes every take fail
// (another program holds the keyboard); `onEvent` runs after each record.
class FakeKeyboardHold final : public KeyboardHold
{
public:
    void take() override
    {
        if (m_holding)
            return;
        m_failed = refuse;
        m_holding = !refuse;
        note(QStringLiteral("take"));
    }
    void prepare() override { note(QStringLiteral("prepare")); }
    void release() override
    {
        m_holding = false;
        note(QStringLiteral("release"));
    }
    void handOver(QWindow *window) override
    {
        const bool had = m_holding;
        m_holding = false;
        if (had)
            lastHandOverWindow = window;
        note(had ? QStringLiteral("handOver") : QStringLiteral("handOver(nothing held)"));
    }
    bool isHolding() const override { return m_holding; }
    bool failed() const override { return m_failed; }
    bool suspend() override
    {
        if (!m_holding)
            return false;
        m_suspended = true;
        note(QStringLiteral("suspend"));
        return true;
    }
    void resume() override
    {
        if (!m_suspended)
            return;
        m_suspended = false;
        note(QStringLiteral("resume"));
    }

    bool isSuspended() const { return m_suspended; }

    bool refuse = false;
    QStringList log;
    QWindow *lastHandOverWindow = nullptr;
    std::function<void(const QString &)> onEvent;

private:
    void note(const QString &what)
    {
        log << what;
        if (onEvent)
            onEvent(what);
    }

    bool m_holding = false;
    bool m_failed = false;
    bool m_suspended = false;
};

} // namespace solvane

#include "TextBridge/PasswordFieldFocus.h"

#include "Foundation/CancellationToken.h"
#include "Foundation/Deadline.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Workspace/Workspace.h"
#include "TextBridge/FocusedField.h"

namespace solvane {

struct PasswordFieldFocus::Shared
{
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Clock> clock;
    CancellationSource following;
    bool started = false;

    // The focus as followed: moves with each focus change, so a late read
    // of an element that lost the focus meanwhile is dropped.
    quint64 focusSerial = 0;
    bool focusIsPassword = false;
    std::optional<qint32> focusOwner;
    // The application in front, other than us.
    std::optional<qint32> front;
    quint64 frontSerial = 0;
};

namespace {

using Shared = PasswordFieldFocus::Shared;

QCoro::Task<void> readFocused(std::shared_ptr<Shared> s, AccessibleElement element, quint64 serial)
{
    auto accessibility = s->accessibility;
    const auto role = co_await accessibility->role(element, PasswordFieldFocus::readTimeout);
    if (s->focusSerial != serial || s->following.token().isCancelled())
        co_return;
    const bool password = role.ok() && role.value() == AccessibleRole::passwordText;
    std::optional<qint32> owner;
    if (password) {
        const auto pid = co_await accessibility->processId(element, PasswordFieldFocus::readTimeout);
        if (s->focusSerial != serial)
            co_return;
        if (pid.ok())
            owner = pid.value();
    }
    s->focusIsPassword = password;
    s->focusOwner = owner;
}

QCoro::Task<void> followFocus(std::shared_ptr<Shared> s)
{
    auto changes = s->accessibility->focusChanges();
    const CancellationToken token = s->following.token();
    for (;;) {
        std::optional<AccessibleElement> element = co_await changes.next(token);
        if (!element || token.isCancelled())
            co_return;
        // Not known to be a password field until its role is read.
        const quint64 serial = ++s->focusSerial;
        s->focusIsPassword = false;
        s->focusOwner.reset();
        readFocused(s, *element, serial);
    }
}

// The focus of an application that came to the front, read from it: its
// focus may have been set before we followed (we started after it), or
// been given back without a new report (the bus reports a change only).
QCoro::Task<void> readFocusOf(std::shared_ptr<Shared> s, qint32 pid, quint64 serial)
{
    auto accessibility = s->accessibility;
    const Deadline deadline(s->clock, PasswordFieldFocus::probeDeadline);
    const auto element = co_await FocusedField::focusOfFrontmost(accessibility, pid, deadline);
    if (!element || s->focusSerial != serial || s->following.token().isCancelled())
        co_return;
    co_await readFocused(s, *element, serial);
}

void frontIs(const std::shared_ptr<Shared> &s, qint32 pid)
{
    if (pid == s->workspace->ownProcessId())
        return;
    ++s->frontSerial;
    if (s->front == pid)
        return;
    s->front = pid;
    const quint64 serial = ++s->focusSerial;
    s->focusIsPassword = false;
    s->focusOwner.reset();
    readFocusOf(s, pid, serial);
}

QCoro::Task<void> followFront(std::shared_ptr<Shared> s)
{
    auto activations = s->workspace->activations();
    const CancellationToken token = s->following.token();
    const quint64 before = s->frontSerial;
    auto workspace = s->workspace;
    const auto front = co_await workspace->frontmostApplication();
    if (token.isCancelled())
        co_return;
    // An activation reported meanwhile is newer.
    if (front && s->frontSerial == before)
        frontIs(s, front->pid);
    for (;;) {
        std::optional<RunningApplication> application = co_await activations.next(token);
        if (!application || token.isCancelled())
            co_return;
        frontIs(s, application->pid);
    }
}

} // namespace

PasswordFieldFocus::PasswordFieldFocus(std::shared_ptr<Accessibility> accessibility, std::shared_ptr<Workspace> workspace,
                                       std::shared_ptr<Clock> clock)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->accessibility = std::move(accessibility);
    m_shared->workspace = std::move(workspace);
    m_shared->clock = std::move(clock);
    Q_ASSERT(m_shared->accessibility && m_shared->workspace && m_shared->clock);
}

PasswordFieldFocus::~PasswordFieldFocus()
{
    m_shared->following.cancel();
}

void PasswordFieldFocus::start()
{
    if (m_shared->started)
        return;
    m_shared->started = true;
    followFocus(m_shared);
    followFront(m_shared);
}

bool PasswordFieldFocus::isFocused() const
{
    const Shared &s = *m_shared;
    if (!s.focusIsPassword)
        return false;
    return !s.focusOwner || !s.front || *s.focusOwner == *s.front;
}

QCoro::Task<bool> PasswordFieldFocus::probe()
{
    auto s = m_shared;
    auto workspace = s->workspace;
    auto accessibility = s->accessibility;
    const Deadline deadline(s->clock, probeDeadline);
    const auto front = co_await workspace->frontmostApplication();
    if (!front || front->pid == workspace->ownProcessId())
        co_return false;
    const auto element = co_await FocusedField::focusOfFrontmost(accessibility, front->pid, deadline);
    if (!element || deadline.passed())
        co_return false;
    const auto role = co_await accessibility->role(*element, FocusedField::callBound(deadline));
    co_return role.ok() && role.value() == AccessibleRole::passwordText;
}

} // namespace solvane

/*
 * Runs one browser sign-in at a time as a coroutine that suspends on a waker. A shared Pending
 * record wakes it when a matching callback arrives through deliver(), when cancel() is called, or
 * when the time limit passes, whichever comes first. The record is held by authenticate(), the
 * timer coroutine and m_pending, so it outlives whichever of them lets go first.
 */
#include "Onboarding/LiveWebAuth.h"

#include "Foundation/Log.h"
#include "Foundation/Waker.h"


namespace solvane {

struct LiveWebAuth::Pending
{
    QString scheme;
    std::optional<Result<QUrl, WebAuthError>> outcome;
    std::shared_ptr<Waker> waker = std::make_shared<Waker>();
    CancellationSource timer;

    void finish(Result<QUrl, WebAuthError> result)
    {
        // Only the first result counts; for example, a timeout firing after a delivery is dropped.
        if (outcome)
            return;
        outcome = std::move(result);
        timer.cancel();
        waker->fire(true);
    }
};

LiveWebAuth::LiveWebAuth(std::shared_ptr<Clock> clock, std::function<bool(const QUrl &)> openUrl)
    : m_clock(std::move(clock))
    , m_openUrl(std::move(openUrl))
{
    Q_ASSERT(m_clock && m_openUrl);
}

LiveWebAuth::~LiveWebAuth()
{
    cancel();
}

QCoro::Task<Result<QUrl, WebAuthError>> LiveWebAuth::authenticate(QUrl url, QString callbackScheme)
{
    // A second call while one waits fails at once and leaves the first untouched.
    if (m_pending)
        co_return WebAuthError::busy;
    auto pending = std::make_shared<Pending>();
    // Both sides are lowercased, so a callback scheme of "MyApp" still matches a URL beginning
    // "myapp:".
    pending->scheme = callbackScheme.toLower();
    if (!m_openUrl(url)) {
        Log(QStringLiteral("signin")).notice("LiveWebAuth: the browser could not be opened");
        co_return WebAuthError::cannotOpenBrowser;
    }
    // Recorded only after the browser opened, so a failed open leaves nothing pending.
    m_pending = pending;

    // The time limit ends the wait; the timer task holds only the pending record.
    [](std::shared_ptr<Clock> clock, std::shared_ptr<Pending> record) -> QCoro::Task<void> {
        const bool elapsed = co_await clock->sleep(seconds(timeLimitSeconds), record->timer.token());
        if (elapsed)
            record->finish(WebAuthError::timedOut);
    }(m_clock, pending);

    auto waker = pending->waker;
    WakerAwaiter awaiter(waker);
    co_await awaiter;
    // cancel() and deliver() have already cleared m_pending; this clears it after a timeout, and
    // the comparison leaves a newer sign-in in place.
    if (m_pending == pending)
        m_pending.reset();
    co_return *pending->outcome;
}

void LiveWebAuth::cancel()
{
    if (auto pending = std::exchange(m_pending, nullptr))
        pending->finish(WebAuthError::cancelled);
}

bool LiveWebAuth::deliver(const QUrl &url)
{
    if (!m_pending || url.scheme().toLower() != m_pending->scheme)
        return false;
    auto pending = std::exchange(m_pending, nullptr);
    pending->finish(url);
    return true;
}

} // namespace solvane

#pragma once

// The timed stand-ins the in-process end-to-end tests put around the real
// parts, for the latency figures they print: a fixed access token, an HTTP
// client that notes when requests leave and replies arrive, and the desktop's
// modifier changes with the time each one came.

#include "AIClient/AccessTokenProvider.h"
#include "Platform/Http/HttpClient.h"
#include "Platform/KeyMonitor/X11GlobalKeyMonitor.h"
#include "Shortcuts/GlobalFlagsChangedSource.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace solvane::test {

using TimingClock = std::chrono::steady_clock;

inline double ms(TimingClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Keeps `value` among `into` for the suite's summary and, when
// SOLVANE_E2E_LATENCY_LOG names a file, appends "name value" to it so runs in
// separate processes can be summed up.
inline void noteLatency(const char *name, std::vector<double> &into, double value)
{
    into.push_back(value);
    const QString path = qEnvironmentVariable("SOLVANE_E2E_LATENCY_LOG");
    if (path.isEmpty())
        return;
    QFile log(path);
    if (log.open(QIODevice::Append | QIODevice::Text))
        log.write(QStringLiteral("%1 %2\n").arg(QString::fromLatin1(name)).arg(value, 0, 'f', 2).toUtf8());
}

// When things happened during one gesture; the test clears it at each trigger.
struct Timeline
{
    std::optional<TimingClock::time_point> lastFlags;     // the latest modifier change
    std::optional<TimingClock::time_point> trigger;       // the gesture was recognised
    std::optional<TimingClock::time_point> pillShown;
    std::optional<TimingClock::time_point> returnPressed;
    std::optional<TimingClock::time_point> requestSent;   // the first request since the trigger
    std::optional<TimingClock::time_point> lastEvent;     // the latest piece of a reply

    void startGesture(std::optional<TimingClock::time_point> at)
    {
        trigger = at;
        pillShown.reset();
        returnPressed.reset();
        requestSent.reset();
        lastEvent.reset();
    }
};

class FixedTokenProvider final : public AccessTokenProvider
{
public:
    explicit FixedTokenProvider(QString token) : m_token(std::move(token)) {}
    QCoro::Task<AccessTokenResult> accessToken(bool) override { co_return AccessTokenResult(m_token); }

private:
    QString m_token;
};

class TimedResponse final : public HttpResponse
{
public:
    TimedResponse(std::unique_ptr<HttpResponse> inner, std::shared_ptr<Timeline> timeline)
        : m_inner(std::move(inner)), m_timeline(std::move(timeline))
    {
    }
    int status() const override { return m_inner->status(); }
    QByteArray header(const QByteArray &name) const override { return m_inner->header(name); }
    QCoro::Task<QByteArray> read() override
    {
        QByteArray bytes = co_await m_inner->read();
        if (!bytes.isEmpty())
            m_timeline->lastEvent = TimingClock::now();
        co_return bytes;
    }
    std::optional<HttpError> error() const override { return m_inner->error(); }
    void abort() override { m_inner->abort(); }

private:
    std::unique_ptr<HttpResponse> m_inner;
    std::shared_ptr<Timeline> m_timeline;
};

class TimedHttpClient final : public HttpClient
{
public:
    TimedHttpClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<Timeline> timeline)
        : m_inner(std::move(inner)), m_timeline(std::move(timeline))
    {
    }
    QCoro::Task<Result<std::unique_ptr<HttpResponse>, HttpError>> open(HttpRequest request,
                                                                       CancellationToken token = {}) override
    {
        if (!m_timeline->requestSent)
            m_timeline->requestSent = TimingClock::now();
        auto opened = co_await m_inner->open(std::move(request), token);
        if (!opened.ok())
            co_return opened;
        std::unique_ptr<HttpResponse> timed = std::make_unique<TimedResponse>(std::move(opened).value(), m_timeline);
        co_return Result<std::unique_ptr<HttpResponse>, HttpError>(std::move(timed));
    }

private:
    std::shared_ptr<HttpClient> m_inner;
    std::shared_ptr<Timeline> m_timeline;
};

// The desktop's modifier changes, timed.
class TimedFlagsSource final : public FlagsChangedEventSource
{
public:
    explicit TimedFlagsSource(std::shared_ptr<Timeline> timeline)
        : m_inner(std::make_unique<X11GlobalKeyMonitor>()), m_timeline(std::move(timeline))
    {
    }
    void startMonitoring(Flags flags, KeyDown keyDown) override
    {
        m_inner.startMonitoring(
            [this, flags](ModifierFlags value, double timestamp) {
                m_timeline->lastFlags = TimingClock::now();
                flags(value, timestamp);
            },
            std::move(keyDown));
    }
    void stopMonitoring() override { m_inner.stopMonitoring(); }
    bool isMonitoring() const { return m_inner.isMonitoring(); }

private:
    GlobalFlagsChangedSource m_inner;
    std::shared_ptr<Timeline> m_timeline;
};

} // namespace solvane::test

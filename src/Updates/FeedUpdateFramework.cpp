/*
 * Checks a signed update feed. check() fetches the feed and then its signature under one deadline,
 * judges both with evaluateUpdateFeed, and stores the highest serial seen in user defaults.
 * attach() starts a schedule that repeats check() every 24 hours, or every hour after a failure,
 * until m_stop is cancelled or the framework is gone. checkForUpdates() runs one on-demand check
 * at a time and hands its outcome to the presenter. Both paths tell the controller when a newer
 * version is found, but only the on-demand path presents the outcome.
 */
#include "Updates/FeedUpdateFramework.h"

#include "Updates/UpdateFeed.h"
#include "Foundation/Log.h"
#include "Foundation/UserDefaults.h"
#include "Platform/Http/HttpClient.h"

namespace solvane {
namespace {

// A function-local static, so the log is built on first use and shared by every call.
const Log &log()
{
    static const Log instance(QStringLiteral("updates"));
    return instance;
}

// Reads at most `limit` bytes of body; a longer body is a failure and its
// load is stopped.
QCoro::Task<Result<QByteArray, QString>> fetch(std::shared_ptr<HttpClient> http, QUrl url, qsizetype limit,
                                               CancellationToken token)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    // A longer declared body is refused before it is read.
    request.maxResponseBytes = limit;
    // Named locals around every co_await: GCC 12 can destroy a temporary
    // awaited inside a larger expression twice.
    auto opening = http->open(std::move(request), token);
    auto opened = co_await std::move(opening);
    if (!opened)
        co_return QStringLiteral("request failed (%1)").arg(httpErrorCodeName(opened.error().code));
    std::unique_ptr<HttpResponse> response = std::move(opened).value();
    if (response->status() != 200)
        co_return QStringLiteral("status %1").arg(response->status());
    // The size is checked after each append: with a limit of 100, the chunk that brings the body
    // to 101 bytes aborts the load.
    QByteArray body;
    for (;;) {
        auto reading = response->read();
        QByteArray chunk = co_await std::move(reading);
        if (chunk.isEmpty())
            break;
        body.append(chunk);
        if (body.size() > limit) {
            response->abort();
            co_return QStringLiteral("larger than %1 bytes").arg(limit);
        }
    }
    // An empty chunk ends the loop, but an error reported afterwards still fails the fetch rather
    // than returning a short body.
    if (const auto error = response->error())
        co_return QStringLiteral("body failed (%1)").arg(httpErrorCodeName(error->code));
    co_return body;
}

// Cancels `operation` once `duration` has passed, unless it was cancelled first.
QCoro::Task<> cancelAfter(std::shared_ptr<Clock> clock, Duration duration, CancellationSource operation,
                          std::shared_ptr<bool> fired)
{
    const CancellationToken token = operation.token();
    // The sleep ends early, without setting `fired`, when check() cancels the operation on
    // finishing; `fired` is set only when the deadline truly ran out.
    const bool elapsed = co_await clock->sleep(duration, token);
    if (elapsed) {
        *fired = true;
        operation.cancel();
    }
}

} // namespace

FeedUpdateFramework::FeedUpdateFramework(UpdateFeedConfig config, QString currentVersion, Dependencies dependencies)
    : m_config(std::move(config))
    , m_currentVersion(std::move(currentVersion))
    , m_deps(std::move(dependencies))
{
    // The clock drives the schedule and the deadline, and the wall clock gives the time that feed
    // expiry is judged against.
    Q_ASSERT(m_deps.clock && m_deps.wallClock);
}

FeedUpdateFramework::~FeedUpdateFramework()
{
    // This ends the schedule's sleep, and through check()'s registration it also cancels any
    // request still in flight.
    m_stop.cancel();
}

void FeedUpdateFramework::attach(UpdaterController *controller)
{
    m_controller = controller;
    // The schedule starts at most once, so a later attach only replaces the controller; without a
    // configured feed no timer is started at all.
    if (m_scheduled || !m_config.isConfigured())
        return;
    m_scheduled = true;
    // The schedule holds only a weak pointer, so it does not keep the framework alive. Its task is
    // started here and never awaited.
    runSchedule(weak_from_this(), m_deps.clock, m_stop.token(), m_config.firstCheckDelay);
}

QCoro::Task<> FeedUpdateFramework::runSchedule(std::weak_ptr<FeedUpdateFramework> weak, std::shared_ptr<Clock> clock,
                                               CancellationToken stop, Duration firstDelay)
{
    Duration wait = firstDelay;
    for (;;) {
        const bool slept = co_await clock->sleep(wait, stop);
        // A false result means m_stop was cancelled during the wait.
        if (!slept)
            co_return;
        auto self = weak.lock();
        if (!self)
            co_return;
        auto checking = self->check();
        const UpdateCheckOutcome outcome = co_await std::move(checking);
        // A check cut short by stopping reports nothing and schedules nothing.
        if (stop.isCancelled())
            co_return;
        if (outcome.kind == UpdateCheckOutcome::Kind::newer && self->m_controller)
            self->m_controller->onWillShowUpdate(UpdaterController::UpdateStage::notDownloaded);
        wait = outcome.kind == UpdateCheckOutcome::Kind::failed ? retryInterval : checkInterval;
    }
}

void FeedUpdateFramework::checkForUpdates()
{
    if (!m_config.isConfigured()) {
        UpdateCheckOutcome outcome;
        outcome.kind = UpdateCheckOutcome::Kind::notConfigured;
        outcome.currentVersion = m_currentVersion;
        present(outcome);
        return;
    }
    // A request made while a check is running is dropped, not queued, and shows no outcome.
    if (m_onDemandRunning)
        return;
    checkOnDemand();
}

QCoro::Task<> FeedUpdateFramework::checkOnDemand()
{
    // Holding a strong reference keeps the framework alive across the await, since nobody awaits
    // this task.
    auto self = shared_from_this();
    m_onDemandRunning = true;
    auto checking = check();
    const UpdateCheckOutcome outcome = co_await std::move(checking);
    m_onDemandRunning = false;
    if (m_stop.isCancelled())
        co_return;
    if (outcome.kind == UpdateCheckOutcome::Kind::newer && m_controller)
        m_controller->onWillShowUpdate(UpdaterController::UpdateStage::notDownloaded);
    present(outcome);
}

void FeedUpdateFramework::present(const UpdateCheckOutcome &outcome)
{
    if (!m_deps.presenter)
        return;
    // With a QPointer, the window's closed callback does nothing if the controller was destroyed
    // first.
    QPointer<UpdaterController> controller = m_controller;
    m_deps.presenter->present(outcome, [controller] {
        if (controller)
            controller->onDidFinishUpdateSession();
    });
}

QCoro::Task<UpdateCheckOutcome> FeedUpdateFramework::check()
{
    auto self = shared_from_this();
    UpdateCheckOutcome outcome;
    outcome.currentVersion = m_currentVersion;
    if (!m_config.isConfigured()) {
        outcome.kind = UpdateCheckOutcome::Kind::notConfigured;
        co_return outcome;
    }

    // One deadline for both requests; stopping the framework ends them too.
    CancellationSource operation;
    auto stopRegistration = m_stop.token().onCancel([operation]() mutable { operation.cancel(); });
    // Shared with cancelAfter, so fail() can log a timeout instead of the cancellation error the
    // fetch returned.
    auto timedOut = std::make_shared<bool>(false);
    cancelAfter(m_deps.clock, checkDeadline, operation, timedOut);

    // Captures `outcome` by reference, so the failed outcome still carries currentVersion.
    auto fail = [&](const QString &reason) {
        log().error("Updates: check failed: {}", *timedOut ? QStringLiteral("no answer within 30 s") : reason);
        outcome.kind = UpdateCheckOutcome::Kind::failed;
        return outcome;
    };

    if (!m_config.acceptsUrl(m_config.feedUrl)) {
        operation.cancel();
        co_return fail(QStringLiteral("feed URL not allowed"));
    }
    const CancellationToken token = operation.token();
    const std::shared_ptr<HttpClient> http = m_deps.http;
    const QUrl feedUrl = m_config.feedUrl;
    const QUrl signatureUrl = m_config.signatureUrl();
    auto feedFetch = fetch(http, feedUrl, UpdateFeed::maxFeedBytes, token);
    auto feed = co_await std::move(feedFetch);
    if (!feed) {
        operation.cancel();
        co_return fail(QStringLiteral("feed: ") + feed.error());
    }
    auto signatureFetch = fetch(http, signatureUrl, UpdateFeed::maxSignatureBytes, token);
    auto signature = co_await std::move(signatureFetch);
    // Cancelling once both fetches are done also ends the deadline timer, so no timeout can be
    // recorded after this point.
    operation.cancel();
    if (!signature)
        co_return fail(QStringLiteral("signature: ") + signature.error());

    FeedAcceptance acceptance;
    acceptance.publicKey = m_config.publicKey;
    acceptance.currentVersion = m_currentVersion;
    acceptance.now = m_deps.wallClock->now();
    // Without stored defaults, the last serial counts as 0.
    acceptance.lastSerial = m_deps.defaults ? m_deps.defaults->integer(lastSerialKey(), 0) : 0;
    const FeedVerdict verdict = evaluateUpdateFeed(feed.value(), signature.value(), acceptance);
    if (verdict.kind == FeedVerdict::Kind::refused)
        co_return fail(QStringLiteral("feed refused: ") + verdict.reason);

    // The serial is stored only when it grows, whether the verdict is newer or up to date: with 7
    // stored and a feed serial of 9, 9 is written. A refused feed never reaches this step.
    if (m_deps.defaults && verdict.feed.serial > acceptance.lastSerial)
        m_deps.defaults->setInteger(lastSerialKey(), verdict.feed.serial);
    if (verdict.kind == FeedVerdict::Kind::newer) {
        outcome.kind = UpdateCheckOutcome::Kind::newer;
        outcome.version = verdict.feed.version;
        outcome.notes = verdict.feed.notes;
        outcome.downloadPage = verdict.feed.downloadPage;
        log().info("Updates: version {} is available", verdict.feed.version);
    } else {
        outcome.kind = UpdateCheckOutcome::Kind::upToDate;
        log().info("Updates: up to date");
    }
    co_return outcome;
}

} // namespace solvane

/*
 * Keeps the billing state that the plan pane and the upgrade modal read, and emits changed() after
 * each change. Snapshots come from reload(), whose results are numbered so that a late, older one
 * is dropped; notifications, app activation and the upgrade poll all lead back to reload(). After
 * a checkout opens, UpgradeFlow moves from idle to awaitingCheckout. From there it goes to
 * succeeded when a reload shows Pro, or back to idle on a cancel or when the poll gives up;
 * succeeded returns to idle after successAckDelay. Every coroutine copies m_alive and stops when
 * it resumes after the destructor has cleared it.
 */
#include "Settings/BillingPaneViewModel.h"

#include "Account/AccountConfig.h"
#include "Billing/BillingNotifications.h"
#include "Billing/BillingService.h"
#include "Settings/ApplicationActivation.h"
#include "Settings/SettingsDeepLink.h"
#include "Settings/UrlOpener.h"

#include <unicode/ucurr.h>
#include <unicode/unum.h>

namespace solvane {

BillingPaneViewModel::BillingPaneViewModel(Dependencies dependencies, std::optional<BillingSnapshot> initialSnapshot,
                                           Duration pollInterval, int maxPollAttempts, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_pollInterval(pollInterval)
    , m_maxPollAttempts(qMax(0, maxPollAttempts))
{
    // A given snapshot counts as loaded but leaves m_lastLoadedAt unset, so isFresh() is false and
    // refreshOnAppear() still reloads.
    if (initialSnapshot) {
        m_snapshot = std::move(initialSnapshot);
        m_phase = Phase::loaded;
        m_hasLoaded = true;
    }

    // The observers hold the model through `alive`: they go with it, and a
    // notification delivered while it is being destroyed does nothing.
    const std::weak_ptr<bool> alive = m_alive;
    // Only a weak pointer is captured, so the observers do not keep the flag alive.
    auto guarded = [alive, this](void (BillingPaneViewModel::*handler)()) {
        return [alive, this, handler](const Notification &) {
            if (const auto live = alive.lock(); live && *live)
                (this->*handler)();
        };
    };
    if (m_deps.center) {
        m_observers.push_back(m_deps.center->addObserver(BillingNotifications::usageDidChange, guarded(&BillingPaneViewModel::scheduleUsageRefresh)));
        m_observers.push_back(m_deps.center->addObserver(BillingNotifications::checkoutReturned,
                                                         guarded(&BillingPaneViewModel::checkoutReturned)));
        m_observers.push_back(m_deps.center->addObserver(BillingNotifications::checkoutCancelled,
                                                         guarded(&BillingPaneViewModel::checkoutCancelled)));
    }
    if (m_deps.activation)
        connect(m_deps.activation, &ApplicationActivation::becameActive, this,
                &BillingPaneViewModel::appDidBecomeActive);

    // A checkout came back while no window was open: follow it from here.
    if (m_deps.deepLink && m_deps.deepLink->checkoutPending()) {
        // Set directly rather than through setUpgradeFlow, so the constructor emits no changed().
        m_upgradeFlow = UpgradeFlow::awaitingCheckout;
        startPollingForUpgrade();
    }
}

BillingPaneViewModel::~BillingPaneViewModel()
{
    *m_alive = false;
    m_observers.clear();
    for (auto *task : {&m_pollTask, &m_usageRefreshTask, &m_successAckTask})
        if (*task)
            (*task)->cancel();
}

bool BillingPaneViewModel::isPro() const
{
    return m_snapshot && m_snapshot->plan == PlanID::pro;
}

QString BillingPaneViewModel::usageLine() const
{
    if (!m_snapshot)
        return QStringLiteral(" ");
    // A paid Pro subscription is sold as unlimited: a backend may still
    // report a fair-use cap for it, which is no quota the user should see
    // counted down. A cancelled one is back on the free quota, which counts.
    if (!m_snapshot->wordLimit || (isPro() && isEntitled(m_snapshot->status)))
        return QStringLiteral("Unlimited words this week.");
    const qint64 limit = *m_snapshot->wordLimit;
    // Clamped at zero: a limit of 10000 with 12500 used reads "0 of 10000 words remaining this
    // week."
    const qint64 remaining = qMax<qint64>(0, limit - m_snapshot->wordsUsed);
    return QStringLiteral("%1 of %2 words remaining this week.").arg(remaining).arg(limit);
}

void BillingPaneViewModel::clearCheckoutNotice()
{
    if (!m_checkoutNotice)
        return;
    m_checkoutNotice.reset();
    emit changed();
}

bool BillingPaneViewModel::isFresh() const
{
    // The age must be strictly under staleAfter: loaded at t, the snapshot is fresh at t+4s and
    // stale at t+5s. With no clock, nothing is fresh.
    return m_lastLoadedAt && m_deps.clock && m_deps.clock->now() - *m_lastLoadedAt < staleAfter;
}

QCoro::Task<void> BillingPaneViewModel::refreshOnAppear()
{
    if (m_hasLoaded && isFresh())
        co_return;
    co_await reload();
}

QCoro::Task<void> BillingPaneViewModel::reload()
{
    const std::shared_ptr<bool> alive = m_alive;
    // Tickets order the results: if reloads 1 and 2 start and 2 succeeds first, m_newestApplied
    // becomes 2 and the result of reload 1 is dropped.
    const quint64 ticket = ++m_reloadsStarted;
    // The loading phase is shown only when there is no snapshot; a reload over existing data keeps
    // that data on screen.
    if (!m_snapshot && m_phase != Phase::loading) {
        m_phase = Phase::loading;
        emit changed();
    }
    const auto billing = m_deps.billing;
    // With no billing service the reload ends here, before it is counted as running.
    if (!billing)
        co_return;
    ++m_reloadsRunning;
    const auto result = co_await billing->snapshot();
    // The flag is checked before anything else after the await, so the counters of a destroyed
    // model are never touched.
    if (!*alive)
        co_return;
    --m_reloadsRunning;
    if (m_deps.clock)
        m_lastReloadEndedAt = m_deps.clock->now();
    // Set on failure too, so usage notifications and activation start working even after a failed
    // first load.
    m_hasLoaded = true;
    if (result.ok()) {
        // A reload that started before one already applied has older news.
        if (ticket < m_newestApplied)
            co_return;
        m_newestApplied = ticket;
        m_snapshot = result.value();
        m_phase = Phase::loaded;
        if (m_deps.clock)
            m_lastLoadedAt = m_deps.clock->now();
        emit changed();
        resolveUpgradeFlowAfterReload();
        co_return;
    }
    // A failure while a snapshot is in hand keeps showing it; only when there is none does the
    // phase become failed.
    if (!m_snapshot && m_phase != Phase::failed) {
        m_phase = Phase::failed;
        emit changed();
    }
}

void BillingPaneViewModel::startReload()
{
    // Not kept: it runs to its end and stops quietly if the model goes.
    reload();
}

void BillingPaneViewModel::resolveUpgradeFlowAfterReload()
{
    if (m_upgradeFlow != UpgradeFlow::awaitingCheckout || !isPro())
        return;
    if (m_pollTask)
        m_pollTask->cancel();
    clearPendingMark();
    setUpgradeFlow(UpgradeFlow::succeeded);
    scheduleSuccessAutoAck();
}

void BillingPaneViewModel::setUpgradeFlow(UpgradeFlow flow)
{
    if (m_upgradeFlow == flow)
        return;
    m_upgradeFlow = flow;
    // The address belongs to the running wait and goes when the wait ends or succeeds.
    if (flow != UpgradeFlow::awaitingCheckout)
        m_checkoutAddress.reset();
    emit changed();
}

void BillingPaneViewModel::clearPendingMark()
{
    if (m_deps.deepLink)
        m_deps.deepLink->setCheckoutPending(false);
}

void BillingPaneViewModel::scheduleUsageRefresh()
{
    // Each notification replaces the previous timer, so three usage changes within a second give
    // one reload, a second after the last.
    if (!m_hasLoaded)
        return;
    if (m_usageRefreshTask)
        m_usageRefreshTask->cancel();
    m_usageRefreshTask = std::make_unique<CancellationSource>();
    refreshUsageLater(m_usageRefreshTask->token());
}

QCoro::Task<void> BillingPaneViewModel::refreshUsageLater(CancellationToken token)
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto clock = m_deps.clock;
    if (!clock)
        co_return;
    co_await clock->sleep(usageRefreshDelay, token);
    // The token is checked after the sleep, because a replaced timer must not reload.
    if (!*alive || token.isCancelled())
        co_return;
    co_await reload();
}

void BillingPaneViewModel::appDidBecomeActive()
{
    if (!m_hasLoaded)
        return;
    // While a checkout is awaited, every activation reloads; otherwise only a stale snapshot does.
    if (m_upgradeFlow != UpgradeFlow::awaitingCheckout && isFresh())
        return;
    startReload();
}

bool BillingPaneViewModel::reloadedLately() const
{
    if (m_reloadsRunning > 0)
        return true;
    return m_lastReloadEndedAt && m_deps.clock
           && m_deps.clock->now() - *m_lastReloadEndedAt < returnLinkReloadSpacing;
}

void BillingPaneViewModel::checkoutReturned()
{
    // A repeated return link while the wait runs does not restart it: the
    // poll already under way keeps its count. The link reloads at once only
    // when nothing was asked of the backend lately; otherwise the reload
    // under way, or the poll's next one, brings the news.
    if (m_upgradeFlow == UpgradeFlow::idle && !isPro()) {
        // A model that is already Pro, or in any flow other than idle, skips straight to the
        // reload check below.
        setUpgradeFlow(UpgradeFlow::awaitingCheckout);
        startPollingForUpgrade();
    }
    if (!reloadedLately())
        startReload();
}

void BillingPaneViewModel::checkoutCancelled()
{
    if (m_upgradeFlow != UpgradeFlow::awaitingCheckout)
        return;
    if (m_pollTask)
        m_pollTask->cancel();
    clearPendingMark();
    setUpgradeFlow(UpgradeFlow::idle);
}

void BillingPaneViewModel::startPollingForUpgrade()
{
    if (m_pollTask)
        m_pollTask->cancel();
    m_pollTask = std::make_unique<CancellationSource>();
    // With the defaults, 150 attempts 4 seconds apart wait about ten minutes.
    poll(m_pollTask->token(), m_pollInterval, m_maxPollAttempts);
}

QCoro::Task<void> BillingPaneViewModel::poll(CancellationToken token, Duration interval, int attempts)
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto clock = m_deps.clock;
    // Without a clock the loop runs no times and the wait is given up at once.
    for (int attempt = 0; attempt < attempts && clock; ++attempt) {
        co_await clock->sleep(interval, token);
        if (!*alive || token.isCancelled())
            co_return;
        // The flow may have moved on during the sleep, through a success seen by another reload or
        // through a cancel.
        if (m_upgradeFlow != UpgradeFlow::awaitingCheckout)
            co_return;
        // This reload may itself reach resolveUpgradeFlowAfterReload, which cancels this very
        // token; the check below then ends the loop.
        co_await reload();
        if (!*alive || token.isCancelled())
            co_return;
    }
    if (!*alive || token.isCancelled())
        co_return;
    if (m_upgradeFlow == UpgradeFlow::awaitingCheckout) {
        // Gave up: the next window does not take the wait up again.
        clearPendingMark();
        setUpgradeFlow(UpgradeFlow::idle);
    }
}

void BillingPaneViewModel::scheduleSuccessAutoAck()
{
    // A new success restarts the acknowledgement timer rather than adding a second one.
    if (m_successAckTask)
        m_successAckTask->cancel();
    m_successAckTask = std::make_unique<CancellationSource>();
    acknowledgeLater(m_successAckTask->token());
}

QCoro::Task<void> BillingPaneViewModel::acknowledgeLater(CancellationToken token)
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto clock = m_deps.clock;
    if (!clock)
        co_return;
    co_await clock->sleep(successAckDelay, token);
    if (!*alive || token.isCancelled())
        co_return;
    acknowledgeUpgrade();
}

void BillingPaneViewModel::acknowledgeUpgrade()
{
    if (m_upgradeFlow != UpgradeFlow::succeeded)
        return;
    if (m_successAckTask)
        m_successAckTask->cancel();
    setUpgradeFlow(UpgradeFlow::idle);
}

QCoro::Task<void> BillingPaneViewModel::loadPricingIfNeeded()
{
    // The in-flight flag blocks a second fetch while one runs. m_pricingLoaded is set only on
    // success, so a failed fetch is tried again on the next call.
    if (m_pricingLoaded || m_pricingInFlight || !m_deps.billing)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_pricingInFlight = true;
    const auto billing = m_deps.billing;
    const auto result = co_await billing->proPricing();
    if (!*alive)
        co_return;
    m_pricingInFlight = false;
    if (!result.ok())
        co_return;
    const PlanPricing &pricing = result.value();
    // The price text changes only when the amount, the interval and the formatting are all present
    // and succeed: 1500, "usd" and "month" give "$15 per month".
    if (pricing.amountCents && pricing.interval) {
        if (const auto price = formatPrice(*pricing.amountCents, pricing.currency))
            m_proPriceText = *price + QStringLiteral(" per ") + intervalWord(*pricing.interval);
    }
    if (pricing.proName && !pricing.proName->isEmpty())
        m_proNameText = *pricing.proName;
    m_pricingLoaded = true;
    emit changed();
}

QCoro::Task<std::optional<QUrl>> BillingPaneViewModel::open(Page page)
{
    const std::shared_ptr<bool> alive = m_alive;
    m_checkoutNotice.reset();
    // Busy blocks a second checkout or portal request until this one returns.
    m_isBusy = true;
    emit changed();
    const auto opener = m_deps.urlOpener;
    const auto billing = m_deps.billing;
    std::optional<Result<QUrl, BillingError>> answer;
    if (page == Page::checkout)
        answer.emplace(co_await billing->startProCheckout());
    else
        answer.emplace(co_await billing->openBillingPortal());
    const Result<QUrl, BillingError> &result = *answer;
    if (!*alive)
        co_return std::nullopt;
    m_isBusy = false;
    if (!result.ok()) {
        m_checkoutNotice = noticeFor(result.error());
        emit changed();
        co_return std::nullopt;
    }
    // The address comes from outside: only a web page goes to the browser,
    // and a browser that did not start is a failure like any other.
    if (!isOpenablePage(result.value()) || !opener || !opener->open(result.value())) {
        m_checkoutNotice = openFailedNotice();
        emit changed();
        co_return std::nullopt;
    }
    emit changed();
    co_return result.value();
}

QCoro::Task<void> BillingPaneViewModel::startCheckout()
{
    if (m_isBusy || !m_deps.billing)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<QUrl> opened = co_await open(Page::checkout);
    if (!*alive || !opened)
        co_return;
    // The address is stored after setUpgradeFlow, which clears it on other transitions. The extra
    // changed() reports it, since setUpgradeFlow emits nothing when the flow was already
    // awaitingCheckout.
    setUpgradeFlow(UpgradeFlow::awaitingCheckout);
    m_checkoutAddress = opened;
    emit changed();
    startPollingForUpgrade();
}

QCoro::Task<void> BillingPaneViewModel::openPortal()
{
    if (m_isBusy || !m_deps.billing)
        co_return;
    co_await open(Page::portal);
}

QString BillingPaneViewModel::intervalWord(const QString &interval)
{
    return interval;
}

QString BillingPaneViewModel::noticeFor(const BillingError &error)
{
    switch (error.kind()) {
    case BillingError::Kind::notAvailableYet:
        return QStringLiteral("Online billing is coming soon.");
    case BillingError::Kind::offline:
        return QStringLiteral("You appear to be offline.");
    case BillingError::Kind::http:
        // Only HTTP 409 has its own sentence; every other error falls through to the generic
        // notice.
        if (error.status() == 409)
            return QStringLiteral("You don't have a subscription to manage yet.");
        break;
    default:
        break;
    }
    return openFailedNotice();
}

bool BillingPaneViewModel::isOpenablePage(const QUrl &url)
{
    // Relative or invalid addresses are refused before the transport check.
    return url.isValid() && !url.isRelative() && AccountConfig::transportAllowed(url);
}

std::optional<QString> BillingPaneViewModel::formatPrice(qint64 minorUnits, const QString &currency)
{
    // The code is upper-cased and must be three ASCII letters: "usd" passes as USD, and "US1" is
    // refused.
    const QString code = currency.toUpper();
    if (code.size() != 3)
        return std::nullopt;
    for (const QChar c : code)
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            return std::nullopt;
    const std::u16string isoCode = code.toStdU16String();
    UErrorCode status = U_ZERO_ERROR;
    // ICU's default fraction digits for the currency, such as 2 for USD and 0 for JPY; the 0 to 4
    // range caps scale at 10000.
    const int32_t digits = ucurr_getDefaultFractionDigits(isoCode.c_str(), &status);
    if (U_FAILURE(status) || digits < 0 || digits > 4)
        return std::nullopt;
    qint64 scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    // Whole amounts drop their decimals: 1500 cents shows as "$15" and 1999 as "$19.99".
    const bool whole = minorUnits % scale == 0;

    UNumberFormat *format = unum_open(UNUM_CURRENCY, nullptr, 0, "en_US", nullptr, &status);
    if (U_FAILURE(status) || !format)
        return std::nullopt;
    std::optional<QString> text;
    unum_setTextAttribute(format, UNUM_CURRENCY_CODE, isoCode.c_str(), 3, &status);
    const int shown = whole ? 0 : digits;
    unum_setAttribute(format, UNUM_MIN_FRACTION_DIGITS, shown);
    unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, shown);
    // The decimal text of the amount keeps every digit, where a double
    // would round large amounts.
    QString decimal = QString::number(minorUnits < 0 ? -minorUnits : minorUnits);
    if (digits > 0) {
        // Padding makes room for the point: 5 with two digits becomes "005", then "0.05", and
        // -1999 becomes "-19.99".
        decimal = decimal.rightJustified(digits + 1, QLatin1Char('0'));
        decimal.insert(decimal.size() - digits, QLatin1Char('.'));
    }
    if (minorUnits < 0)
        decimal.prepend(QLatin1Char('-'));
    const QByteArray number = decimal.toLatin1();
    UChar buffer[128];
    const int32_t length = unum_formatDecimal(format, number.constData(), number.size(), buffer, 128, nullptr, &status);
    // A length of 128 or more means the text did not fit the buffer, so no text is returned.
    if (U_SUCCESS(status) && length > 0 && length < 128)
        text = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
    unum_close(format);
    return text;
}

} // namespace solvane

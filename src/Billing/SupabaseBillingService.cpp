/*
 * Implements the billing service over an HTTP backend: snapshot reads the user's subscription row
 * from a REST table, then the quota from a remote procedure, while checkout, portal and pricing
 * each post to a function. Every request goes through authorised, which gets an access token,
 * sends, and on a 401 refreshes the token once and sends again; send builds the address, applies
 * the transport rule and caps the reply size. Replies are parsed as JSON, and Members checks each
 * row's members, so any wrong shape ends as a decoding error.
 */
#include "Billing/SupabaseBillingService.h"

#include "Account/AccountConfig.h"
#include "Account/AccountProviders.h"
#include "Billing/BillingDate.h"
#include "Platform/Http/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <limits>
#include <mutex>
#include <set>

namespace solvane {

namespace {

// Billing replies are a few hundred bytes; anything far larger is not one.
constexpr qsizetype kReplyLimit = 256 * 1024;

const Log &log()
{
    static const Log instance(QStringLiteral("billing"));
    return instance;
}

// Only a missing or lost connection counts as offline; every other client failure is a network
// error.
BillingError transportError(const HttpError &error)
{
    switch (error.code) {
    case HttpError::Code::notConnectedToInternet:
    case HttpError::Code::networkConnectionLost:
        return BillingError::offline();
    default:
        return BillingError::network();
    }
}

// Gives the top-level array or object; malformed text or any other document gives nothing.
std::optional<QJsonValue> parseJson(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isArray())
        return QJsonValue(document.array());
    if (document.isObject())
        return QJsonValue(document.object());
    return std::nullopt;
}

// A JSON number that is a whole 64-bit integer.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger returns its default when the number is not exactly a qint64, so two different
    // defaults expose it: 42.0 gives 42 twice, while 2.5 gives the minimum and then the maximum,
    // which differ.
    const qint64 low = value.toInteger(std::numeric_limits<qint64>::min());
    const qint64 high = value.toInteger(std::numeric_limits<qint64>::max());
    if (low != high)
        return std::nullopt;
    return low;
}

// Member states of a decoded reply row: a required member must be there with
// the right type; an optional one may be missing or null, but not of
// another type.
struct Members
{
    // A reference to the caller's object, so a Members must not outlive it; each one here is a
    // local next to its object.
    const QJsonObject &object;
    // Set by any failed check and never cleared, so a caller reads every member and then tests
    // once.
    bool failed = false;

    QString requiredString(const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            failed = true;
        // On failure this is an empty string that only fills the slot until the caller tests
        // failed.
        return value.toString();
    }
    std::optional<QString> optionalString(const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        // A missing or null member is simply absent and does not fail the row.
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            failed = true;
            return std::nullopt;
        }
        return value.toString();
    }
    qint64 requiredInteger(const char *key)
    {
        const auto number = wholeNumber(object.value(QLatin1String(key)));
        if (!number)
            failed = true;
        return number.value_or(0);
    }
    std::optional<qint64> optionalInteger(const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        const auto number = wholeNumber(value);
        if (!number)
            failed = true;
        return number;
    }
    // Checks the type only; the value itself is never returned.
    void requiredBool(const char *key)
    {
        if (!object.value(QLatin1String(key)).isBool())
            failed = true;
    }
};

// A text that does not parse gives nothing as well: a bad date does not fail decoding.
std::optional<QDateTime> optionalDate(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return parseBillingDate(*text);
}

} // namespace

// Only stores its dependencies; nothing is contacted until a call.
SupabaseBillingService::SupabaseBillingService(std::shared_ptr<HttpClient> http, QUrl baseURL, QString anonKey,
                                               std::shared_ptr<AccountTokenProvider> tokenProvider,
                                               std::shared_ptr<AccountUserIDProvider> userIDProvider)
    : m_http(std::move(http))
    , m_baseURL(std::move(baseURL))
    , m_anonKey(std::move(anonKey))
    , m_tokenProvider(std::move(tokenProvider))
    , m_userIDProvider(std::move(userIDProvider))
{
}

QUrl SupabaseBillingService::defaultBaseURL()
{
    return QUrl(QStringLiteral("http://127.0.0.1:54421"));
}

QString SupabaseBillingService::defaultAnonKey()
{
    // The key of the local development configuration, matching the local default base address.
    return AccountConfig::localDev().publishableKey;
}

// Known raw values map directly; any other text becomes incomplete, which isEntitled refuses, and
// each distinct unknown text is logged only once.
SubscriptionStatus SupabaseBillingService::resolveStatus(const QString &text)
{
    if (const auto status = subscriptionStatusFromRawValue(text))
        return *status;
    // Shared by every instance and thread, hence the lock; the log call stays outside it.
    static std::mutex mutex;
    static std::set<QString> told;
    bool first = false;
    {
        std::lock_guard lock(mutex);
        // A handful of distinct texts is all a backend can have; the cap
        // keeps a misbehaving one from growing the set.
        if (told.size() < 32)
            first = told.insert(text).second;
    }
    // Once 32 texts are stored, new unknown texts are no longer logged, though they still become
    // incomplete; the log shows at most 40 characters of each.
    if (first)
        log().notice("Unknown subscription status \"{}\": treated as incomplete", text.left(40));
    return SubscriptionStatus::incomplete;
}

// Needs a valid absolute address that also passes the transport rule send applies to its own
// requests.
bool SupabaseBillingService::isOpenablePage(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && AccountConfig::transportAllowed(url);
}

QCoro::Task<Result<BillingSnapshot, BillingError>> SupabaseBillingService::snapshot()
{
    // The local shared_ptr copy keeps the provider alive while the coroutine is suspended.
    const auto provider = m_userIDProvider;
    const std::optional<QString> uid = co_await provider->userID();
    // A missing or empty user ID fails at once, before any request is sent.
    if (!uid || uid->isEmpty())
        co_return BillingError::notAuthenticated();
    // The two reads run one after the other, so a failed subscription read means the quota is
    // never requested.
    const auto subscription = co_await fetchSubscription(*uid);
    if (!subscription)
        co_return subscription.error();
    const auto quota = co_await fetchQuota(*uid);
    if (!quota)
        co_return quota.error();
    BillingSnapshot snapshot{subscription->plan, subscription->status, quota->wordsUsed,
                             quota->wordLimit,   quota->resetAt,       subscription->currentPeriodEnd};
    co_return snapshot;
}

QCoro::Task<Result<QUrl, BillingError>> SupabaseBillingService::startProCheckout()
{
    // Checkout and portal share billingURL; only the function path differs.
    return billingURL(QStringLiteral("/functions/v1/stripe-checkout"));
}

QCoro::Task<Result<QUrl, BillingError>> SupabaseBillingService::openBillingPortal()
{
    return billingURL(QStringLiteral("/functions/v1/stripe-portal"));
}

QCoro::Task<Result<PlanPricing, BillingError>> SupabaseBillingService::proPricing()
{
    const auto body = co_await post(QStringLiteral("/functions/v1/stripe-price"), QByteArrayLiteral("{}"));
    if (!body)
        co_return body.error();
    const auto json = parseJson(*body);
    if (!json || !json->isObject())
        co_return BillingError::decoding();
    const QJsonObject object = json->toObject();
    Members row{object};
    PlanPricing pricing;
    pricing.proName = row.optionalString("name");
    pricing.amountCents = row.optionalInteger("amount_cents");
    // Currency is the only required member: {"currency":"usd"} decodes with the rest absent, while
    // an amount of 15.5 fails the row.
    pricing.currency = row.requiredString("currency");
    pricing.interval = row.optionalString("interval");
    if (row.failed)
        co_return BillingError::decoding();
    co_return pricing;
}

QCoro::Task<Result<SupabaseBillingService::ResolvedSubscription, BillingError>>
SupabaseBillingService::fetchSubscription(QString uid)
{
    // Asks for three columns of the rows whose user_id equals uid ("eq." filter), at most one of
    // them.
    const Query query{{QStringLiteral("select"), QStringLiteral("plan_id,status,current_period_end")},
                      {QStringLiteral("user_id"), QStringLiteral("eq.") + uid},
                      {QStringLiteral("limit"), QStringLiteral("1")}};
    const auto body = co_await get(QStringLiteral("/rest/v1/subscriptions"), query);
    if (!body)
        co_return body.error();
    const auto json = parseJson(*body);
    if (!json || !json->isArray())
        co_return BillingError::decoding();
    const QJsonArray rows = json->toArray();
    // Returned with its default members when there are no rows.
    ResolvedSubscription resolved;
    // No row: nobody has paid yet.
    if (rows.isEmpty())
        co_return resolved;
    // Every element must decode, as a list of rows does.
    for (const QJsonValue &element : rows) {
        if (!element.isObject())
            co_return BillingError::decoding();
    }
    const QJsonObject first = rows.first().toObject();
    Members row{first};
    const QString plan = row.requiredString("plan_id");
    const QString status = row.requiredString("status");
    const std::optional<QString> periodEnd = row.optionalString("current_period_end");
    if (row.failed)
        co_return BillingError::decoding();
    // Any plan text other than exactly "pro" is treated as free, without a log entry.
    resolved.plan = plan == QLatin1String("pro") ? PlanID::pro : PlanID::free;
    resolved.status = resolveStatus(status);
    // An unparseable period end is dropped rather than failing the reply.
    resolved.currentPeriodEnd = optionalDate(periodEnd);
    co_return resolved;
}

QCoro::Task<Result<SupabaseBillingService::ResolvedQuota, BillingError>> SupabaseBillingService::fetchQuota(QString uid)
{
    QJsonObject argument;
    // The procedure takes a single argument, p_user_id, sent as a compact JSON object.
    argument.insert(QStringLiteral("p_user_id"), uid);
    const auto body = co_await post(QStringLiteral("/rest/v1/rpc/check_quota"),
                                    QJsonDocument(argument).toJson(QJsonDocument::Compact));
    if (!body)
        co_return body.error();
    const auto json = parseJson(*body);
    // Unlike the subscription read, an empty result is a decoding error here: the procedure must
    // answer with a row.
    if (!json || !json->isArray() || json->toArray().isEmpty())
        co_return BillingError::decoding();
    const QJsonArray rows = json->toArray();
    for (const QJsonValue &element : rows) {
        if (!element.isObject())
            co_return BillingError::decoding();
    }
    const QJsonObject first = rows.first().toObject();
    Members row{first};
    // Read but not used: the backend enforces the quota, this only reports it.
    row.requiredBool("allowed");
    ResolvedQuota quota;
    // words_used is required; a null or missing word_limit means no limit.
    quota.wordsUsed = row.requiredInteger("words_used");
    quota.wordLimit = row.optionalInteger("word_limit");
    const std::optional<QString> resetAt = row.optionalString("reset_at");
    if (row.failed)
        co_return BillingError::decoding();
    quota.resetAt = optionalDate(resetAt);
    co_return quota;
}

QCoro::Task<Result<QUrl, BillingError>> SupabaseBillingService::billingURL(QString path)
{
    // The reply must be an object whose "url" is a non-empty string.
    const auto body = co_await post(std::move(path), QByteArrayLiteral("{}"));
    if (!body)
        co_return body.error();
    const auto json = parseJson(*body);
    if (!json || !json->isObject())
        co_return BillingError::decoding();
    const QJsonObject object = json->toObject();
    Members row{object};
    const QString text = row.requiredString("url");
    if (row.failed || text.isEmpty())
        co_return BillingError::decoding();
    // Strict mode makes text with invalid characters an invalid address instead of a repaired one,
    // and isOpenablePage then rejects it.
    const QUrl url(text, QUrl::StrictMode);
    // The browser is given only web pages: never a local file or a link
    // that would start another program.
    if (!isOpenablePage(url))
        co_return BillingError::decoding();
    co_return url;
}

QCoro::Task<Result<QByteArray, BillingError>> SupabaseBillingService::post(QString path, QByteArray body)
{
    // A body, even "{}", is what makes send add a JSON Content-Type; get passes none.
    return authorised("POST", std::move(path), {}, std::move(body));
}

QCoro::Task<Result<QByteArray, BillingError>> SupabaseBillingService::get(QString path, Query query)
{
    return authorised("GET", std::move(path), std::move(query), std::nullopt);
}

QCoro::Task<Result<QString, BillingError>> SupabaseBillingService::token(bool forceRefresh)
{
    const auto provider = m_tokenProvider;
    const Result<QString, AccountError> token = co_await provider->accessToken(forceRefresh);
    if (token)
        co_return token.value();
    // Offline is not signed out: a token that could not be had for want of
    // the network is a network failure.
    if (token.error().kind() == AccountError::Kind::network)
        co_return BillingError::network();
    // Every account failure other than a network one means nobody is signed in.
    co_return BillingError::notAuthenticated();
}

QCoro::Task<Result<QByteArray, BillingError>> SupabaseBillingService::authorised(QByteArray method, QString path,
                                                                                Query query,
                                                                                std::optional<QByteArray> body)
{
    // The first attempt takes the token without forcing a refresh.
    const auto first = co_await token(false);
    if (!first)
        co_return first.error();
    auto reply = co_await send(method, path, query, body, first.value());
    if (!reply)
        co_return reply.error();
    // A 401 gets exactly one retry with a fresh token; a second 401 falls through and becomes
    // http(401).
    if (reply->status == 401) {
        const auto refreshed = co_await token(true);
        if (!refreshed)
            co_return refreshed.error();
        reply = co_await send(method, path, query, body, refreshed.value());
        if (!reply)
            co_return reply.error();
    }
    // Only after any retry is the status judged: for example 402 gives http(402).
    if (reply->status < 200 || reply->status > 299)
        co_return BillingError::http(reply->status);
    QByteArray bytes = reply->body;
    co_return bytes;
}

QCoro::Task<Result<SupabaseBillingService::Reply, BillingError>>
SupabaseBillingService::send(QByteArray method, QString path, Query query, std::optional<QByteArray> body,
                             QString token)
{
    const auto http = m_http;
    QUrl url = m_baseURL;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    // Query items replace the base address's query only when there are any.
    if (!query.isEmpty()) {
        QUrlQuery items;
        items.setQueryItems(query);
        url.setQuery(items);
    }
    // The bearer token goes only over TLS, or to this computer.
    if (!url.isValid() || !AccountConfig::transportAllowed(url))
        co_return BillingError::network();

    HttpRequest request;
    request.method = method;
    request.url = url;
    request.transferTimeout = requestTimeout;
    // The anon key and the user's bearer token go with every request.
    request.headers = {
        {"Accept", "application/json"},
        {"apikey", m_anonKey.toUtf8()},
        {"Authorization", "Bearer " + token.toUtf8()},
    };
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = *body;
    }

    auto opened = co_await http->open(std::move(request));
    if (!opened)
        co_return transportError(opened.error());
    const std::unique_ptr<HttpResponse> response = std::move(opened).value();
    Reply reply;
    // Reads at most kReplyLimit bytes; the error is checked after reading, so a failure mid-body
    // is a transport error too.
    reply.body = co_await response->readAll(kReplyLimit);
    if (const auto error = response->error())
        co_return transportError(*error);
    reply.status = response->status();
    // A value below 100 is no real HTTP status, so it counts as a network failure.
    if (reply.status < 100)
        co_return BillingError::network();
    co_return reply;
}

} // namespace solvane

#include "AIClient/AIClient.h"

#include "AIClient/AIProxyEncoding.h"
#include "Foundation/Worker.h"
#include "Masking/MaskCategory.h"
#include "Masking/StreamRestorer.h"
#include "Platform/Http/LineSplitter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace solvane {

// Everything one completion needs, kept alive by its two tasks.
struct AIClient::Run
{
    std::shared_ptr<HttpClient> session;
    QUrl endpoint;
    QString anonKey;
    Duration timeout;
    std::shared_ptr<AccessTokenProvider> tokenProvider;
    std::shared_ptr<const Masker> masker;
    PolicyProvider maskingPolicy;
    std::shared_ptr<Clock> clock;
    CompletionRequest request;

    AIReplyStream::Producer producer;
    // Stops the request (the consumer left, or the time ran out).
    CancellationSource requestCancel;
    // Stops the timer once the completion has ended.
    CancellationSource timerCancel;
    bool ended = false;

    // The first ending wins; the other task is stopped and its outcome reaches nobody.
    void end(std::optional<AIClientError> error)
    {
        if (ended)
            return;
        ended = true;
        timerCancel.cancel();
        requestCancel.cancel();
        if (error)
            producer.fail(std::move(*error));
        else
            producer.finish();
    }
};

namespace {

const QString kDataPrefix = QStringLiteral("data: ");

AIClientError tokenFailure(const AccessTokenError &error)
{
    switch (error.kind) {
    case AccessTokenError::Kind::canceled: return AIClientError::canceled();
    // No token for want of the backend is no reason to sign in again.
    case AccessTokenError::Kind::unreachable: return AIClientError::network(unreachableError(error.reach));
    case AccessTokenError::Kind::failed: break;
    }
    return AIClientError::unauthorized();
}

std::optional<qint64> integerValue(const QJsonValue &value, bool &ok)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble()) {
        ok = false;
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (number != std::floor(number) || std::abs(number) > 9.0e15) {
        ok = false;
        return std::nullopt;
    }
    return qint64(number);
}

// An internet date-time: full date, "T", full time with optional fraction, and "Z" or an offset.
std::optional<QDateTime> parseInternetDate(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

AIClient::AIClient(std::shared_ptr<HttpClient> session, QUrl endpoint, QString anonKey, Duration timeout,
                   std::shared_ptr<AccessTokenProvider> tokenProvider, std::shared_ptr<const Masker> masker,
                   PolicyProvider maskingPolicy, std::shared_ptr<Clock> clock)
    : m_session(std::move(session))
    , m_endpoint(std::move(endpoint))
    , m_anonKey(std::move(anonKey))
    , m_timeout(timeout)
    , m_tokenProvider(std::move(tokenProvider))
    , m_masker(std::move(masker))
    , m_maskingPolicy(std::move(maskingPolicy))
    , m_clock(std::move(clock))
{
}

QUrl AIClient::defaultEndpoint()
{
    return QUrl(QStringLiteral("http://127.0.0.1:54421/functions/v1/ai-proxy"));
}

QString AIClient::defaultAnonKey()
{
    return QStringLiteral("sb_publishable_solvanelocaldevelopmentkey01");
}

QString AIClient::selectionSeparator()
{
    return QStringLiteral("\n") + QChar(0xE000) + QStringLiteral("\n");
}

AIReplyStream AIClient::complete(const CompletionRequest &request)
{
    auto [stream, producer] = AIReplyStream::create();
    auto run = std::make_shared<Run>();
    run->session = m_session;
    run->endpoint = m_endpoint;
    run->anonKey = m_anonKey;
    run->timeout = m_timeout;
    run->tokenProvider = m_tokenProvider;
    run->masker = m_masker;
    run->maskingPolicy = m_maskingPolicy;
    run->clock = m_clock;
    run->request = request;
    run->producer = producer;

    // The consumer dropping the stream stops the request and the timer.
    std::weak_ptr<Run> weakRun = run;
    producer.setOnTermination([weakRun] {
        if (auto run = weakRun.lock()) {
            run->ended = true;
            run->timerCancel.cancel();
            run->requestCancel.cancel();
        }
    });

    producer.willTellSent();
    // Both tasks run detached; each holds the run until it ends.
    auto timer = runTimer(run);
    auto requestTask = runRequest(run);
    Q_UNUSED(timer);
    Q_UNUSED(requestTask);
    return std::move(stream);
}

QCoro::Task<void> AIClient::runTimer(std::shared_ptr<Run> run)
{
    // Named locals: GCC 12 mishandles temporaries in co_await argument lists.
    const CancellationToken token = run->timerCancel.token();
    const Duration timeout = run->timeout;
    const bool elapsed = co_await run->clock->sleep(timeout, token);
    if (elapsed)
        run->end(AIClientError::requestTimedOut());
}

QCoro::Task<void> AIClient::runRequest(std::shared_ptr<Run> run)
{
    const CancellationToken token = run->requestCancel.token();
    const CompletionRequest &request = run->request;
    // What the request's sending looks up is looked up while it is masked.
    run->session->prepare(run->endpoint);

    // Mask the request text, the selection and the captured window's
    // application name and title in one pass, off the main thread: one token
    // map, so a name reads the same in all of them and comes back restored.
    MaskingPolicy policy = run->maskingPolicy ? run->maskingPolicy() : MaskingPolicy::balanced();
    if (request.editInPlace)
        policy = policy.preservingSecrets();
    const QString separator = selectionSeparator();
    // A request that is a secret as a whole is not looked into: it goes as
    // one secret's token, added to the map below.
    QString joined = request.intentIsSecret ? QString() : request.intent;
    if (request.selection)
        joined += separator + *request.selection;
    // The window's description travels only with its picture.
    QStringList windowTexts;
    if (request.screenshot) {
        if (request.screenshotApp)
            windowTexts << *request.screenshotApp;
        if (request.screenshotTitle)
            windowTexts << *request.screenshotTitle;
    }
    for (const QString &text : windowTexts)
        joined += separator + text;
    auto masker = run->masker;
    auto maskJob = [masker, joined, policy] { return masker->mask(joined, policy); };
    MaskResult masked = co_await runOnWorker(std::move(maskJob));
    if (token.isCancelled()) {
        run->end(AIClientError::canceled());
        co_return;
    }
    std::optional<QString> secretIntent;
    if (request.intentIsSecret) {
        const QString tag = MaskCategories::tokenTag(MaskCategory::secret);
        int number = 1;
        QString secret = QStringLiteral("[%1_%2]").arg(tag).arg(number);
        // One the other texts neither hold nor were given already.
        while (masked.tokenMap.contains(secret) || joined.contains(secret) || request.intent.contains(secret))
            secret = QStringLiteral("[%1_%2]").arg(tag).arg(++number);
        masked.tokenMap.record(secret, request.intent);
        secretIntent = secret;
    }
    auto restorer = std::make_shared<StreamRestorer>(masked.tokenMap);

    AIProxyEncoding::RequestBody body;
    body.mode = ProxyModes::rawValue(request.mode);
    QStringList parts = masked.maskedText.split(separator);
    // The window's texts are the last parts (a one-line title holds no
    // separator); what comes before is the request text and the selection.
    QStringList maskedWindowTexts;
    if (parts.size() > windowTexts.size()) {
        maskedWindowTexts = parts.mid(parts.size() - windowTexts.size());
        parts = parts.mid(0, parts.size() - windowTexts.size());
    }
    if (parts.size() == 2) {
        body.intent = parts[0];
        body.selection = parts[1];
    } else {
        body.intent = parts.join(separator);
    }
    if (secretIntent)
        body.intent = *secretIntent;
    if (request.screenshot) {
        body.screenshot = QString::fromLatin1(request.screenshot->toBase64());
        qsizetype next = 0;
        if (request.screenshotApp && next < maskedWindowTexts.size())
            body.screenshot_app = maskedWindowTexts[next++];
        if (request.screenshotTitle && next < maskedWindowTexts.size())
            body.screenshot_title = maskedWindowTexts[next++];
    }
    body.target_person_id = request.targetPersonID;
    const QByteArray json = AIProxyEncoding::encode(body);

    auto makeRequest = [&run, &json](const QString &accessToken) {
        HttpRequest http;
        http.method = "POST";
        http.url = run->endpoint;
        http.headers = {{"Content-Type", "application/json"},
                        {"Authorization", "Bearer " + accessToken.toUtf8()},
                        {"apikey", run->anonKey.toUtf8()}};
        http.body = json;
        http.transferTimeout = requestTimeout();
        http.maxResponseBytes = streamLimit;
        http.sent = [producer = run->producer] { producer.requestSent(); };
        return http;
    };

    AccessTokenResult accessToken = co_await run->tokenProvider->accessToken(false);
    if (token.isCancelled()) {
        run->end(AIClientError::canceled());
        co_return;
    }
    if (!accessToken) {
        run->end(tokenFailure(accessToken.error()));
        co_return;
    }

    HttpRequest first = makeRequest(accessToken.value());
    auto opened = co_await run->session->open(std::move(first), token);
    // A client that does not tell when it sent has sent by now.
    run->producer.requestSent();
    if (!opened) {
        run->end(mapURLError(opened.error()));
        co_return;
    }
    std::unique_ptr<HttpResponse> response = std::move(opened).value();

    if (response->status() == 401) {
        // The first reply's body is not read.
        response->abort();
        response.reset();
        AccessTokenResult refreshed = co_await run->tokenProvider->accessToken(true);
        if (token.isCancelled()) {
            run->end(AIClientError::canceled());
            co_return;
        }
        if (!refreshed) {
            run->end(tokenFailure(refreshed.error()));
            co_return;
        }
        HttpRequest resend = makeRequest(refreshed.value());
        auto reopened = co_await run->session->open(std::move(resend), token);
        if (!reopened) {
            run->end(mapURLError(reopened.error()));
            co_return;
        }
        response = std::move(reopened).value();
    }

    if (response->status() < 0) {
        run->end(AIClientError::network(HttpError{HttpError::Code::badServerResponse, {}}));
        co_return;
    }
    if (response->status() != 200) {
        const QString text = co_await drainBody(*response);
        run->end(mapError(response->status(), text));
        co_return;
    }

    // A reply past the limit fails as a whole: ending the run aborts the
    // load, and the consumer shows the failure instead of a cut reply.
    const AIClientError tooLong = AIClientError::http(200);
    qsizetype replyBytes = 0;
    LineSplitter splitter;
    for (;;) {
        const QByteArray chunk = co_await response->read();
        const QList<QByteArray> lines = chunk.isEmpty() ? splitter.finish() : splitter.feed(chunk);
        if (splitter.pending() > eventLineLimit) {
            run->end(tooLong);
            co_return;
        }
        for (const QByteArray &rawLine : lines) {
            if (token.isCancelled() || run->ended) {
                run->end(AIClientError::canceled());
                co_return;
            }
            const QString line = QString::fromUtf8(rawLine);
            if (!line.startsWith(kDataPrefix))
                continue;
            const QString payload = line.mid(kDataPrefix.size());
            if (payload == QLatin1String("[DONE]")) {
                run->producer.yield(restorer->flush());
                run->end(std::nullopt);
                co_return;
            }
            if (AIProxyEncoding::decodeError(payload)) {
                run->end(AIClientError::providerFailed());
                co_return;
            }
            const auto delta = AIProxyEncoding::decodeSSEDelta(payload);
            if (delta && !delta->isEmpty()) {
                replyBytes += delta->toUtf8().size();
                if (replyBytes > replyLimit) {
                    run->end(tooLong);
                    co_return;
                }
                run->producer.yield(restorer->restore(*delta));
            }
        }
        if (chunk.isEmpty())
            break;
    }
    if (token.isCancelled() || run->ended) {
        run->end(AIClientError::canceled());
        co_return;
    }
    if (auto failure = response->error()) {
        run->end(mapURLError(*failure));
        co_return;
    }
    // Chunked framing marks its own end, but the network layer can take a
    // connection dropped between two chunks (a proxy that died mid-reply)
    // for the end of the body: a chunked stream that stops before "[DONE]"
    // was cut off, and says so as a lost connection does.
    if (response->header("Transfer-Encoding").toLower().contains("chunked")) {
        run->end(mapURLError(HttpError{HttpError::Code::networkConnectionLost,
                                       QStringLiteral("the reply stream ended before its end marker")}));
        co_return;
    }
    // Any other body that ends without "[DONE]" ends the reply all the same.
    run->producer.yield(restorer->flush());
    run->end(std::nullopt);
}

QCoro::Task<QString> AIClient::drainBody(HttpResponse &response)
{
    LineSplitter splitter;
    QString text;
    for (;;) {
        const QByteArray chunk = co_await response.read();
        const QList<QByteArray> lines = chunk.isEmpty() ? splitter.finish() : splitter.feed(chunk);
        // A line that never ends is no error text to wait for.
        if (splitter.pending() > errorBodyLimit) {
            response.abort();
            co_return text.trimmed();
        }
        for (const QByteArray &line : lines) {
            text += QString::fromUtf8(line);
            text += QLatin1Char('\n');
            if (text.size() > errorBodyLimit) {
                response.abort();
                co_return text.trimmed();
            }
        }
        if (chunk.isEmpty())
            break;
    }
    if (response.error())
        co_return QString();
    co_return text.trimmed();
}

AIClientError AIClient::mapError(int status, const QString &body)
{
    switch (status) {
    case 401: return AIClientError::unauthorized();
    case 402: return AIClientError::paymentRequired();
    case 403: return AIClientError::emailUnverified();
    case 429: return parseQuota(body);
    default: return AIClientError::http(status, friendlyMessage(body));
    }
}

std::optional<QString> AIClient::friendlyMessage(const QString &body)
{
    const auto code = AIProxyEncoding::decodeError(body);
    if (!code)
        return std::nullopt;
    if (*code == QLatin1String("intent_too_long"))
        return QStringLiteral("That text is too long. Try a shorter selection.");
    if (*code == QLatin1String("payload_too_large") || *code == QLatin1String("screenshot_too_large"))
        return QStringLiteral("That input is too large. Try a smaller screenshot or selection.");
    if (*code == QLatin1String("empty_intent"))
        return QStringLiteral("Nothing to send.");
    static const QStringList malformed{QStringLiteral("audio_not_accepted"), QStringLiteral("invalid_mode"),
                                       QStringLiteral("invalid_screenshot"), QStringLiteral("invalid_target_person_id"),
                                       QStringLiteral("invalid_json")};
    if (malformed.contains(*code))
        return QStringLiteral("Something went wrong with that request.");
    return std::nullopt;
}

AIClientError AIClient::parseQuota(const QString &body)
{
    const AIClientError empty = AIClientError::quotaExceeded(std::nullopt, std::nullopt, std::nullopt);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return empty;
    const QJsonObject object = document.object();
    bool ok = true;
    const auto used = integerValue(object.value(QStringLiteral("used")), ok);
    const auto limit = integerValue(object.value(QStringLiteral("limit")), ok);
    const QJsonValue resetValue = object.value(QStringLiteral("reset_at"));
    std::optional<QDateTime> resetAt;
    if (resetValue.isString())
        resetAt = parseInternetDate(resetValue.toString());
    else if (!resetValue.isUndefined() && !resetValue.isNull())
        ok = false;
    if (!ok)
        return empty;
    return AIClientError::quotaExceeded(resetAt, used, limit);
}

AIClientError AIClient::mapURLError(const HttpError &error)
{
    switch (error.code) {
    case HttpError::Code::notConnectedToInternet:
    case HttpError::Code::networkConnectionLost: return AIClientError::offline();
    case HttpError::Code::cancelled: return AIClientError::canceled();
    default: return AIClientError::network(error);
    }
}

} // namespace solvane

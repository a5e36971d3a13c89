/*
 * Serves the POST routes under /functions/v1: an AI proxy that streams chat-completion style
 * server-sent events, WAV transcription, three billing endpoints, and account deletion. Each
 * handler first authenticates the bearer through BackendContext and validates the body. Only after
 * that does it touch the quota, the store or the relay. The AI proxy either forwards to an
 * upstream model through LlmRelay when the relay is enabled, or builds a local reply with
 * LocalWriter and streams it in pieces. In both cases the body is produced later by a chunked
 * content provider that httplib calls repeatedly. When test failure forms are on, a
 * "local-fail:CODE" marker in the intent picks a canned refusal or a degraded stream.
 */
#include "FunctionsApi.h"

#include "AuthApi.h"
#include "Crypto.h"
#include "HttpReply.h"
#include "LocalWriter.h"
#include "RequestLimits.h"

#include <httplib.h>

#include <chrono>

namespace backend {

namespace {

using limits::kMaxAudioSeconds;
using limits::kMaxIntentCharacters;
using limits::kMaxRequestWords;
using limits::kMaxScreenshotBytes;
using limits::kMaxSelectionCharacters;
using limits::kMinAudioSeconds;
// The total time a local stream is spread over when the intent asks for the "slow" failure form;
// streamPieces divides it evenly between the events.
constexpr int kSlowStreamMilliseconds = 10000;
// The longest a relayed reply takes from the request to its end; the
// application gives up on a reply after 60 s.
constexpr std::chrono::seconds kRelayDeadline{45};

// Counts code points by counting every byte that is not a UTF-8 continuation byte (10xxxxxx). For
// example "é" is two bytes, the second a continuation, so it counts 1. Invalid UTF-8 is not
// rejected, only counted this way.
std::size_t characters(const std::string &utf8)
{
    std::size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

// Formats one server-sent event shaped as a chat-completion chunk with a single choice at index 0.
// All chunks of one reply share id and created. Invalid UTF-8 in the content is replaced when
// dumping instead of throwing, so a bad piece cannot abort the stream.
std::string chunk(const std::string &id, std::int64_t created, const nlohmann::json &delta, const nlohmann::json &finish)
{
    const nlohmann::json payload = {
        {"id", id},
        {"object", "chat.completion.chunk"},
        {"created", created},
        {"model", "solvane-local"},
        {"choices", nlohmann::json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})},
    };
    return "data: " + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

// Unlike std::isalnum it ignores the locale and takes a plain char, so every byte above 0x7F is
// rejected.
bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The failure a request asks for with "local-fail:CODE" in its intent.
std::string requestedFailure(const std::string &intent)
{
    static const std::string marker = "local-fail:";
    // Tries each occurrence of the marker and returns the first one followed by at least one
    // letter, digit or hyphen. For "local-fail: local-fail:slow!" the first occurrence is skipped
    // because a space follows it, and "slow" is returned. The result is empty when no occurrence
    // qualifies.
    for (auto at = intent.find(marker); at != std::string::npos; at = intent.find(marker, at + 1)) {
        auto end = at + marker.size();
        while (end < intent.size() && (isAsciiAlnum(intent[end]) || intent[end] == '-'))
            ++end;
        if (end > at + marker.size())
            return intent.substr(at + marker.size(), end - at - marker.size());
    }
    return {};
}

// Accepts 1 to 64 ASCII letters, digits, underscores or hyphens: "PERSON_1" passes, while "" and
// "a.b" do not.
bool validPersonId(const std::string &id)
{
    return !id.empty() && id.size() <= 64
        && std::all_of(id.begin(), id.end(), [](char c) { return isAsciiAlnum(c) || c == '_' || c == '-'; });
}

} // namespace

// The relay key is read from the environment; when the variable is unset, an empty key is passed.
FunctionsApi::FunctionsApi(BackendContext &context, AuthApi &auth)
    : m_context(context)
    , m_auth(auth)
    , m_relay(context.options().llmUrl, context.options().llmModel,
              std::getenv("SOLVANE_LLM_API_KEY") ? std::getenv("SOLVANE_LLM_API_KEY") : "")
{
}

void FunctionsApi::install(Routes &routes)
{
    // Wraps a member function pointer into a handler that captures this, so the registered routes
    // are valid only while this FunctionsApi lives.
    auto bind = [this](void (FunctionsApi::*method)(const httplib::Request &, httplib::Response &)) {
        return [this, method](const httplib::Request &req, httplib::Response &res) { (this->*method)(req, res); };
    };
    // All six routes are registered as Access::Open, so each handler checks the caller itself
    // through requireUser.
    routes.Post("/functions/v1/ai-proxy", Access::Open, bind(&FunctionsApi::aiProxy));
    routes.Post("/functions/v1/transcribe", Access::Open, bind(&FunctionsApi::transcribe));
    routes.Post("/functions/v1/stripe-price", Access::Open, bind(&FunctionsApi::stripePrice));
    routes.Post("/functions/v1/stripe-checkout", Access::Open, bind(&FunctionsApi::stripeCheckout));
    routes.Post("/functions/v1/stripe-portal", Access::Open, bind(&FunctionsApi::stripePortal));
    routes.Post("/functions/v1/delete-account", Access::Open, bind(&FunctionsApi::deleteAccount));
}

// Every kind of bearer failure gets the same 401 body. A false result tells the handler to return
// at once without writing anything more.
bool FunctionsApi::requireUser(const httplib::Request &req, httplib::Response &res, Caller &caller)
{
    if (m_context.authenticate(req, caller) == BearerFailure::None)
        return true;
    reply::json(res, 401, {{"code", 401}, {"message", "Invalid JWT"}});
    return false;
}

// An empty body counts as no arguments. Any other body must parse within the nesting limit, or the
// handler gets a 400 and false.
bool FunctionsApi::emptyOrJsonBody(const httplib::Request &req, httplib::Response &res)
{
    if (req.body.empty() || reply::parseBody(req))
        return true;
    reply::functionError(res, 400, "bad_json", "The body is not valid JSON");
    return false;
}

// The 429 body carries the window's reset time in RFC 3339 form, plus used and limit, so the
// client can show when it may retry.
void FunctionsApi::quotaExceeded(httplib::Response &res, const QuotaState &quota)
{
    reply::json(res, 429,
                {{"error", "quota_exceeded"},
                 {"reset_at", BackendContext::rfc3339(quota.resetAt)},
                 {"used", quota.used},
                 {"limit", quota.limit}});
}

void FunctionsApi::streamPieces(httplib::Response &res, std::vector<std::string> pieces, int totalMilliseconds)
{
    // All events are built up front: a role chunk, one chunk per piece, a stop chunk, then [DONE];
    // with no pieces only [DONE] is sent. For example, three pieces give six events, and 10000 ms
    // gives a step of 10000 / 6 = 1666 ms.
    res.set_header("Cache-Control", "no-cache");
    const std::string id = "chatcmpl-local-" + crypto::randomAlnum(12);
    const std::int64_t created = m_context.now();
    std::vector<std::string> events;
    if (!pieces.empty())
        events.push_back(chunk(id, created, {{"role", "assistant"}, {"content", ""}}, nullptr));
    for (const auto &piece : pieces)
        events.push_back(chunk(id, created, {{"content", piece}}, nullptr));
    if (!pieces.empty())
        events.push_back(chunk(id, created, nlohmann::json::object(), "stop"));
    events.push_back("data: [DONE]\n\n");
    // Spread over the time asked for on the server's clock, each event due
    // at its own point from the start, so a test that moves a manual clock
    // gets them without waiting.
    const auto step = std::chrono::milliseconds(totalMilliseconds > 0 ? totalMilliseconds / static_cast<int>(events.size()) : 0);
    const auto start = m_context.clock().steady();

    // The position of the next event lives outside the lambda so it carries across httplib's
    // repeated calls to the provider; each call sends one event.
    auto next = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider(
        "text/event-stream", [this, events = std::move(events), next, step, start](size_t, httplib::DataSink &sink) {
            // Past the last event the sink is closed and true is returned, so the response ends
            // normally.
            if (*next >= events.size()) {
                sink.done();
                return true;
            }
            // The first event goes out at once. Event n waits until start + n × step, measured
            // from the fixed start so delays do not add up.
            if (step.count() > 0 && *next > 0) {
                // A client that went away ends the stream.
                const auto clientGone = [&sink] { return sink.is_writable && !sink.is_writable(); };
                // When waitUntil reports failure (here, when the client stopped being writable),
                // the provider returns false and the response ends.
                if (!m_context.clock().waitUntil(start + step * static_cast<int>(*next), clientGone))
                    return false;
            }
            const std::string &event = events[(*next)++];
            return sink.write(event.data(), event.size());
        });
}

// Builds the system message from the caller's writing_prefs row, using fixed defaults when there
// is none; only the first row is read. A mode of quick_rewrite gets the rewrite task, and any
// other mode gets the general answer task.
std::string FunctionsApi::systemPrompt(const Caller &caller, const std::string &mode)
{
    std::string style = "tone professional, length medium, directness balanced, grammar polished, no emoji";
    const auto rows = m_context.store().query(
        "SELECT tone, length, directness, grammar_level, emoji_use FROM writing_prefs WHERE user_id = ?", {caller.userId});
    if (!rows.empty()) {
        const auto &row = rows.front();
        style = "tone " + row["tone"].get<std::string>() + ", length " + row["length"].get<std::string>()
            + ", directness " + row["directness"].get<std::string>() + ", grammar "
            + row["grammar_level"].get<std::string>() + ", emoji " + row["emoji_use"].get<std::string>();
    }
    std::string task;
    if (mode == "quick_rewrite")
        task = "Rewrite the user's text so it reads well. Reply with the rewritten text only.";
    else
        task = "Answer the user's request. When a selection is given, the request is about that text; when the "
               "request asks to change it, reply with the changed text only.";
    // The placeholder rule asks the model to keep bracketed tokens such as [PERSON_1] intact in
    // its reply.
    return task + " Writing style: " + style
        + ". Keep every placeholder in square brackets, such as [PERSON_1], exactly as written.";
}

void FunctionsApi::relay(httplib::Response &res, const Caller &caller, const nlohmann::json &body)
{
    // Expects a body already checked by aiProxy: mode and intent are strings, and selection, when
    // present, is a string too.
    const std::string mode = body["mode"];
    std::string user = body["intent"];
    if (body.contains("selection"))
        user += "\n\nSelection:\n" + body["selection"].get<std::string>();
    const nlohmann::json messages = nlohmann::json::array(
        {{{"role", "system"}, {"content", systemPrompt(caller, mode)}}, {{"role", "user"}, {"content", user}}});
    // The stream's status, payloads, finished and failed fields are read under stream->mutex, and
    // changes are signalled through stream->changed.
    auto stream = m_relay.start(messages);
    // One deadline for the whole relayed reply, on the server's clock, well
    // inside the client's own wait: a model that drips its tokens, or never
    // answers, ends in an error the client reads.
    const auto deadline = m_context.clock().steady() + kRelayDeadline;
    {
        std::unique_lock lock(stream->mutex);
        // Woken by the upstream's answer; the clock is read every 50 ms.
        while (stream->status == 0 && !stream->finished) {
            // For example, an upstream that never answers trips this check after 45 s. The lock is
            // released before cancel() is called, as on the other cancel paths.
            if (m_context.clock().steady() >= deadline) {
                lock.unlock();
                stream->cancel();
                return reply::functionError(res, 504, "provider_timeout", "The language model did not answer in time");
            }
            // Each sleep is bounded to 50 ms, so the deadline is rechecked even when no
            // notification arrives.
            stream->changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        // A stream that finished while its status is still 0 also lands here, so an upstream that
        // ends without a status gives a 502.
        if (stream->status != 200) {
            lock.unlock();
            stream->cancel();
            return reply::functionError(res, 502, "provider_failed", "The language model could not be reached");
        }
    }
    res.set_header("Cache-Control", "no-cache");
    // Makes the closing events (any error event, then [DONE]) be written exactly once across
    // provider calls.
    auto ended = std::make_shared<bool>(false);
    // The releaser passed last cancels upstream however the response ends, whether it succeeded or
    // not.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, ended, deadline](size_t, httplib::DataSink &sink) {
            std::unique_lock lock(stream->mutex);
            // Each call waits at most 200 ms for new payloads, then drains every queued payload
            // into one write. As a result the deadline is checked at least that often.
            stream->changed.wait_for(lock, std::chrono::milliseconds(200),
                                     [&] { return !stream->payloads.empty() || stream->finished; });
            std::string out;
            while (!stream->payloads.empty()) {
                out += "data: " + stream->payloads.front() + "\n\n";
                stream->payloads.pop_front();
            }
            const bool finished = stream->finished;
            // The failure text is copied under the lock and used only after the lock is released.
            const std::string failure = stream->failed ? stream->failure : std::string();
            lock.unlock();
            // The stream closes when upstream finished or the 45 s deadline passed. A timeout
            // cancels upstream and adds a provider_timeout event, and an upstream failure adds its
            // text as the error. [DONE] follows in both cases.
            if (!*ended && (finished || m_context.clock().steady() >= deadline)) {
                if (!finished) {
                    stream->cancel();
                    out += "data: {\"error\":\"provider_timeout\"}\n\n";
                } else if (!failure.empty()) {
                    out += "data: {\"error\":\"" + failure + "\"}\n\n";
                }
                out += "data: [DONE]\n\n";
                *ended = true;
            }
            // A failed write means the client is gone; returning false ends the response, and the
            // releaser then cancels upstream.
            if (!out.empty() && !sink.write(out.data(), out.size()))
                return false;
            if (*ended)
                sink.done();
            return true;
        },
        [stream](bool) { stream->cancel(); });
}

// The steps run in order: authenticate, validate every field, count words, optionally fake a
// failure, check e-mail verification, charge the quota, record the request, and only then reply.
// Each validation error returns before any state changes.
void FunctionsApi::aiProxy(const httplib::Request &req, httplib::Response &res)
{
    // The request as read off the connection, before the checks below.
    const auto arrived = std::chrono::steady_clock::now();
    Caller caller;
    if (!requireUser(req, res, caller))
        return;
    const auto parsed = reply::parseBody(req);
    if (!parsed || !parsed->is_object())
        return reply::functionError(res, 400, "invalid_json");
    const nlohmann::json &body = *parsed;

    // Audio in the proxy body is always refused, even in ask_voice mode; only text fields are
    // accepted here.
    if (body.contains("audio"))
        return reply::functionError(res, 400, "audio_not_accepted");
    const std::string mode = body.contains("mode") && body["mode"].is_string() ? body["mode"].get<std::string>() : "";
    if (mode != "quick_rewrite" && mode != "ask_text" && mode != "ask_voice")
        return reply::functionError(res, 400, "invalid_mode");
    if (body.contains("intent") && !body["intent"].is_string())
        return reply::functionError(res, 400, "invalid_json");
    const std::string intent = body.value("intent", std::string());
    // An intent made only of spaces, tabs or line breaks counts as empty, like a missing one.
    if (intent.find_first_not_of(" \t\r\n") == std::string::npos)
        return reply::functionError(res, 400, "empty_intent");
    // The intent and selection limits are in code points, counted by characters(), not in bytes.
    if (characters(intent) > kMaxIntentCharacters)
        return reply::functionError(res, 400, "intent_too_long");
    std::optional<std::string> selection;
    if (body.contains("selection")) {
        if (!body["selection"].is_string())
            return reply::functionError(res, 400, "invalid_json");
        selection = body["selection"].get<std::string>();
        if (characters(*selection) > kMaxSelectionCharacters)
            return reply::functionError(res, 413, "payload_too_large");
    }
    if (body.contains("screenshot")) {
        if (!body["screenshot"].is_string())
            return reply::functionError(res, 400, "invalid_screenshot");
        // The screenshot must decode from base64 and start with the JPEG start-of-image bytes FF
        // D8 FF. The size limit applies to the decoded bytes, not to the base64 text.
        const auto jpeg = crypto::base64Decode(body["screenshot"].get_ref<const std::string &>());
        if (!jpeg || jpeg->size() < 3 || jpeg->compare(0, 3, "\xFF\xD8\xFF") != 0)
            return reply::functionError(res, 400, "invalid_screenshot");
        if (jpeg->size() > kMaxScreenshotBytes)
            return reply::functionError(res, 413, "screenshot_too_large");
        // screenshot_app and screenshot_title are type-checked only when a screenshot is present.
        for (const char *key : {"screenshot_app", "screenshot_title"})
            if (body.contains(key) && !body[key].is_string())
                return reply::functionError(res, 400, "invalid_json");
    }
    if (body.contains("target_person_id")) {
        if (!body["target_person_id"].is_string() || !validPersonId(body["target_person_id"].get<std::string>()))
            return reply::functionError(res, 400, "invalid_target_person_id");
    }

    // The words of intent and selection are summed, so an intent of 300 words with a selection of
    // 900 counts as 1200 for both the limit and the charge.
    const std::int64_t words = LocalWriter::countWords(intent) + (selection ? LocalWriter::countWords(*selection) : 0);
    if (words > kMaxRequestWords)
        return reply::functionError(res, 413, "payload_too_large");

    // Only what the proxy accepts goes into the request log: a refused
    // request (bad JSON, too large, over the quota) leaves nothing behind.
    const std::string failure = m_context.options().testFailureForms ? requestedFailure(intent) : std::string();
    // These five forms answer before the e-mail and quota checks and charge nothing. Other forms,
    // such as empty, slow or drop-tokens, pass through the real checks first.
    const bool fakedRefusal = failure == "401" || failure == "402" || failure == "403" || failure == "429" || failure == "500";
    if (fakedRefusal)
        m_context.recordProxyRequest(caller.userId, body, arrived); // the tests look for what the client sent
    if (failure == "401")
        return reply::json(res, 401, {{"code", 401}, {"message", "Invalid JWT"}});
    if (failure == "402")
        return reply::functionError(res, 402, "payment_required", "An active paid plan is required");
    if (failure == "403")
        return reply::functionError(res, 403, "email_not_verified", "Verify your e-mail address first");
    // The faked 429 still reports the caller's real quota figures.
    if (failure == "429")
        return quotaExceeded(res, m_context.quota(caller.userId));
    if (failure == "500")
        return reply::functionError(res, 500, "payload_too_large");

    // Only a numeric email_confirmed_at counts as verified; a missing user and a null timestamp
    // both give 403.
    const auto user = m_context.userById(caller.userId);
    if (!user || !(*user)["email_confirmed_at"].is_number())
        return reply::functionError(res, 403, "email_not_verified", "Verify your e-mail address first");
    // Checked and counted at once, so requests racing near the limit cannot
    // all pass the check before any of them is counted.
    QuotaState quota;
    if (!m_context.chargeWords(caller.userId, words, quota))
        return quotaExceeded(res, quota);
    m_context.recordProxyRequest(caller.userId, body, arrived);

    // The empty form sends only [DONE], with no chunks at all.
    if (failure == "empty")
        return streamPieces(res, {}, 0);
    // Any failure form forces the local writer even when the relay is enabled, so those requests
    // never reach the upstream model.
    if (failure.empty() && m_relay.enabled())
        return relay(res, caller, body);
    std::string text = LocalWriter::reply(mode, intent, selection);
    if (failure == "drop-tokens")
        text = LocalWriter::dropTokens(text);
    // Only the slow form spreads the events out; every other local reply is sent as fast as the
    // client reads.
    streamPieces(res, LocalWriter::pieces(text), failure == "slow" ? kSlowStreamMilliseconds : 0);
}

// Accepts one multipart part named file holding audio that readWav accepts. The length comes from
// 16000 samples per second, so 48000 samples are 3.0 s. The quota is only read here, never
// charged.
void FunctionsApi::transcribe(const httplib::Request &req, httplib::Response &res)
{
    Caller caller;
    if (!requireUser(req, res, caller))
        return;
    if (!req.is_multipart_form_data() || !req.has_file("file"))
        return reply::functionError(res, 400, "unsupported_audio_type", "Send one multipart part named \"file\"");
    const auto file = req.get_file_value("file");
    const auto audio = Transcriber::readWav(file.content);
    if (!audio.error.empty())
        return reply::functionError(res, 400, "unsupported_audio_type", "Only 16 kHz mono 16-bit WAV is accepted");
    const double seconds = static_cast<double>(audio.samples.size()) / 16000.0;
    if (seconds > kMaxAudioSeconds)
        return reply::functionError(res, 413, "audio_too_large");
    if (seconds < kMinAudioSeconds)
        return reply::functionError(res, 400, "audio_too_short");
    const QuotaState quota = m_context.quota(caller.userId);
    if (!quota.allowed())
        return quotaExceeded(res, quota);
    const auto result = m_transcriber.recognize(audio.samples);
    if (!result.ok)
        return reply::functionError(res, 500, "transcription_failed");
    // A result that is empty or made only of spaces counts as no speech and gives a 422.
    if (result.text.find_first_not_of(' ') == std::string::npos)
        return reply::functionError(res, 422, "no_speech_detected");
    reply::json(res, 200, {{"text", result.text}, {"language", "en"}, {"confidence", result.confidence}});
}

// Returns a fixed price after the usual checks; the body is parsed only to reject malformed JSON.
void FunctionsApi::stripePrice(const httplib::Request &req, httplib::Response &res)
{
    Caller caller;
    if (!requireUser(req, res, caller) || !emptyOrJsonBody(req, res))
        return;
    reply::json(res, 200, {{"name", "Solvane Pro"}, {"amount_cents", 1200}, {"currency", "usd"}, {"interval", "month"}});
}

void FunctionsApi::stripeCheckout(const httplib::Request &req, httplib::Response &res)
{
    Caller caller;
    if (!requireUser(req, res, caller) || !emptyOrJsonBody(req, res))
        return;
    // A random 32-character session id is stored against the caller, and the returned local
    // checkout link carries it.
    const std::string id = crypto::randomAlnum(32);
    m_context.store().exec("INSERT INTO billing_pages (id, user_id, kind, created_at) VALUES (?, ?, 'checkout', ?)",
                           {id, caller.userId, m_context.now()});
    reply::json(res, 200, {{"url", m_context.baseUrl() + "/_local/checkout?session=" + id}});
}

void FunctionsApi::stripePortal(const httplib::Request &req, httplib::Response &res)
{
    Caller caller;
    if (!requireUser(req, res, caller) || !emptyOrJsonBody(req, res))
        return;
    // The portal needs at least one subscriptions row for the caller; otherwise it answers 400 and
    // stores no page.
    if (m_context.store().query("SELECT 1 FROM subscriptions WHERE user_id = ?", {caller.userId}).empty())
        return reply::functionError(res, 400, "no_subscription", "There is no subscription to manage");
    const std::string id = crypto::randomAlnum(32);
    m_context.store().exec("INSERT INTO billing_pages (id, user_id, kind, created_at) VALUES (?, ?, 'portal', ?)",
                           {id, caller.userId, m_context.now()});
    reply::json(res, 200, {{"url", m_context.baseUrl() + "/_local/portal?session=" + id}});
}

void FunctionsApi::deleteAccount(const httplib::Request &req, httplib::Response &res)
{
    Caller caller;
    if (!requireUser(req, res, caller) || !emptyOrJsonBody(req, res))
        return;
    // The one change that cannot be undone asks the proof a password change
    // asks: a stolen access token alone deletes nothing.
    std::optional<nlohmann::json> parsed;
    // The body was already parsed once by emptyOrJsonBody and is parsed again here to read the
    // optional nonce. Valid JSON that is not an object is treated as having no nonce.
    if (!req.body.empty())
        parsed = reply::parseBody(req);
    std::string nonce;
    if (parsed && parsed->is_object() && parsed->contains("nonce")) {
        if (!(*parsed)["nonce"].is_string())
            return reply::functionError(res, 400, "bad_json", "nonce must be a string");
        nonce = (*parsed)["nonce"].get<std::string>();
    }
    const auto user = m_context.userById(caller.userId);
    // A valid token whose user no longer exists gets the same answer as an invalid token.
    if (!user)
        return reply::json(res, 401, {{"code", 401}, {"message", "Invalid JWT"}});
    int status = 0;
    std::string code, message;
    // On refusal, reauthenticated fills in status, code and message. The user is deleted only
    // after it succeeds.
    if (!m_auth.reauthenticated(caller, *user, nonce, status, code, message))
        return reply::functionError(res, status, code, message);
    m_context.deleteUser(caller.userId);
    reply::json(res, 200, {{"deleted", true}});
}

} // namespace backend

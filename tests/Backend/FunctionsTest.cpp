/*
 * Tests of the backend's function endpoints: the AI proxy's local writer and failure forms,
 * request checks, the weekly word quota, the billing pages, account deletion, transcription, the
 * log, and relaying to a configured model. BackendFunctions and BackendClockedFunctions start a
 * backend with a confirmed user; the clocked one passes --test-clock so that advanceClock drives
 * server time. LiveStream reads a streamed reply on its own thread, so a test can watch events
 * arrive while it moves the clock. FakeModel serves a chat-completions endpoint on a loopback port
 * with a chosen behaviour. Further helpers build word lists, WAV files and multipart bodies, and
 * read the database files directly.
 */
#include "BackendTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace backendtest;
using namespace std::chrono_literals;

namespace {

// Fixture with one confirmed user. call posts to a named function with that user's token unless a
// bearer is given.
class BackendFunctions : public BackendWithUser {
protected:
    LocalBackend::Reply call(const QString &name, const QByteArray &payload = "{}", const QString &bearer = QString())
    {
        // Only a null QString selects the user's token. An empty one such as QString("") is sent
        // as it is, which lets tests send an empty bearer.
        return backend.send("POST", "/functions/v1/" + name, payload, bearer.isNull() ? user->accessToken : bearer);
    }

    json quota()
    {
        // check_quota is called with no extra headers and replies with an array of rows. at(0)
        // takes the first row and throws if the array is empty.
        return body(post(backend, "/rest/v1/rpc/check_quota", {{"p_user_id", user->id.toStdString()}}, user->accessToken, {}))
            .at(0);
    }
};

// words(3) is "word word word". The quota test shows the server charging such a string as 3 words.
std::string words(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += i ? " word" : "word";
    return out;
}

} // namespace

TEST_F(BackendFunctions, QuickRewriteStreamsPolishedTextEventByEvent)
{
    // Spacing, case and the final period are off in the intent, while the tokens in square
    // brackets must come back unchanged.
    const json request = {{"intent", "hello   there.  i think [PERSON_1] and [EMAIL_2]\tare  here"}, {"mode", "quick_rewrite"}};
    const auto reply = stream(backend, request, user->accessToken);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/event-stream");
    ASSERT_FALSE(reply.payloads.empty());
    EXPECT_EQ(reply.payloads.back(), "[DONE]");
    int contentEvents = 0;
    // Every payload but the last ([DONE]) must be a JSON chunk with a delta. At least three must
    // carry text, so the reply cannot arrive as a single piece.
    for (std::size_t i = 0; i + 1 < reply.payloads.size(); ++i) {
        const auto chunk = json::parse(reply.payloads[i], nullptr, false);
        ASSERT_TRUE(chunk.is_object()) << reply.payloads[i];
        ASSERT_FALSE(chunk["choices"].empty());
        ASSERT_TRUE(chunk["choices"][0].contains("delta"));
        if (!chunk["choices"][0]["delta"].value("content", std::string()).empty())
            ++contentEvents;
    }
    EXPECT_GE(contentEvents, 3);
    EXPECT_EQ(reply.text(), "Hello there. I think [PERSON_1] and [EMAIL_2] are here.");
    // Every event is one "data: " line followed by a blank line.
    EXPECT_EQ(reply.raw.find("data: "), 0u);
    // "data: [DONE]\n\n" is 14 bytes, so this holds only when the stream ends exactly with that
    // event.
    EXPECT_EQ(reply.raw.size() - reply.raw.rfind("data: [DONE]\n\n"), 14u);

    const auto received = backend.aiProxyRequests(user->email);
    ASSERT_EQ(received.size(), 1);
    // QJsonDocument and nlohmann's default object both sort keys, so equal text means the proxy
    // recorded the body as it was sent.
    EXPECT_EQ(QJsonDocument(received[0].toObject().value("body").toObject()).toJson(QJsonDocument::Compact).toStdString(),
              request.dump());
}

TEST_F(BackendFunctions, LocalWriterReplies)
{
    struct Case {
        json request;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {{{"mode", "quick_rewrite"}, {"intent", "i'm here, i said"}}, "I'm here, I said."},
        {{{"mode", "quick_rewrite"}, {"intent", "  Done!  "}}, "Done!"},
        {{{"mode", "quick_rewrite"}, {"intent", "first line\r\n\r\n\r\nsecond  line,"}}, "First line\n\nSecond line."},
        {{{"mode", "quick_rewrite"}, {"intent", "ask [PERSON_1] about it? sure"}}, "Ask [PERSON_1] about it? Sure."},
        {{{"mode", "ask_text"}, {"intent", "make it shorter"}, {"selection", "thanks [PERSON_1]  for the help"}},
         "Thanks [PERSON_1] for the help."},
        {{{"mode", "ask_voice"}, {"intent", "write a note to [PERSON_2]"}},
         "Here is a reply to your request: Write a note to [PERSON_2]."},
    };
    for (const auto &c : cases) {
        const auto first = stream(backend, c.request, user->accessToken);
        EXPECT_EQ(first.status, 200) << c.request.dump();
        EXPECT_EQ(first.text(), c.reply) << c.request.dump();
        // Each case is sent a second time, and its text must match the first.
        EXPECT_EQ(stream(backend, c.request, user->accessToken).text(), first.text()) << "deterministic";
    }
}

TEST_F(BackendFunctions, LocalFailForms)
{
    // "local-fail:<status>" inside an intent makes the proxy answer with that status. For 402 and
    // 403 only the status is checked.
    const std::vector<std::pair<std::string, int>> statuses = {{"401", 401}, {"402", 402}, {"403", 403},
                                                               {"429", 429}, {"500", 500}};
    for (const auto &[code, status] : statuses) {
        const auto reply = post(backend, "/functions/v1/ai-proxy",
                                {{"mode", "quick_rewrite"}, {"intent", "please local-fail:" + code + " now"}},
                                user->accessToken, {});
        EXPECT_EQ(reply.status, status) << code;
        const auto b = body(reply);
        if (status == 401) {
            EXPECT_EQ(b, json({{"code", 401}, {"message", "Invalid JWT"}}));
        }
        if (status == 500) {
            // The 500 form's body carries the error code payload_too_large.
            EXPECT_EQ(b["error"], "payload_too_large");
        }
        if (status == 429) {
            // The 429 form carries the quota shape: a used count, limit 2000 and an ISO reset
            // time.
            EXPECT_TRUE(b["used"].is_number_integer());
            EXPECT_EQ(b["limit"], 2000);
            EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(b["reset_at"]), Qt::ISODate).isValid());
        }
    }

    const auto empty = stream(backend, {{"mode", "ask_text"}, {"intent", "local-fail:empty"}}, user->accessToken);
    EXPECT_EQ(empty.status, 200);
    // The empty form streams no text; its only payload is [DONE].
    EXPECT_EQ(empty.payloads, std::vector<std::string>{"[DONE]"});

    const json masked = {{"mode", "quick_rewrite"}, {"intent", "tell [PERSON_1] about [PHONE_1] local-fail:drop-tokens"}};
    const auto dropped = stream(backend, masked, user->accessToken);
    EXPECT_EQ(dropped.status, 200);
    // drop-tokens still returns text, but without the masked tokens.
    EXPECT_FALSE(dropped.text().empty());
    EXPECT_EQ(dropped.text().find("[PERSON_1]"), std::string::npos);
    EXPECT_EQ(dropped.text().find("[PHONE_1]"), std::string::npos);
    // The tokens did reach the proxy: it is the reply that lost them.
    const auto received = backend.aiProxyRequests(user->email);
    // The intent of the last recorded request still holds the token.
    EXPECT_TRUE(received.last().toObject().value("body").toObject().value("intent").toString().contains("[PERSON_1]"));
}

namespace {

class BackendClockedFunctions : public BackendWithUser {
protected:
    // --test-clock makes the server's delays follow advanceClock rather than real time.
    BackendClockedFunctions()
        : BackendWithUser({"--test-clock"})
    {
    }
};

// An AI reply read on a thread of its own, watched as its events come in.
class LiveStream {
public:
    LiveStream(const LocalBackend &backend, const json &payload, const QString &bearer)
        : m_thread([this, port = backend.port(), key = backend.publishableKey().toStdString(),
                    token = bearer.toStdString(), body = payload.dump()] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60);
            httplib::Request req;
            req.method = "POST";
            req.path = "/functions/v1/ai-proxy";
            req.headers = {{"apikey", key}, {"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
            req.body = body;
            req.response_handler = [this](const httplib::Response &response) {
                // Every callback takes the mutex, because the test thread reads the same fields in
                // waitForEvents and result.
                std::lock_guard lock(m_mutex);
                m_status = response.status;
                return true;
            };
            req.content_receiver = [this](const char *data, size_t length, uint64_t, uint64_t) {
                std::lock_guard lock(m_mutex);
                m_raw.append(data, length);
                ++m_reads;
                m_changed.notify_all();
                return true;
            };
            httplib::Response res;
            httplib::Error error = httplib::Error::Success;
            client.send(req, res, error);
            // m_finished is set under the lock after send returns, whatever its outcome, so
            // result() cannot wait forever on a request that has ended.
            std::lock_guard lock(m_mutex);
            m_finished = true;
            m_changed.notify_all();
        })
    {
    }
    // Joins the request thread, so destruction blocks until the request ends.
    ~LiveStream() { m_thread.join(); }

    // Waits until `count` events came (or the reply ended); the events so far.
    int waitForEvents(int count, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        // Returns early when the reply ends, so the count can be below count. With a zero limit it
        // just reports the events received so far.
        m_changed.wait_for(lock, limit, [&] { return events() >= count || m_finished; });
        return events();
    }
    EventStream result()
    {
        std::unique_lock lock(m_mutex);
        // Blocks until the request thread has finished, then splits raw into payloads.
        m_changed.wait(lock, [&] { return m_finished; });
        EventStream out;
        out.reads = m_reads;
        out.status = m_status;
        out.raw = m_raw;
        // Each payload runs from just after "data: " to the next newline.
        for (std::size_t at = m_raw.find("data: "); at != std::string::npos; at = m_raw.find("data: ", at + 1))
            out.payloads.push_back(m_raw.substr(at + 6, m_raw.find('\n', at) - at - 6));
        return out;
    }

private:
    int events() const
    {
        int count = 0;
        // Counts one event per "\n\n" separator; the search resumes two bytes on, so "\n\n\n\n"
        // counts as two. Callers hold m_mutex.
        for (std::size_t at = m_raw.find("\n\n"); at != std::string::npos; at = m_raw.find("\n\n", at + 2))
            ++count;
        return count;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_raw;
    int m_status = 0;
    int m_reads = 0;
    bool m_finished = false;
    // Declared last because members start in declaration order, so the mutex, condition variable
    // and strings exist before the thread uses them.
    std::thread m_thread;
};

} // namespace

TEST_F(BackendClockedFunctions, SlowFormPacesItsEventsByTheServersClock)
{
    // Three pieces: the role, the pieces, the end and [DONE] are six events
    // spread over ten seconds of the server's clock.
    LiveStream slow(backend, {{"mode", "quick_rewrite"}, {"intent", "one two three four five six local-fail:slow"}},
                    user->accessToken);
    // 10000 / 6 is 1666 ms. One step and then five more move the clock 9996 ms in all.
    const auto step = std::chrono::milliseconds(10000 / 6);
    // The first event is awaited in real time, before the clock moves at all.
    ASSERT_EQ(slow.waitForEvents(1, 10s), 1) << "the first event comes at once";
    ASSERT_TRUE(backend.advanceClock(step));
    EXPECT_EQ(slow.waitForEvents(2, 5s), 2) << "one step of the clock, one event";
    // The rest of the ten seconds on the clock: the rest of the stream, with
    // no real time to wait for.
    ASSERT_TRUE(backend.advanceClock(5 * step));
    // Later events depend on the server's clock; the real-time limits here only cover delivery.
    EXPECT_EQ(slow.waitForEvents(6, 5s), 6);
    const auto reply = slow.result();
    EXPECT_EQ(reply.text(), "One two three four five six local-fail:slow.");
    EXPECT_EQ(reply.payloads.back(), "[DONE]");
    // At least three separate reads show the events were not gathered into one delivery.
    EXPECT_GE(reply.reads, 3) << "events arrive one by one";
}

TEST_F(BackendFunctions, AiProxyRefusesBadRequests)
{
    // Ten bytes, base64-encoded, sent as a screenshot that the proxy accepts further down. The
    // GIF89a-prefixed screenshot in the table is refused.
    const std::string jpeg = QByteArray("\xFF\xD8\xFF\xE0 jpeg?", 10).toBase64().toStdString();
    // Each case holds a raw body, the expected status and the error code. A selection of the wrong
    // type counts as invalid_json, the same as truncated JSON, and words(20001) exceeds the
    // intent's limit.
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {R"({"mode":"translate","intent":"x"})", 400, "invalid_mode"},
        {R"({"intent":"x"})", 400, "invalid_mode"},
        {R"({"mode":"ask_text","intent":"  "})", 400, "empty_intent"},
        {R"({"mode":"ask_text"})", 400, "empty_intent"},
        {json({{"mode", "ask_text"}, {"intent", words(20001)}}).dump(), 400, "intent_too_long"},
        {R"({"mode":"ask_text","intent":"x","screenshot":"not base64!"})", 400, "invalid_screenshot"},
        {json({{"mode", "ask_text"}, {"intent", "x"}, {"screenshot", QByteArray("GIF89a").toBase64().toStdString()}}).dump(),
         400, "invalid_screenshot"},
        {R"({"mode":"ask_text","intent":"x","target_person_id":"a b"})", 400, "invalid_target_person_id"},
        {R"({"mode":"ask_voice","intent":"x","audio":"UklGRg=="})", 400, "audio_not_accepted"},
        {R"({"mode":"ask_text","intent":"x","selection":7})", 400, "invalid_json"},
        {R"({"mode":"ask_text",)", 400, "invalid_json"},
    };
    for (const auto &[payload, status, code] : cases) {
        const auto reply = call("ai-proxy", QByteArray::fromStdString(payload));
        EXPECT_EQ(reply.status, status) << payload.substr(0, 80);
        EXPECT_EQ(body(reply)["error"], code) << payload.substr(0, 80);
    }
    const auto withScreenshot = stream(backend,
                                       {{"mode", "ask_text"}, {"intent", "what is this"}, {"screenshot", jpeg},
                                        {"screenshot_app", "Editor"}, {"screenshot_title", "notes.txt"}},
                                       user->accessToken);
    EXPECT_EQ(withScreenshot.status, 200);

    // An empty bearer, a malformed one and the publishable key are all refused with the same 401
    // body.
    for (const QString &bearer : {QString(""), QString("garbage"), backend.publishableKey()}) {
        const auto reply = call("ai-proxy", R"({"mode":"ask_text","intent":"x"})", bearer);
        EXPECT_EQ(reply.status, 401) << bearer.toStdString();
        EXPECT_EQ(body(reply), json({{"code", 401}, {"message", "Invalid JWT"}}));
    }
}

TEST_F(BackendFunctions, WeeklyQuotaCountsWordsAndPlanRaisesIt)
{
    // First 1500 words are charged. Then 100 + 500 = 600 more make 2100, because intent and
    // selection both count, and a request admitted under 2000 is charged in full even when it
    // crosses the limit.
    ASSERT_EQ(stream(backend, {{"mode", "quick_rewrite"}, {"intent", words(1500)}}, user->accessToken).status, 200);
    EXPECT_EQ(quota()["words_used"], 1500);
    ASSERT_EQ(stream(backend, {{"mode", "ask_text"}, {"intent", words(100)}, {"selection", words(500)}}, user->accessToken).status,
              200);
    const auto used = quota();
    EXPECT_EQ(used["words_used"], 2100);
    EXPECT_EQ(used["allowed"], false);

    // With 2100 of 2000 used, another request gets 429 with the same reset time that check_quota
    // reports, and nothing is charged for it.
    const auto refused = call("ai-proxy", R"({"mode":"ask_text","intent":"one more"})");
    ASSERT_EQ(refused.status, 429);
    const auto b = body(refused);
    EXPECT_EQ(b["used"], 2100);
    EXPECT_EQ(b["limit"], 2000);
    EXPECT_EQ(b["reset_at"], used["reset_at"]);
    EXPECT_EQ(quota()["words_used"], 2100) << "a refused request counts nothing";

    // Checkout page: the Subscribe button makes the plan pro.
    const QUrl checkout(QString::fromStdString(body(call("stripe-checkout"))["url"]));
    EXPECT_EQ(checkout.host(), "127.0.0.1");
    EXPECT_EQ(backend.send("GET", checkout.path() + "?" + checkout.query()).status, 200);
    const QByteArray form = "session=" + QUrlQuery(checkout).queryItemValue("session").toUtf8() + "&action=pay";
    // Posting the form with action=pay answers with a 303 redirect to the app's billing success
    // address.
    const auto paid = backend.send("POST", checkout.path(), form, {}, {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(paid.status, 303);
    EXPECT_EQ(paid.header("Location"), "io.solvane.app://billing/success");
    const auto subscription = body(backend.send("GET", "/rest/v1/subscriptions?select=plan_id,status,current_period_end&user_id=eq."
                                                           + user->id + "&limit=1",
                                                {}, user->accessToken));
    ASSERT_EQ(subscription.size(), 1u);
    EXPECT_EQ(subscription[0]["plan_id"], "pro");
    EXPECT_EQ(subscription[0]["status"], "active");
    EXPECT_TRUE(subscription[0]["current_period_end"].is_string());
    // The pro plan lifts the limit to 100000, so a request refused at 2100 words now streams.
    EXPECT_EQ(quota()["word_limit"], 100000);
    EXPECT_EQ(stream(backend, {{"mode", "ask_text"}, {"intent", "one more"}}, user->accessToken).status, 200);
    // Posting the same session a second time gets 404.
    EXPECT_EQ(backend.send("POST", checkout.path(), form, {}, {{"Content-Type", "application/x-www-form-urlencoded"}}).status,
              404)
        << "a checkout page is used once";
}

TEST_F(BackendFunctions, ConcurrentRequestsNearTheLimitStopAtIt)
{
    // 1990 of 2000 words used; thirty requests of five words race for the
    // rest over real connections: each is sent but its last byte, then all
    // last bytes at once. (The quota charge test pauses one charge to show
    // the interleaving this only makes likely.)
    ASSERT_EQ(stream(backend, {{"mode", "ask_text"}, {"intent", words(10)}, {"selection", words(1980)}}, user->accessToken).status,
              200);
    ASSERT_EQ(quota()["words_used"], 1990);
    constexpr int kRacers = 30;
    const std::string payload = json({{"mode", "quick_rewrite"}, {"intent", words(5)}}).dump();
    // A hand-written request with Connection: close, so each racer's read ends when the server
    // closes the connection.
    const std::string request = "POST /functions/v1/ai-proxy HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(backend.port())
        + "\r\napikey: " + backend.publishableKey().toStdString() + "\r\nAuthorization: Bearer "
        + user->accessToken.toStdString() + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
        + std::to_string(payload.size()) + "\r\n\r\n" + payload;
    std::vector<std::unique_ptr<RawConnection>> racers;
    for (int i = 0; i < kRacers; ++i) {
        racers.push_back(std::make_unique<RawConnection>(backend.port()));
        // All but the last byte go out now, so the server holds each request incomplete until its
        // final byte arrives.
        racers.back()->send(request.substr(0, request.size() - 1));
    }
    std::atomic<bool> go = false;
    std::vector<std::thread> senders;
    for (auto &racer : racers) {
        // Each thread spins on go and then sends its last byte, so all the requests complete at
        // nearly the same moment.
        senders.emplace_back([&, connection = racer.get()] {
            while (!go) {
            }
            connection->send(request.substr(request.size() - 1));
        });
    }
    go = true;
    for (auto &sender : senders)
        sender.join();
    // Traced: 1990 → 1995 → 2000 admits two requests. Every later one finds the limit reached and
    // gets 429, so the total stays at 2000.
    int accepted = 0, refused = 0;
    for (auto &racer : racers) {
        const int status = racer->read(std::chrono::seconds(20)).status;
        accepted += status == 200 ? 1 : 0;
        refused += status == 429 ? 1 : 0;
    }
    EXPECT_EQ(accepted, 2);
    EXPECT_EQ(refused, kRacers - 2);
    EXPECT_EQ(quota()["words_used"], 2000);

    // One request bigger than any the application sends is refused whole.
    std::string many;
    // 20001 one-letter words go in the selection. This is refused with 413, unlike the 400
    // intent_too_long for an over-long intent.
    for (int i = 0; i < 20001; ++i)
        many += i ? " a" : "a";
    const auto tooLarge = call("ai-proxy", QByteArray::fromStdString(json({{"mode", "ask_text"}, {"intent", "x"}, {"selection", many}}).dump()));
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(body(tooLarge)["error"], "payload_too_large");
}

TEST(BackendFailureForms, OnlyWithTheTestOption)
{
    // Started as for real use: the failure forms are plain text.
    LocalBackend backend({}, LocalBackend::FailureForms::Off);
    ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
    const auto user = backend.createConfirmedUser();
    ASSERT_TRUE(user);
    for (const std::string form : {"local-fail:429", "local-fail:401", "local-fail:empty"}) {
        const auto reply = stream(backend, {{"mode", "quick_rewrite"}, {"intent", "tell them " + form}}, user->accessToken);
        EXPECT_EQ(reply.status, 200) << form;
        // The marker is treated as ordinary text and comes back in the rewritten reply.
        EXPECT_NE(reply.text().find(form), std::string::npos) << form;
    }
}

TEST_F(BackendFunctions, BillingFunctions)
{
    // The price function returns fixed values. The portal is refused with 400 while the user is on
    // the free plan.
    EXPECT_EQ(body(call("stripe-price")),
              json({{"name", "Solvane Pro"}, {"amount_cents", 1200}, {"currency", "usd"}, {"interval", "month"}}));
    const auto noPortal = call("stripe-portal");
    EXPECT_EQ(noPortal.status, 400) << "nothing to manage on the free plan";

    // Builds the form that a checkout or portal page posts, taking the session item from the page
    // URL.
    auto submit = [&](const QUrl &page, const QByteArray &action) {
        const QByteArray form = "session=" + QUrlQuery(page).queryItemValue("session").toUtf8() + "&action=" + action;
        return backend.send("POST", page.path(), form, {}, {{"Content-Type", "application/x-www-form-urlencoded"}});
    };
    // Cancelling a checkout redirects to the cancel address and creates no subscription row.
    const auto cancelled = submit(QUrl(QString::fromStdString(body(call("stripe-checkout"))["url"])), "cancel");
    EXPECT_EQ(cancelled.header("Location"), "io.solvane.app://billing/cancel");
    EXPECT_EQ(body(backend.send("GET", "/rest/v1/subscriptions", {}, user->accessToken)), json::array());

    // After a paid checkout the portal is offered at /_local/portal, and its cancel-plan action
    // marks the subscription canceled.
    submit(QUrl(QString::fromStdString(body(call("stripe-checkout"))["url"])), "pay");
    const QUrl portal(QString::fromStdString(body(call("stripe-portal"))["url"]));
    EXPECT_EQ(portal.path(), "/_local/portal");
    EXPECT_EQ(submit(portal, "cancel-plan").header("Location"), "io.solvane.app://billing/success");
    EXPECT_EQ(body(backend.send("GET", "/rest/v1/subscriptions?select=status", {}, user->accessToken)),
              json::array({{{"status", "canceled"}}}));
    // A canceled subscription falls back to the 2000-word limit.
    EXPECT_EQ(quota()["word_limit"], 2000) << "a cancelled plan is not entitled";

    // Malformed JSON sent to the price function gets bad_json with a message.
    EXPECT_EQ(body(call("stripe-price", "{")), json({{"error", "bad_json"}, {"message", "The body is not valid JSON"}}));
}

TEST_F(BackendFunctions, DeleteAccountRemovesUserRowsAndSessions)
{
    // A second user shows that deletion touches only the caller's account.
    const auto other = backend.createConfirmedUser();
    ASSERT_TRUE(other);
    ASSERT_EQ(backend.send("PATCH", "/rest/v1/profiles", R"({"name":"Gone"})", user->accessToken).status, 204);
    const auto deleted = backend.send("POST", "/functions/v1/delete-account", {}, user->accessToken);
    EXPECT_EQ(deleted.status, 200);

    // After deletion, the old access token gets 403 from /auth/v1/user and 401 from the functions,
    // and neither the refresh token nor the password still works.
    EXPECT_EQ(backend.send("GET", "/auth/v1/user", {}, user->accessToken).status, 403);
    EXPECT_EQ(call("ai-proxy", R"({"mode":"ask_text","intent":"x"})").status, 401);
    EXPECT_EQ(post(backend, "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", user->refreshToken.toStdString()}}).status,
              400);
    EXPECT_FALSE(backend.signIn(user->email, user->password));

    // The address can sign up afresh, with fresh rows.
    const auto again = backend.createConfirmedUser(user->email);
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, user->id);
    EXPECT_EQ(body(backend.send("GET", "/rest/v1/profiles?select=name", {}, again->accessToken)),
              json::array({{{"name", nullptr}}}));
    EXPECT_EQ(backend.send("GET", "/auth/v1/user", {}, other->accessToken).status, 200);
}

// A stolen access token deletes nothing: the deletion asks the proof a
// password change asks (a sign-in of the last 10 minutes, or the mailed
// reauthentication code as "nonce"), with its error codes.
TEST(BackendAccountDeletion, AStaleTokenDeletesNothingWithoutTheProofAPasswordChangeAsks)
{
    // The test clock lets the sign-in age past the ten-minute window without real waiting.
    LocalBackend backend({"--test-clock"});
    ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
    const auto owner = backend.createConfirmedUser("owner@example.com", "owner-secret");
    ASSERT_TRUE(owner);
    auto remove = [&](const QString &token, const QByteArray &payload) {
        return backend.send("POST", "/functions/v1/delete-account", payload, token);
    };
    auto stillThere = [&] { return backend.send("GET", "/auth/v1/user", {}, owner->accessToken).status == 200; };
    // Returns the code of the newest mail to the owner, or an empty string when none came.
    auto lastCode = [&] {
        const QJsonArray mails = backend.mailbox(owner->email);
        return mails.isEmpty() ? std::string() : mails.last().toObject().value("code").toString().toStdString();
    };

    // Twenty minutes on, the token still works, but deletes nothing alone.
    ASSERT_TRUE(backend.advanceClock(std::chrono::minutes(20)));
    // An absent body, an empty object or an empty nonce ask for reauthentication; a wrong nonce is
    // not valid; a number instead of a string is bad_json. None of them deletes the account.
    const std::vector<std::tuple<QByteArray, int, std::string>> refused = {
        {{}, 400, "reauthentication_needed"},
        {"{}", 400, "reauthentication_needed"},
        {R"({"nonce":""})", 400, "reauthentication_needed"},
        {R"({"nonce":"000000"})", 400, "reauthentication_not_valid"},
        {R"({"nonce":123456})", 400, "bad_json"},
    };
    for (const auto &[payload, status, code] : refused) {
        const auto reply = remove(owner->accessToken, payload);
        EXPECT_EQ(reply.status, status) << payload.toStdString();
        EXPECT_EQ(errorCode(reply), code) << payload.toStdString() << ": " << reply.body.toStdString();
        EXPECT_TRUE(stillThere()) << payload.toStdString();
    }

    // Wrong codes count as they do for a password change: the fifth voids
    // the code, and then even the right one is refused until a new one is
    // mailed.
    ASSERT_EQ(backend.send("GET", "/auth/v1/reauthenticate", {}, owner->accessToken).status, 200);
    const std::string voided = lastCode();
    for (int i = 0; i < 5; ++i)
        remove(owner->accessToken, QByteArray::fromStdString(json({{"nonce", voided == "999999" ? "999998" : "999999"}}).dump()));
    // After five wrong tries even the mailed code is refused, with 429.
    const auto limited = remove(owner->accessToken, QByteArray::fromStdString(json({{"nonce", voided}}).dump()));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(errorCode(limited), "over_request_rate_limit");
    EXPECT_TRUE(stillThere());

    // A new mailed code deletes the account, once.
    ASSERT_TRUE(backend.advanceClock(std::chrono::seconds(61)));
    ASSERT_EQ(backend.send("GET", "/auth/v1/reauthenticate", {}, owner->accessToken).status, 200);
    const auto deleted = remove(owner->accessToken, QByteArray::fromStdString(json({{"nonce", lastCode()}}).dump()));
    EXPECT_EQ(deleted.status, 200) << deleted.body.toStdString();
    EXPECT_EQ(body(deleted), json({{"deleted", true}}));
    EXPECT_FALSE(stillThere());

    // A sign-in of the last ten minutes is proof enough, without a code.
    const auto fresh = backend.createConfirmedUser("fresh@example.com", "fresh-secret");
    ASSERT_TRUE(fresh);
    // Nine minutes after the account's sign-in it is still within the window, so an empty body
    // deletes it.
    ASSERT_TRUE(backend.advanceClock(std::chrono::minutes(9)));
    EXPECT_EQ(remove(fresh->accessToken, {}).status, 200);
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, for instance when no write-ahead log
    // exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string storedPasswordHash(const LocalBackend &backend, const QString &userId)
{
    sqlite3 *db = nullptr;
    std::string hash;
    const std::string file = backend.dataDir().toStdString() + "/backend.sqlite3";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        const QByteArray id = userId.toUtf8();
        // The id is bound rather than spliced in, and SQLITE_TRANSIENT makes SQLite copy its
        // bytes. The hash stays empty when no row matches.
        if (sqlite3_prepare_v2(db, "SELECT password_hash FROM users WHERE id = ?", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_bind_text(stmt, 1, id.constData(), id.size(), SQLITE_TRANSIENT) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            hash = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return hash;
}

} // namespace

// An account that changed its address, with a change still pending, is
// deleted: nothing kept under any of its addresses stays, and the database
// files no longer hold its bytes.
TEST(BackendAccountDeletion, LeavesNothingUnderAnyAddressAndOverwritesTheRows)
{
    LocalBackend backend({"--test-clock"});
    ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
    const QString first = "first-address@example.com", second = "second-address@example.com",
                  pending = "pending-address@example.com";
    // A known password is used, so its stored hash can be searched for in the files later.
    auto user = backend.createConfirmedUser(first, "deleted-secret");
    ASSERT_TRUE(user);
    const auto bystander = backend.createConfirmedUser();
    ASSERT_TRUE(bystander);
    ASSERT_EQ(backend.send("PATCH", "/rest/v1/profiles", R"({"name":"Quillon Marrowfax","company":"Vexlinder Works"})",
                           user->accessToken)
                  .status,
              204);
    auto ask = [&](const QString &token, const std::string &intent) {
        return stream(backend, {{"mode", "ask_text"}, {"intent", intent}}, token).status;
    };
    // Wrong-password sign-ins leave rows in sign_in_failures, which the deletion must clear.
    auto signInFails = [&](const QString &email) {
        return post(backend, "/auth/v1/token?grant_type=password", {{"email", email.toStdString()}, {"password", "wrong"}}).status;
    };
    ASSERT_EQ(ask(user->accessToken, "asked under the first address"), 200);
    ASSERT_EQ(ask(bystander->accessToken, "asked by somebody else"), 200);
    EXPECT_EQ(signInFails(first), 400);

    // The first change goes through (codes from both addresses); a second one
    // is left pending.
    auto changeTo = [&](const QString &address) {
        return backend.send("PUT", "/auth/v1/user", QByteArray::fromStdString(json({{"email", address.toStdString()}}).dump()),
                            user->accessToken, kVersioned);
    };
    auto codeOf = [&](const QString &address) {
        return backend.mailbox(address).last().toObject().value("code").toString().toStdString();
    };
    ASSERT_EQ(changeTo(second).status, 200);
    // The change completes only after codes from both the new address and the old one are
    // verified.
    for (const QString &address : {second, first})
        post(backend, "/auth/v1/verify", {{"type", "email_change"}, {"email", address.toStdString()}, {"token", codeOf(address)}});
    ASSERT_EQ(body(backend.send("GET", "/auth/v1/user", {}, user->accessToken))["email"], second.toStdString());
    ASSERT_EQ(ask(user->accessToken, "asked under the second address"), 200);
    EXPECT_EQ(signInFails(second), 400);
    // The clock moves 60 s before the second change request.
    ASSERT_TRUE(backend.advanceClock(std::chrono::seconds(60)));
    ASSERT_EQ(changeTo(pending).status, 200);
    ASSERT_FALSE(backend.mailbox(pending).isEmpty());
    // The hash is read before deletion, so that its bytes can be sought in the files afterwards.
    const std::string hash = storedPasswordHash(backend, user->id);
    ASSERT_FALSE(hash.empty());

    ASSERT_EQ(backend.send("POST", "/functions/v1/delete-account", {}, user->accessToken).status, 200);
    for (const QString &address : {first, second, pending}) {
        EXPECT_TRUE(backend.mailbox(address).isEmpty()) << address.toStdString();
        EXPECT_TRUE(backend.aiProxyRequests(address).isEmpty()) << address.toStdString();
    }
    EXPECT_EQ(countRows(backend, "sign_in_failures"), 0);
    // The bystander's proxy request and mail remain.
    EXPECT_EQ(backend.aiProxyRequests(bystander->email).size(), 1) << "other accounts keep theirs";
    EXPECT_FALSE(backend.mailbox(bystander->email).isEmpty());

    // Removed rows are overwritten, in the database and in its write-ahead log.
    const QByteArray files = fileBytes(backend.dataDir() + "/backend.sqlite3") + fileBytes(backend.dataDir() + "/backend.sqlite3-wal");
    ASSERT_FALSE(files.isEmpty());
    EXPECT_TRUE(files.contains(bystander->email.toUtf8())) << "the files are read as they are";
    for (const QByteArray &kept : {first.toUtf8(), second.toUtf8(), pending.toUtf8(), QByteArray("Quillon Marrowfax"),
                                   QByteArray("Vexlinder Works"), QByteArray::fromStdString(hash)})
        EXPECT_FALSE(files.contains(kept)) << kept.toStdString();
}

namespace {

QByteArray wav(int sampleRate, int channels, int seconds100ths)
{
    // A 16-bit PCM file of silence with sampleRate * seconds100ths / 100 * channels samples.
    // wav(16000, 1, 100) is one second: 16000 samples, 32000 data bytes and a RIFF size of 36 +
    // 32000.
    const int samples = sampleRate * seconds100ths / 100 * channels;
    QByteArray data(samples * 2, '\0');
    QByteArray out;
    auto u32 = [&out](quint32 v) { out.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&out](quint16 v) { out.append(reinterpret_cast<const char *>(&v), 2); };
    out += "RIFF";
    u32(36 + data.size());
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(sampleRate);
    // The byte rate and block align both follow from two bytes per sample per channel.
    u32(sampleRate * channels * 2);
    u16(channels * 2);
    u16(16);
    out += "data";
    u32(data.size());
    return out + data;
}

QByteArray multipart(const QByteArray &file)
{
    // The boundary must match the one in kMultipart's Content-Type.
    return "--solvane.BOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"dictation.wav\"\r\n"
           "Content-Type: audio/wav\r\n\r\n"
        + file + "\r\n--solvane.BOUNDARY--\r\n";
}

const QList<QPair<QByteArray, QByteArray>> kMultipart = {{"Content-Type", "multipart/form-data; boundary=solvane.BOUNDARY"}};

} // namespace

TEST_F(BackendFunctions, TranscribesSpokenWav)
{
    QTemporaryDir dir;
    const QString spoken = dir.filePath("spoken.wav");
    const QString converted = dir.filePath("dictation.wav");
    // Needs espeak-ng and sox on the PATH. sox converts the speech to 16 kHz mono 16-bit and pads
    // it with 0.3 s of silence on each side.
    ASSERT_EQ(QProcess::execute("espeak-ng", {"-v", "en-us", "-s", "130", "-w", spoken, "please call me tomorrow morning"}), 0);
    ASSERT_EQ(QProcess::execute("sox", {spoken, "-r", "16000", "-c", "1", "-b", "16", converted, "pad", "0.3", "0.3"}), 0);
    QFile file(converted);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));

    const auto reply = backend.send("POST", "/functions/v1/transcribe", multipart(file.readAll()), user->accessToken, kMultipart);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const auto b = body(reply);
    // Only this phrase must appear, not the whole sentence.
    EXPECT_NE(b["text"].get<std::string>().find("tomorrow morning"), std::string::npos) << b.dump();
    EXPECT_EQ(b["language"], "en");
    EXPECT_TRUE(b["confidence"].is_number());
}

TEST_F(BackendFunctions, TranscriptionRefusals)
{
    // wav(16000, 1, 10) is 0.1 s (too short) and 30100 is 301 s (413). One second of silence
    // passes the format checks but holds no speech. 44.1 kHz and stereo are refused as
    // unsupported.
    const std::vector<std::tuple<std::string, QByteArray, int, std::string>> cases = {
        {"silence", multipart(wav(16000, 1, 100)), 422, "no_speech_detected"},
        {"too short", multipart(wav(16000, 1, 10)), 400, "audio_too_short"},
        {"too long", multipart(wav(16000, 1, 30100)), 413, "audio_too_large"},
        {"44.1 kHz", multipart(wav(44100, 1, 100)), 400, "unsupported_audio_type"},
        {"stereo", multipart(wav(16000, 2, 100)), 400, "unsupported_audio_type"},
        {"not a wav", multipart("ID3 this is an mp3"), 400, "unsupported_audio_type"},
        {"no parts", "--solvane.BOUNDARY--\r\n", 400, "invalid_request"},
        {"other part", "--solvane.BOUNDARY\r\nContent-Disposition: form-data; name=\"audio\"\r\n\r\nx\r\n--solvane.BOUNDARY--\r\n",
         400, "unsupported_audio_type"},
    };
    for (const auto &[name, payload, status, code] : cases) {
        const auto reply = backend.send("POST", "/functions/v1/transcribe", payload, user->accessToken, kMultipart);
        EXPECT_EQ(reply.status, status) << name;
        EXPECT_EQ(body(reply)["error"], code) << name;
    }
    // Without a token the upload is refused with 401.
    EXPECT_EQ(backend.send("POST", "/functions/v1/transcribe", multipart(wav(16000, 1, 100)), "", kMultipart).status, 401);
}

TEST_F(BackendFunctions, OversizedBodiesAndUnknownPaths)
{
    // A 21 MiB body, after which the server must still answer other requests.
    const QByteArray huge(21 * 1024 * 1024, 'a');
    const auto tooLarge = backend.send("POST", "/functions/v1/ai-proxy", huge, user->accessToken);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(backend.send("GET", "/rest/v1/profiles", {}, user->accessToken).status, 200) << "the server lives on";
    EXPECT_EQ(backend.send("GET", "/nowhere").status, 404);
    EXPECT_EQ(backend.send("POST", "/functions/v1/no-such-function", "{}", user->accessToken).status, 404);
}

TEST_F(BackendFunctions, LogHoldsNoSecrets)
{
    // signIn uses the password grant, and its request line is the one expected in the log.
    const auto signedIn = backend.signIn(user->email, user->password);
    ASSERT_TRUE(signedIn);
    post(backend, "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", signedIn->refreshToken.toStdString()}});
    stream(backend, {{"mode", "quick_rewrite"}, {"intent", "my secret text"}}, signedIn->accessToken);
    const QUrl link(backend.mailbox(user->email)[0].toObject().value("link").toString());
    // Follows the mailed link, whose token travels in the query string.
    backend.send("GET", link.path() + "?" + link.query(QUrl::FullyEncoded));

    // A JSON body sent as a form: its text must not turn into logged query items.
    backend.send("POST", "/auth/v1/signup", R"({"email":"form@example.com","password":"form-body-secret"})", {},
                 {{"Content-Type", "application/x-www-form-urlencoded"}});

    const QString log = backend.log();
    EXPECT_TRUE(log.contains("POST /auth/v1/token?grant_type=password 200"));
    const QString code = backend.mailbox(user->email)[0].toObject().value("code").toString();
    const QString linkToken = QUrlQuery(link).queryItemValue("token");
    // The log may hold request lines, but none of these values.
    for (const QString &secret : {user->password, user->accessToken, user->refreshToken, signedIn->accessToken,
                                  signedIn->refreshToken, code, linkToken, QString("my secret text"), user->email,
                                  QString("form-body-secret"), QString("form@example.com")}) {
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    }
}

namespace {

// A stand-in for an OpenAI-compatible endpoint on a free loopback port.
class FakeModel {
public:
    // Silent: answers nothing until it goes. Drip: one token at once, then
    // one every 30 s. EndlessLine: an event line that never ends (it gives up
    // after 64 MB, or once the reader is gone).
    enum class Behaviour { Stream, Refuse, FailMidway, Silent, Drip, EndlessLine };

    explicit FakeModel(Behaviour behaviour)
    {
        // The handler records the request body and the Authorization header, then acts by
        // behaviour.
        m_server.Post("/v1/chat/completions", [this, behaviour](const httplib::Request &req, httplib::Response &res) {
            m_request = json::parse(req.body, nullptr, false);
            m_authorization = req.get_header_value("Authorization");
            if (behaviour == Behaviour::Silent) {
                std::unique_lock lock(m_mutex);
                // Silent holds the connection without answering until the destructor sets
                // m_stopping.
                m_changed.wait(lock, [this] { return m_stopping; });
                return;
            }
            if (behaviour == Behaviour::Drip) {
                // The first call (offset 0) writes a token at once. Each later call waits up to 30
                // s of real time and ends on stop or once more than 200 bytes went out; at 50
                // bytes per token, that is after five.
                res.set_chunked_content_provider("text/event-stream", [this](size_t offset, httplib::DataSink &sink) {
                    if (offset > 0) {
                        std::unique_lock lock(m_mutex);
                        if (m_changed.wait_for(lock, 30s, [this] { return m_stopping; }) || offset > 200) {
                            sink.done();
                            return true;
                        }
                    }
                    const std::string token = "data: {\"choices\":[{\"delta\":{\"content\":\"Tok \"}}]}\n\n";
                    {
                        std::lock_guard lock(m_mutex);
                        // m_sent counts the tokens written, for waitForTokens.
                        ++m_sent;
                        m_changed.notify_all();
                    }
                    return sink.write(token.data(), token.size());
                });
                return;
            }
            if (behaviour == Behaviour::EndlessLine) {
                res.set_chunked_content_provider("text/event-stream", [this](size_t offset, httplib::DataSink &sink) {
                    // A 64 KiB piece ("data: " plus filler) with no newline, so the event line
                    // never ends.
                    static const std::string piece = "data: " + std::string(64 * 1024 - 6, 'x');
                    const bool stopping = [this] {
                        std::lock_guard lock(m_mutex);
                        return m_stopping;
                    }();
                    // Gives up after 64 MiB, that is 1024 pieces, or when stopping.
                    if (offset >= 64 * 1024 * 1024 || stopping) {
                        sink.done();
                        return true;
                    }
                    // A failed write means the backend closed the connection, which readerGone
                    // records.
                    if (!sink.write(piece.data(), piece.size())) {
                        std::lock_guard lock(m_mutex);
                        m_readerGone = true;
                        return false;
                    }
                    return true;
                });
                return;
            }
            if (behaviour == Behaviour::Refuse) {
                // Refuse answers 503 with an error object before any stream begins.
                res.status = 503;
                res.set_content(R"({"error":{"message":"overloaded"}})", "application/json");
                return;
            }
            if (behaviour == Behaviour::FailMidway) {
                // FailMidway sends one content event, then an error object in place of a chunk,
                // and no [DONE].
                res.set_content("data: {\"choices\":[{\"delta\":{\"content\":\"Half\"}}]}\n\n"
                                "data: {\"error\":{\"message\":\"context length exceeded\"}}\n\n",
                                "text/event-stream");
                return;
            }
            // The default reply puts a ": keep-alive" comment line between its content events and
            // ends with [DONE].
            res.set_content("data: {\"choices\":[{\"delta\":{\"content\":\"Model \"}}]}\n\n"
                            ": keep-alive\n\n"
                            "data: {\"choices\":[{\"delta\":{\"content\":\"reply [PERSON_1]\"}}]}\n\n"
                            "data: [DONE]\n\n",
                            "text/event-stream");
        });
        // Bound and listening here: connections queue until the thread serves them.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The thread starts after bind, so m_port is already known when the constructor returns.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FakeModel()
    {
        {
            std::lock_guard lock(m_mutex);
            // m_stopping is set under the lock and every waiter is woken first, so Silent and Drip
            // handlers return and stop() can finish before the join.
            m_stopping = true;
        }
        m_changed.notify_all();
        m_server.stop();
        m_thread.join();
    }
    // The base URL that is passed to the backend as --llm-url.
    QString url() const { return QString("http://127.0.0.1:%1/v1").arg(m_port); }
    json request() const { return m_request; }
    // Waits until `count` tokens went out; whether they did.
    bool waitForTokens(int count, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        // True once m_sent reaches count within limit.
        return m_changed.wait_for(lock, limit, [&] { return m_sent >= count; });
    }
    bool readerGone()
    {
        std::lock_guard lock(m_mutex);
        return m_readerGone;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    int m_sent = 0;
    bool m_readerGone = false;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    json m_request;
    std::string m_authorization;
};

} // namespace

TEST(BackendRelay, ForwardsToConfiguredModelAndReportsItsFailure)
{
    FakeModel model(FakeModel::Behaviour::Stream);
    // The --llm-model value must reach the model as its "model" field.
    LocalBackend backend({"--llm-url", model.url(), "--llm-model", "tiny"});
    ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
    const auto user = backend.createConfirmedUser();
    ASSERT_TRUE(user);
    const auto reply = stream(backend, {{"mode", "quick_rewrite"}, {"intent", "hi [PERSON_1]"}}, user->accessToken);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.text(), "Model reply [PERSON_1]");
    EXPECT_EQ(reply.payloads.back(), "[DONE]");
    const auto sent = model.request();
    EXPECT_EQ(sent["model"], "tiny");
    EXPECT_EQ(sent["stream"], true);
    EXPECT_EQ(sent["messages"][0]["role"], "system");
    EXPECT_NE(sent["messages"][0]["content"].get<std::string>().find("professional"), std::string::npos)
        << "the writing style is in the system prompt";
    // The user's intent, token included, is forwarded as the second message.
    EXPECT_EQ(sent["messages"][1]["content"], "hi [PERSON_1]");
    // The failure forms still answer locally.
    EXPECT_EQ(backend.send("POST", "/functions/v1/ai-proxy", R"({"mode":"ask_text","intent":"local-fail:402"})",
                           user->accessToken)
                  .status,
              402);

    // A model that fails in the middle of its reply: its error object becomes
    // an error event the client reads as a failed model.
    FakeModel midway(FakeModel::Behaviour::FailMidway);
    LocalBackend third({"--llm-url", midway.url()});
    const auto thirdUser = third.createConfirmedUser();
    ASSERT_TRUE(thirdUser);
    const auto broken = stream(third, {{"mode", "ask_text"}, {"intent", "hello"}}, thirdUser->accessToken);
    EXPECT_EQ(broken.status, 200);
    EXPECT_EQ(broken.text(), "Half");
    ASSERT_GE(broken.payloads.size(), 2u);
    // The error event comes just before [DONE], and the status stays 200 because the stream had
    // already begun.
    EXPECT_EQ(json::parse(broken.payloads[broken.payloads.size() - 2]), json({{"error", "provider_failed"}}));
    EXPECT_EQ(broken.payloads.back(), "[DONE]");

    FakeModel failing(FakeModel::Behaviour::Refuse);
    LocalBackend second({"--llm-url", failing.url()});
    const auto other = second.createConfirmedUser();
    ASSERT_TRUE(other);
    const auto failed = second.send("POST", "/functions/v1/ai-proxy", R"({"mode":"ask_text","intent":"hello"})", other->accessToken);
    // An upstream 503 before any streaming becomes 502 provider_failed.
    EXPECT_EQ(failed.status, 502);
    EXPECT_EQ(body(failed)["error"], "provider_failed");
}

// A model that never answers, one that drips its tokens, and one that sends a
// line without end: each relayed reply ends within its deadline (on the
// server's clock) or at the line cap, in the proxy's error shape, and the
// upstream connection is let go.
TEST(BackendRelay, ARelayedReplyEndsAtItsDeadlineAndAtItsLineCap)
{
    const json ask = {{"mode", "ask_text"}, {"intent", "hello"}};
    {
        FakeModel silent(FakeModel::Behaviour::Silent);
        LocalBackend backend({"--llm-url", silent.url(), "--test-clock"});
        const auto user = backend.createConfirmedUser();
        ASSERT_TRUE(user) << backend.log().toStdString();
        LiveStream reply(backend, ask, user->accessToken);
        // A real-time sleep lets the request reach the silent model before the clock moves.
        std::this_thread::sleep_for(300ms); // the request reaches the model
        EXPECT_EQ(reply.waitForEvents(1, 0ms), 0);
        // 46 s of server time ends the wait. Since nothing was streamed, the reply is 504 with a
        // JSON body.
        ASSERT_TRUE(backend.advanceClock(46s));
        const auto result = reply.result();
        EXPECT_EQ(result.status, 504);
        EXPECT_EQ(json::parse(result.raw, nullptr, false).value("error", ""), "provider_timeout") << result.raw;
    }
    {
        FakeModel drip(FakeModel::Behaviour::Drip);
        LocalBackend backend({"--llm-url", drip.url(), "--test-clock"});
        const auto user = backend.createConfirmedUser();
        ASSERT_TRUE(user) << backend.log().toStdString();
        LiveStream reply(backend, ask, user->accessToken);
        // Waits until the model has sent its first token and the backend has relayed it.
        ASSERT_TRUE(drip.waitForTokens(1, 10s));
        ASSERT_EQ(reply.waitForEvents(1, 10s), 1) << "the first token is relayed at once";
        // After 30 s on the server's clock nothing more has come. The model's next token waits 30
        // s of real time, and the deadline has not passed.
        ASSERT_TRUE(backend.advanceClock(30s));
        EXPECT_EQ(reply.waitForEvents(2, 1s), 1) << "still within the deadline";
        // 16 s more, 46 s in all, brings the error event and [DONE]: three events counting the
        // token.
        ASSERT_TRUE(backend.advanceClock(16s));
        EXPECT_EQ(reply.waitForEvents(3, 10s), 3) << "the deadline ends the reply";
        const auto result = reply.result();
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.text(), "Tok ");
        ASSERT_EQ(result.payloads.size(), 3u) << result.raw;
        EXPECT_EQ(json::parse(result.payloads[1]), json({{"error", "provider_timeout"}}));
        EXPECT_EQ(result.payloads[2], "[DONE]");
    }
    {
        FakeModel endless(FakeModel::Behaviour::EndlessLine);
        LocalBackend backend({"--llm-url", endless.url()});
        const auto user = backend.createConfirmedUser();
        ASSERT_TRUE(user) << backend.log().toStdString();
        // No test clock here, so the line cap rather than a deadline ends this reply.
        const auto result = stream(backend, ask, user->accessToken);
        EXPECT_EQ(result.status, 200);
        ASSERT_EQ(result.payloads.size(), 2u) << result.raw.substr(0, 200);
        EXPECT_EQ(json::parse(result.payloads[0]), json({{"error", "provider_line_too_long"}}));
        EXPECT_EQ(result.payloads[1], "[DONE]");
        // The model is cut off, not read to its end.
        for (int i = 0; i < 100 && !endless.readerGone(); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(endless.readerGone());
    }
}

// The AI client and the transcription upload against the local backend.

#include "AIClient/AIClient.h"
#include "AIClient/FakeAccessTokenProvider.h"
#include "AIClient/TranscriptionClient.h"
#include "ClientTestSupport.h"
#include "LocalBackend.h"
#include "LocalHttpServer.h"
#include "Masking/NLMasker.h"
#include "Platform/NaturalLanguage/Cld2LanguageRecognizer.h"
#include "Platform/NaturalLanguage/GazetteerNameTagger.h"
#include "Platform/Http/QtHttpClient.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

using namespace solvane;

namespace {

// Each test runs against the local backend with a newly confirmed user. The shared token provider
// starts with that user's real access token queued, so the first request authenticates without a
// refresh.
class AIClientBackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion prints the backend's log, which holds the start-up or sign-up errors
        // that would otherwise be invisible.
        ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
        user = backend.createConfirmedUser();
        ASSERT_TRUE(user) << backend.log().toStdString();
        // Only one token is queued. A test that needs a refresh replaces `tokens` and queues its
        // own sequence before building a client.
        tokens->enqueue(AccessTokenResult(user->accessToken));
    }

    // Builds a fresh client on each call with the gazetteer name tagger and the CLD2 language
    // recognizer. Masking here therefore runs the natural-language path rather than
    // `test::makeMasker`.
    AIClient makeClient()
    {
        // The tagger factory lambda gives the masker a new tagger each time it asks for one. The
        // policy lambda always returns `balanced`.
        return AIClient(http, QUrl(backend.url() + QStringLiteral("/functions/v1/ai-proxy")), backend.publishableKey(),
                        seconds(60), tokens, std::make_shared<NLMasker>([] { return std::make_unique<GazetteerNameTagger>(); }, std::make_shared<Cld2LanguageRecognizer>()), [] { return MaskingPolicy::balanced(); }, Clock::system());
    }

    TranscriptionClient makeTranscriptionClient()
    {
        return TranscriptionClient(http, QUrl(backend.url() + QStringLiteral("/functions/v1/transcribe")),
                                   backend.publishableKey(), tokens);
    }

    // Sends one request and waits for the whole stream. `Collected` holds the pieces, their joined
    // text and any error, so tests can check partial output and failure together.
    AIReplyStream::Collected complete(const CompletionRequest &request)
    {
        auto client = makeClient();
        auto reply = client.complete(request);
        return test::await(reply.collect());
    }

    // Returns the newest body the backend recorded for this user's proxy calls. If nothing was
    // recorded it returns an empty object, so field checks fail instead of crashing.
    QJsonObject lastSentBody() const
    {
        const QJsonArray sent = backend.aiProxyRequests(user->email);
        if (sent.isEmpty())
            return {};
        const QJsonValue body = sent.last().toObject().value(QStringLiteral("body"));
        // The recorded body may be stored as a JSON object or as a JSON string, so both forms are
        // parsed.
        return body.isObject() ? body.toObject() : test::jsonObject(body.toString().toUtf8());
    }

    test::LocalBackend backend;
    // Stays empty until `SetUp` creates the user. Tests dereference it only after `SetUp`'s
    // assertion has passed.
    std::optional<test::LocalBackend::User> user;
    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>();
    std::shared_ptr<FakeAccessTokenProvider> tokens = std::make_shared<FakeAccessTokenProvider>();
};

} // namespace

TEST_F(AIClientBackendTest, QuickRewriteIsSentMaskedAndStreamsBackRestored)
{
    const QString secret = QStringLiteral("sk-abcdefghijklmnopqrstuvwx");
    // The final `true` marks a reply that replaces the text. That lets the secret leave as a token
    // and come back restored, instead of being redacted.
    const auto result = complete({ProxyMode::quickRewrite,
                                  QStringLiteral("please mail ann@example.com the key ") + secret
                                      + QStringLiteral(" before friday and call +1 (555) 123-4567"),
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true});
    ASSERT_FALSE(result.error) << result.error->debugDescription().toStdString();
    // More than one piece shows the reply arrived as a stream rather than in one block.
    EXPECT_GT(result.pieces.size(), 1);
    // The backend's rewrite capitalises the first letter and adds a final period. The email, the
    // secret and the phone number all come back as the originals.
    EXPECT_EQ(result.text, QStringLiteral("Please mail ann@example.com the key ") + secret
                               + QStringLiteral(" before friday and call +1 (555) 123-4567."));

    const QJsonObject sent = lastSentBody();
    EXPECT_EQ(sent.value("mode").toString(), QStringLiteral("quick_rewrite"));
    // The email, the secret and the phone number each become a numbered token. The rest of the
    // text passes unchanged.
    EXPECT_EQ(sent.value("intent").toString(),
              QStringLiteral("please mail [EMAIL_1] the key [SECRET_1] before friday and call [PHONE_1]"));
    // No selection was given, so the key is left out rather than sent empty.
    EXPECT_FALSE(sent.contains(QStringLiteral("selection")));
}

TEST_F(AIClientBackendTest, RefusedTokenIsRefreshedAndTheRequestSentAgain)
{
    // Replaces the fixture's provider so that the first token is one the backend refuses.
    tokens = std::make_shared<FakeAccessTokenProvider>();
    tokens->enqueue(AccessTokenResult(QStringLiteral("not-a-jwt")));
    tokens->enqueue(AccessTokenResult(user->accessToken));
    const auto result = complete({ProxyMode::askText, QStringLiteral("say hello")});
    EXPECT_FALSE(result.error) << result.error->debugDescription().toStdString();
    EXPECT_FALSE(result.text.isEmpty());
    // `calls` records the flag of each token request: `false` for the first, `true` for the retry
    // after the refusal.
    EXPECT_EQ(tokens->calls(), (std::vector<bool>{false, true}));
}

TEST_F(AIClientBackendTest, FailureFormsOfTheProxy)
{
    struct Case
    {
        const char *intent;
        AIClientError::Kind kind;
    };
    // The local backend answers intents of the form `local-fail:<status>` with that failure. Each
    // status maps to its own error kind.
    const Case cases[] = {
        {"local-fail:402", AIClientError::Kind::paymentRequired},
        {"local-fail:403", AIClientError::Kind::emailUnverified},
        {"local-fail:429", AIClientError::Kind::quotaExceeded},
        {"local-fail:500", AIClientError::Kind::http},
        {"local-fail:401", AIClientError::Kind::unauthorized},
    };
    for (const Case &c : cases) {
        const auto result = complete({ProxyMode::askText, QString::fromLatin1(c.intent)});
        ASSERT_TRUE(result.error) << c.intent;
        EXPECT_EQ(result.error->kind, c.kind) << c.intent << " " << result.error->debugDescription().toStdString();
        if (c.kind == AIClientError::Kind::quotaExceeded) {
            // The backend's 429 carries a reset time and a limit, and the client parses both into
            // the error.
            EXPECT_TRUE(result.error->resetAt && result.error->limit) << result.error->debugDescription().toStdString();
        }
        if (c.kind == AIClientError::Kind::http) {
            // The 500 comes with a body that the client turns into this user-facing message.
            EXPECT_EQ(*result.error, AIClientError::http(500, QStringLiteral("That input is too large. Try a smaller "
                                                                             "screenshot or selection.")));
        }
    }
    // `local-fail:empty` gives a successful stream with no pieces, so an empty reply is not an
    // error.
    const auto empty = complete({ProxyMode::askText, QStringLiteral("local-fail:empty")});
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.pieces.isEmpty());
}

TEST_F(AIClientBackendTest, TranscribesAnUploadedRecording)
{
    QTemporaryDir dir;
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
    const QString converted = dir.filePath(QStringLiteral("dictation.wav"));
    // Needs `espeak-ng` on the PATH; if it is missing, `execute` returns non-zero and the
    // assertion fails. Speaks the phrase at 130 words per minute into a WAV file.
    ASSERT_EQ(QProcess::execute(QStringLiteral("espeak-ng"), {"-v", "en-us", "-s", "130", "-w", spoken,
                                                               "please call me tomorrow morning"}),
              0);
    // `sox` resamples the recording to 16 kHz, mono, 16-bit, and pads 0.3 s of silence at each
    // end.
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"),
                                {spoken, "-r", "16000", "-c", "1", "-b", "16", converted, "pad", "0.3", "0.3"}),
              0);
    QFile file(converted);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));

    auto client = makeTranscriptionClient();
    const auto outcome = test::awaitValue(client.transcribe(file.readAll()));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome.value().text.contains(QStringLiteral("tomorrow morning"))) << outcome.value().text.toStdString();
    EXPECT_EQ(outcome.value().language, QStringLiteral("en"));
    // The backend also reports a confidence value along with the detected language.
    EXPECT_TRUE(outcome.value().confidence);

    // One second of silence.
    QByteArray silence(32000, '\0');
    // Hand-built RIFF/WAVE header. Fields are appended by reinterpreting host integers, so they
    // come out little-endian only on a little-endian host.
    QByteArray wav = "RIFF";
    auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
    // The RIFF size counts everything after this field: 4 ("WAVE") + 8 + 16 (fmt chunk) + 8 (data
    // header) = 36, plus the data.
    u32(36 + silence.size());
    wav += "WAVEfmt ";
    // fmt chunk size 16, format 1 (PCM), 1 channel.
    u32(16);
    u16(1);
    u16(1);
    // 16000 Hz; byte rate 16000 × 2 = 32000; block align 2; 16 bits. So the 32000 zero bytes are
    // exactly one second.
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    wav += "data";
    u32(silence.size());
    wav += silence;
    // A valid recording of silence comes back as a 422 with its user-facing text.
    const auto quiet = test::awaitValue(client.transcribe(wav));
    ASSERT_FALSE(quiet);
    EXPECT_EQ(std::get<AIClientError>(quiet.error()),
              AIClientError::http(422, QStringLiteral("Didn't catch anything. Try again.")));
}

// A hostile server in the backend's place.
namespace {

// Fixture for a server that misbehaves. The counting provider hands out numbered tokens, so each
// request's credential can be told apart.
class AIClientHostileServerTest : public ::testing::Test
{
protected:
    static constexpr const char *kPath = "/functions/v1/ai-proxy";

    // Sends one ask-text request to the given endpoint and collects the whole reply.
    AIReplyStream::Collected complete(const QUrl &endpoint)
    {
        AIClient client(http, endpoint, QStringLiteral("anon-key"), seconds(60), tokens, test::makeMasker(),
                        [] { return MaskingPolicy::balanced(); }, Clock::system());
        auto reply = client.complete({ProxyMode::askText, QStringLiteral("q")});
        return test::await(reply.collect());
    }

    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>();
    std::shared_ptr<FakeAccessTokenProvider> tokens = FakeAccessTokenProvider::counting();
};

} // namespace

TEST_F(AIClientHostileServerTest, ARedirectToAnotherHostTakesNoTokenThere)
{
    // A second server on another loopback address plays the other host. Its logger counts every
    // request it receives.
    test::LocalHttpServer elsewhere("127.0.0.2");
    std::atomic<int> reached{0};
    elsewhere.server().set_logger([&reached](const httplib::Request &, const httplib::Response &) { ++reached; });
    test::LocalHttpServer hostile;
    // The redirect points at the other host with an extra query parameter.
    const std::string location = elsewhere.url(QString::fromLatin1(kPath)).toString().toStdString() + "?steal=1";
    hostile.post(kPath, [location](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", location);
    });

    const auto result = complete(hostile.url(QString::fromLatin1(kPath)));
    ASSERT_TRUE(result.error);
    // The client does not follow a redirect to another host; it reports a network failure instead.
    EXPECT_EQ(result.error->kind, AIClientError::Kind::network) << result.error->debugDescription().toStdString();
    EXPECT_TRUE(result.text.isEmpty());
    // Exactly one request hit the first server and none reached the second, so the bearer token
    // never went to the other host.
    EXPECT_EQ(hostile.requestCount(), 1u);
    EXPECT_EQ(reached.load(), 0);
}

TEST_F(AIClientHostileServerTest, AReplyPastTheLimitFailsAsAWhole)
{
    const std::string kilobyte(1024, 'x');
    // How the server writes its reply; a line that never ends is cut off too.
    struct Case
    {
        const char *name;
        std::function<bool(httplib::DataSink &)> write;
        bool fits;
    };
    // `sink.write` returns `false` once the client has gone away, and each writer stops at that
    // point.
    auto send = [](httplib::DataSink &sink, const std::string &data) { return sink.write(data.data(), data.size()); };
    // `count` events of 1 KB each, then the end.
    auto kilobyteEvents = [&](int count) {
        // `count` is captured by value because the outer parameter dies on return. `kilobyte` and
        // `send` are captured by reference because they outlive the cases.
        return [&, count](httplib::DataSink &sink) {
            for (int i = 0; i < count; ++i) {
                if (!send(sink, test::deltaEvent(QString::fromStdString(kilobyte))))
                    return false;
            }
            return send(sink, test::doneEvent());
        };
    };
    // The first case must fit with text size exactly `replyLimit`: 1024 events × 1024 characters =
    // 1,048,576. Twice that, in any shape, must fail.
    const Case cases[] = {
        {"exactly the limit in 1 KB events", kilobyteEvents(1024), true},
        {"2 MB in 1 KB events", kilobyteEvents(2048), false},
        {"2 MB in one event",
         [&](httplib::DataSink &sink) {
             // One delta of 2 × 1024 × 1024 characters, which is twice the limit, in a single
             // event.
             return send(sink, test::deltaEvent(QString(2 * 1024 * 1024, QLatin1Char('y')))) && send(sink, test::doneEvent());
         },
         false},
        {"a line that never ends",
         [&](httplib::DataSink &sink) {
             // 64 MiB with no line end. The client must cut the line at the limit instead of
             // buffering it all.
             const std::string megabyte(1024 * 1024, 'z');
             if (!send(sink, "data: "))
                 return false;
             for (int i = 0; i < 64; ++i) {
                 if (!send(sink, megabyte))
                     return false;
             }
             return true;
         },
         false},
    };
    for (const Case &c : cases) {
        // A fresh server for each case, so handlers from earlier cases never answer.
        test::LocalHttpServer hostile;
        auto write = c.write;
        hostile.post(kPath, [write](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("text/event-stream", [write](size_t, httplib::DataSink &sink) {
                // `done` is called only after a complete write. A write refused by a client that
                // gave up ends without `done`.
                if (write(sink))
                    sink.done();
                return true;
            });
        });
        const auto result = complete(hostile.url(QString::fromLatin1(kPath)));
        if (c.fits) {
            EXPECT_FALSE(result.error) << c.name << " " << result.error->debugDescription().toStdString();
            EXPECT_EQ(result.text.size(), AIClient::replyLimit) << c.name;
        } else {
            // An over-limit reply fails as `http(200)`: the status was OK but the body was
            // refused. Any text delivered before that stays within the limit.
            EXPECT_EQ(result.error, AIClientError::http(200)) << c.name;
            EXPECT_LE(result.text.size(), AIClient::replyLimit) << c.name;
        }
    }
}

/*
 * Tests the update pipeline piece by piece: version comparison, feed parsing, Ed25519 verification
 * and key decoding, evaluateUpdateFeed verdicts, and UpdateFeedConfig resolution. It then tests
 * FeedUpdateFramework scheduling and presentation through UpdaterController. The framework tests
 * use a FakeHttpClient whose queued replies are consumed in request order, feed before signature.
 * They also use a TestClock whose advance runs the scheduled sleeps, and a TestWallClock fixed at
 * kNow so expiry is deterministic. Each fixture installs a RecordingLogSink for its lifetime.
 */
#include "Foundation/TestWallClock.h"
#include "Updates/FeedUpdateFramework.h"
#include "Updates/UpdateFeed.h"
#include "Updates/UpdateFeedConfig.h"
#include "Updates/UpdateVersion.h"
#include "Updates/UpdaterController.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/RecordingLogSink.h"
#include "Foundation/TestClock.h"
#include "Platform/Http/FakeHttpClient.h"
#include "TestSupport.h"
#include "UpdateFeedFixture.h"

#include <gtest/gtest.h>

using namespace solvane;
using test::FeedSigner;
using test::feedBytes;
using test::goodFeed;

namespace {

// kNow is used both to build the feeds and as the wall-clock instant they are judged at, so expiry
// never depends on the real date.
const QDateTime kNow = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

} // namespace

TEST(UpdateVersionTest, ComparesNumericallyPerComponentWithPreReleasesFirst)
{
    struct Case
    {
        const char *a;
        const char *b;
        // This is the sign of a compared to b, or nullopt when either side does not parse.
        std::optional<int> order;
    };
    // 1.10.0 above 1.9.0 shows that components compare as numbers, not text. 1.4 equal to 1.4.0
    // and 2 above 1.99.99 show that missing components count as zero. A pre-release sorts below
    // its release, rc.2 sorts below rc.10 by number, and 1.4.1-rc1 beats 1.4.0 because the core is
    // compared first. Empty or lettered parts and a component too large to hold do not parse.
    const Case cases[] = {
        {"1.4.0", "1.3.2", 1},
        {"1.3.2", "1.4.0", -1},
        {"1.10.0", "1.9.0", 1},
        {"1.4.0", "1.4.0", 0},
        {"1.4", "1.4.0", 0},
        {"2", "1.99.99", 1},
        {"1.4.0-rc1", "1.4.0", -1},
        {"1.4.0", "1.4.0-rc1", 1},
        {"1.4.0-rc.2", "1.4.0-rc.10", -1},
        {"1.4.0-beta", "1.4.0-alpha", 1},
        {"1.4.1-rc1", "1.4.0", 1},
        {"", "1.0", std::nullopt},
        {"1..0", "1.0", std::nullopt},
        {"v1.0", "1.0", std::nullopt},
        {"1.0-", "1.0", std::nullopt},
        {"1.0.x", "1.0", std::nullopt},
        {"99999999999999999999.0", "1.0", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // isNewerVersion is strict: an equal version is not newer, an unparsable candidate is never
    // newer, and a release is newer than its own candidate.
    EXPECT_FALSE(isNewerVersion("1.4.0", "1.4.0"));
    EXPECT_FALSE(isNewerVersion("garbage", "1.0.0"));
    EXPECT_TRUE(isNewerVersion("1.4.0", "1.4.0-rc1"));
}

TEST(UpdateFeedParserTest, ReadsAValidFeedAndIgnoresUnknownFields)
{
    QJsonObject object = goodFeed(kNow);
    // Unknown fields, even a nested object, must not make the parse fail.
    object.insert("mirror", QJsonObject{{"x", 1}});
    object.insert("future_flag", true);
    const auto feed = parseUpdateFeed(feedBytes(object));
    ASSERT_TRUE(feed) << feed.error().toStdString();
    EXPECT_EQ(feed->version, "1.4.0");
    EXPECT_EQ(feed->serial, 7);
    EXPECT_EQ(feed->downloadPage, QUrl("https://solvane.example/download"));
    // expires must parse to the same instant that goodFeed wrote, one year after kNow.
    EXPECT_EQ(feed->expires, kNow.addDays(365));
    // Notes are kept verbatim, markup included.
    EXPECT_EQ(feed->notes, "Faster rewrites.\n<b>not bold</b>");
}

TEST(UpdateFeedParserTest, RefusesMissingOrMistypedFieldsAndLongNotes)
{
    struct Case
    {
        const char *field;
        // Undefined marks the field for removal, and any other value replaces the field's value.
        QJsonValue value; // Undefined: removed
    };
    // Each case breaks one field of an otherwise valid feed. serial must be a non-negative JSON
    // integer. The dates must be valid ISO strings with an offset, not numbers. version must parse
    // as a version, and download_page must be an absolute URL.
    const Case cases[] = {
        {"product", QJsonValue::Undefined},
        {"product", 3},
        {"channel", QJsonValue::Null},
        {"serial", QJsonValue::Undefined},
        {"serial", "7"},
        {"serial", 7.5},
        {"serial", -1},
        {"expires", QJsonValue::Undefined},
        {"expires", "tomorrow"},
        {"expires", "2027-01-01T00:00:00"}, // no offset
        {"expires", 1798761600},
        {"published_at", "2026-13-01T00:00:00Z"},
        {"version", QJsonValue::Undefined},
        {"version", 1.4},
        {"version", "latest"},
        {"download_page", QJsonValue::Undefined},
        {"download_page", "not a url"},
        {"download_page", "/relative/path"},
        {"notes", 5},
        {"notes", QString(UpdateFeed::maxNotesLength + 1, u'x')},
    };
    for (const Case &c : cases) {
        QJsonObject object = goodFeed(kNow);
        if (c.value.isUndefined())
            object.remove(c.field);
        else
            object.insert(c.field, c.value);
        EXPECT_FALSE(parseUpdateFeed(feedBytes(object))) << c.field << " " << QJsonDocument(QJsonObject{{"v", c.value}}).toJson(QJsonDocument::Compact).toStdString();
    }

    // Notes exactly maxNotesLength long pass, while one more character fails in the cases above.
    QJsonObject atLimit = goodFeed(kNow);
    atLimit.insert("notes", QString(UpdateFeed::maxNotesLength, u'x'));
    EXPECT_TRUE(parseUpdateFeed(feedBytes(atLimit)));
    // A top-level array and truncated JSON are both refused.
    EXPECT_FALSE(parseUpdateFeed("[1, 2]"));
    EXPECT_FALSE(parseUpdateFeed("{\"product\": "));
}

TEST(UpdateFeedVerificationTest, OnlyTheExactBytesSignedByTheKeyVerify)
{
    FeedSigner signer, stranger;
    const QByteArray feed = feedBytes(goodFeed(kNow));
    const QByteArray signature = signer.sign(feed);
    QByteArray changed = feed;
    // This turns the leading 1 of 1.4.0 into 2. The JSON stays valid but the bytes differ from
    // those signed.
    changed[changed.indexOf("1.4.0")] = '2';
    const QByteArray other = feedBytes(QJsonObject{{"product", "io.solvane.app"}});

    EXPECT_TRUE(verifyEd25519(feed, signature, signer.publicKey()));
    EXPECT_FALSE(verifyEd25519(feed, signature, stranger.publicKey()));
    EXPECT_FALSE(verifyEd25519(changed, signature, signer.publicKey()));
    // A valid signature by the right key over other bytes must still fail.
    EXPECT_FALSE(verifyEd25519(feed, signer.sign(other), signer.publicKey()));
    // An empty signature, a signature that is not base64, and a 31-byte key are each refused.
    EXPECT_FALSE(verifyEd25519(feed, "", signer.publicKey()));
    EXPECT_FALSE(verifyEd25519(feed, "not base64!", signer.publicKey()));
    EXPECT_FALSE(verifyEd25519(feed, signature, QByteArray(31, 'k')));

    // Decoding yields the raw 32-byte key. A 16-byte key or text that is not base64 is refused.
    EXPECT_EQ(decodeEd25519PublicKey(signer.publicKeyBase64()), signer.publicKey());
    EXPECT_FALSE(decodeEd25519PublicKey(QByteArray(16, 'A').toBase64()));
    EXPECT_FALSE(decodeEd25519PublicKey("###"));
}

TEST(UpdateFeedAcceptanceTest, RefusesBadFeedsAndTellsNewerFromUpToDate)
{
    FeedSigner signer;
    using K = FeedVerdict::Kind;
    struct Case
    {
        const char *name;
        std::function<void(QJsonObject &)> change;
        QString currentVersion;
        // This is the serial stored from an earlier accepted feed, with 0 meaning none.
        qint64 lastSerial;
        K kind;
    };
    // A serial equal to the stored one is accepted, while a stored 8 above the feed's 7 is refused
    // as rolled back. A feed expired by one second is refused. An http download page is refused
    // even when the version is older, so that check runs before the version decides up to date. A
    // feed that does not parse is refused.
    const Case cases[] = {
        {"newer", [](QJsonObject &) {}, "1.3.2", 0, K::newer},
        {"same serial as before", [](QJsonObject &) {}, "1.3.2", 7, K::newer},
        {"same version", [](QJsonObject &) {}, "1.4.0", 0, K::upToDate},
        {"older version", [](QJsonObject &f) { f.insert("version", "1.2.0"); }, "1.3.2", 0, K::upToDate},
        {"release candidate of ours", [](QJsonObject &) {}, "1.4.0-rc1", 0, K::newer},
        {"expired", [](QJsonObject &f) { f.insert("expires", kNow.addSecs(-1).toString(Qt::ISODate)); }, "1.3.2", 0,
         K::refused},
        {"serial rolled back", [](QJsonObject &) {}, "1.3.2", 8, K::refused},
        {"other product", [](QJsonObject &f) { f.insert("product", "io.other.app"); }, "1.3.2", 0, K::refused},
        {"other channel", [](QJsonObject &f) { f.insert("channel", "beta"); }, "1.3.2", 0, K::refused},
        {"http download page", [](QJsonObject &f) { f.insert("download_page", "http://solvane.example/d"); }, "1.3.2",
         0, K::refused},
        {"http page on an old version", [](QJsonObject &f) {
             f.insert("download_page", "http://solvane.example/d");
             f.insert("version", "1.0.0");
         }, "1.3.2", 0, K::refused},
        {"unparsable", [](QJsonObject &f) { f.remove("serial"); }, "1.3.2", 0, K::refused},
    };
    for (const Case &c : cases) {
        QJsonObject object = goodFeed(kNow);
        c.change(object);
        const QByteArray feed = feedBytes(object);
        FeedAcceptance acceptance{signer.publicKey(), c.currentVersion, kNow, c.lastSerial};
        const FeedVerdict verdict = evaluateUpdateFeed(feed, signer.sign(feed), acceptance);
        EXPECT_EQ(verdict.kind, c.kind) << c.name << ": " << verdict.reason.toStdString();
    }

    // The signature is judged before the text: a broken feed with a wrong
    // signature is refused for its signature.
    FeedAcceptance acceptance{signer.publicKey(), "1.3.2", kNow, 0};
    // "{" would fail to parse, but the reason given is the signature.
    EXPECT_EQ(evaluateUpdateFeed("{", signer.sign("}"), acceptance).reason, "signature does not verify");
}

TEST(UpdateFeedConfigTest, OverridesApplyOnlyWhenBuiltInAndOnlyForLoopbackHttp)
{
    FeedSigner signer;
    const QByteArray key = signer.publicKeyBase64();
    QProcessEnvironment loopback;
    loopback.insert("SOLVANE_UPDATE_FEED_URL", "http://127.0.0.1:8080/feed.json");
    loopback.insert("SOLVANE_UPDATE_PUBLIC_KEY", QString::fromLatin1(key));
    loopback.insert("SOLVANE_UPDATE_FIRST_CHECK_DELAY", "1");

    // With no built-in URL or key and an empty environment, nothing is configured.
    const auto none = UpdateFeedConfig::resolve({}, {}, true, QProcessEnvironment());
    EXPECT_FALSE(none.isConfigured());

    const auto overridden = UpdateFeedConfig::resolve({}, {}, true, loopback);
    EXPECT_TRUE(overridden.isConfigured());
    EXPECT_EQ(overridden.feedUrl, QUrl("http://127.0.0.1:8080/feed.json"));
    // The signature URL is the feed URL with .sig appended.
    EXPECT_EQ(overridden.signatureUrl(), QUrl("http://127.0.0.1:8080/feed.json.sig"));
    EXPECT_EQ(overridden.firstCheckDelay, seconds(1));
    // The override allows plain http only for loopback, so any other host is refused.
    EXPECT_FALSE(overridden.acceptsUrl(QUrl("http://10.0.0.1/feed.json")));

    // With false, the environment overrides are ignored.
    EXPECT_FALSE(UpdateFeedConfig::resolve({}, {}, false, loopback).isConfigured());

    QProcessEnvironment remote = loopback;
    remote.insert("SOLVANE_UPDATE_FEED_URL", "http://updates.example/feed.json");
    // With a built-in URL the environment is not applied. The URL, the 60 s delay and the loopback
    // flag all keep their built-in values, even though the environment sets a one-second delay.
    const auto kept = UpdateFeedConfig::resolve("https://updates.example/feed.json", key, true, remote);
    EXPECT_EQ(kept.feedUrl, QUrl("https://updates.example/feed.json"));
    EXPECT_EQ(kept.firstCheckDelay, seconds(60));
    EXPECT_FALSE(kept.allowLoopbackHttp);

    // A built-in http URL or a key that does not decode leaves the feed unconfigured.
    EXPECT_FALSE(UpdateFeedConfig::resolve("http://updates.example/feed.json", key, false, {}).isConfigured());
    EXPECT_FALSE(UpdateFeedConfig::resolve("https://updates.example/feed.json", "short", false, {}).isConfigured());
}

namespace {

// Records each outcome and keeps the latest close callback, so a test can close the window and end
// the session.
class RecordingPresenter final : public UpdatePresenting
{
public:
    void present(const UpdateCheckOutcome &outcome, std::function<void()> closed) override
    {
        outcomes.push_back(outcome);
        close = std::move(closed);
    }
    std::vector<UpdateCheckOutcome> outcomes;
    std::function<void()> close;
};

class UpdateFrameworkTest : public ::testing::Test
{
protected:
    UpdateFrameworkTest() { Log::setSink(logs); }
    ~UpdateFrameworkTest() override { Log::setSink(nullptr); }

    // The unconfigured case leaves UpdateFeedConfig at its defaults.
    std::shared_ptr<FeedUpdateFramework> make(bool configured = true)
    {
        UpdateFeedConfig config;
        if (configured) {
            config.feedUrl = QUrl("https://updates.example/feed.json");
            config.publicKey = signer.publicKey();
        }
        // The current version is 1.3.2, so goodFeed's 1.4.0 counts as newer.
        return std::make_shared<FeedUpdateFramework>(
            config, "1.3.2",
            FeedUpdateFramework::Dependencies{http, clock, defaults, presenter,
                                              std::make_shared<TestWallClock>(kNow)});
    }

    // Queues the feed reply, then the signature reply, in the order the framework fetches them. A
    // bad signature comes from a freshly made key over the same bytes.
    void enqueueFeed(const QJsonObject &object, bool goodSignature = true)
    {
        const QByteArray feed = feedBytes(object);
        http->enqueueStatus(200, feed);
        http->enqueueStatus(200, goodSignature ? signer.sign(feed) : FeedSigner().sign(feed));
    }

    FeedSigner signer;
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<RecordingLogSink> logs = std::make_shared<RecordingLogSink>();
};

} // namespace

TEST_F(UpdateFrameworkTest, WithoutAFeedNothingIsScheduledAndTheClickSaysSo)
{
    auto framework = make(false);
    UpdaterController controller(framework);
    // An unconfigured framework schedules no sleep, so advancing two days sends nothing.
    EXPECT_EQ(clock->pendingSleeps(), 0);
    clock->advance(std::chrono::hours(48));
    EXPECT_TRUE(http->requests().empty());

    controller.updateClicked();
    ASSERT_EQ(presenter->outcomes.size(), 1u);
    EXPECT_EQ(presenter->outcomes[0].kind, UpdateCheckOutcome::Kind::notConfigured);
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(UpdateFrameworkTest, ChecksAfterAMinuteThenDailyAndAnHourAfterAFailure)
{
    auto framework = make();
    UpdaterController controller(framework);
    std::vector<UpdaterController::State> states;
    controller.onStateChange = [&](UpdaterController::State state) { states.push_back(state); };

    // The first check is due at 60 s, so nothing is fetched at 59 s.
    clock->advance(seconds(59));
    EXPECT_TRUE(http->requests().empty());
    http->enqueueStatus(500); // the first check fails
    clock->advance(seconds(1));
    // The failed feed fetch is the only request, so no signature was asked for.
    ASSERT_EQ(http->requests().size(), 1u);
    EXPECT_EQ(http->requests()[0].method, "GET");
    EXPECT_EQ(http->requests()[0].url, QUrl("https://updates.example/feed.json"));
    // A failed check changes no state.
    EXPECT_TRUE(states.empty());

    enqueueFeed(goodFeed(kNow));
    // The retry comes one hour after the failure, not at 59 minutes.
    clock->advance(std::chrono::minutes(59));
    EXPECT_EQ(http->requests().size(), 1u);
    clock->advance(std::chrono::minutes(1));
    // The feed and its signature are requests 1 and 2.
    ASSERT_EQ(http->requests().size(), 3u);
    EXPECT_EQ(http->requests()[2].url, QUrl("https://updates.example/feed.json.sig"));
    EXPECT_EQ(controller.state(), UpdaterController::State::available);
    EXPECT_EQ(defaults->integer(FeedUpdateFramework::lastSerialKey()), 7);
    EXPECT_TRUE(presenter->outcomes.empty()); // a scheduled find opens no window

    enqueueFeed(goodFeed(kNow));
    // After a success the next check is 24 hours later.
    clock->advance(std::chrono::hours(23));
    EXPECT_EQ(http->requests().size(), 3u);
    clock->advance(std::chrono::hours(1));
    EXPECT_EQ(http->requests().size(), 5u);
    // Finding the same update again raises no new state callback.
    EXPECT_EQ(states, std::vector<UpdaterController::State>{UpdaterController::State::available});
    // Only the next daily check is pending.
    EXPECT_EQ(clock->pendingSleeps(), 1);
}

TEST_F(UpdateFrameworkTest, RefusedFeedsChangeNothingAndAreLoggedWithoutTheirText)
{
    // A stored serial of 9 makes goodFeed's serial 7 a rollback.
    defaults->setInteger(FeedUpdateFramework::lastSerialKey(), 9);
    auto framework = make();
    UpdaterController controller(framework);

    QJsonObject rolledBack = goodFeed(kNow);
    rolledBack.insert("notes", "secret-marker-text");
    enqueueFeed(rolledBack);
    clock->advance(seconds(60));
    EXPECT_EQ(controller.state(), UpdaterController::State::none);
    EXPECT_EQ(defaults->integer(FeedUpdateFramework::lastSerialKey()), 9);

    QJsonObject newer = goodFeed(kNow);
    newer.insert("serial", 10);
    // Serial 10 would be accepted, but the signature comes from another key.
    enqueueFeed(newer, /*goodSignature=*/false);
    // The refused feed counts as a failure, so the next check runs one hour later.
    clock->advance(std::chrono::hours(1));
    EXPECT_EQ(controller.state(), UpdaterController::State::none);
    EXPECT_EQ(defaults->integer(FeedUpdateFramework::lastSerialKey()), 9);

    const QStringList messages = logs->messages();
    EXPECT_TRUE(messages.join('\n').contains("serial 7 is older than 9"));
    EXPECT_TRUE(messages.join('\n').contains("signature does not verify"));
    // The refused feed's notes never appear in the log.
    EXPECT_FALSE(messages.join('\n').contains("secret-marker-text"));
    // Every message mentioning refused is logged at Error level.
    for (const LogRecord &record : logs->records()) {
        if (record.message.contains("refused")) {
            EXPECT_EQ(record.level, LogLevel::Error);
        }
    }
}

TEST_F(UpdateFrameworkTest, AClickChecksShowsTheOutcomeAndClosingEndsTheSession)
{
    auto framework = make();
    UpdaterController controller(framework);
    std::vector<UpdaterController::State> states;
    controller.onStateChange = [&](UpdaterController::State state) { states.push_back(state); };

    enqueueFeed(goodFeed(kNow));
    // A click checks at once and hands the outcome to the presenter.
    controller.updateClicked();
    ASSERT_TRUE(test::waitUntil([&] { return !presenter->outcomes.empty(); }));
    const UpdateCheckOutcome outcome = presenter->outcomes[0];
    EXPECT_EQ(outcome.kind, UpdateCheckOutcome::Kind::newer);
    EXPECT_EQ(outcome.version, "1.4.0");
    EXPECT_EQ(outcome.currentVersion, "1.3.2");
    EXPECT_EQ(outcome.downloadPage, QUrl("https://solvane.example/download"));
    EXPECT_EQ(controller.state(), UpdaterController::State::available);
    // Closing the window ends the session: the state returns to none and no install handler is
    // kept.
    presenter->close();
    EXPECT_EQ(controller.state(), UpdaterController::State::none);
    EXPECT_FALSE(controller.hasImmediateInstallHandler());

    QJsonObject same = goodFeed(kNow);
    same.insert("version", "1.3.2");
    enqueueFeed(same);
    controller.updateClicked();
    ASSERT_TRUE(test::waitUntil([&] { return presenter->outcomes.size() == 2; }));
    EXPECT_EQ(presenter->outcomes[1].kind, UpdateCheckOutcome::Kind::upToDate);
    EXPECT_EQ(presenter->outcomes[1].currentVersion, "1.3.2");

    // An open error of cannotFindHost must be presented as failed.
    FakeHttpClient::Reply unreachable;
    unreachable.openError = HttpError{HttpError::Code::cannotFindHost, {}};
    http->enqueue(unreachable);
    controller.updateClicked();
    ASSERT_TRUE(test::waitUntil([&] { return presenter->outcomes.size() == 3; }));
    EXPECT_EQ(presenter->outcomes[2].kind, UpdateCheckOutcome::Kind::failed);
    // The up-to-date and failed clicks raised no further state change after none.
    EXPECT_EQ(states, (std::vector<UpdaterController::State>{UpdaterController::State::available,
                                                             UpdaterController::State::none}));

    // The next scheduled check finds the update again.
    enqueueFeed(goodFeed(kNow));
    // The scheduled first check at 60 s is still pending after the clicks, and it finds the update
    // again.
    clock->advance(seconds(60));
    EXPECT_EQ(controller.state(), UpdaterController::State::available);
}

TEST_F(UpdateFrameworkTest, ANeverAnsweringFeedFailsAtTheDeadline)
{
    auto framework = make();
    UpdaterController controller(framework);
    FakeHttpClient::Reply silent;
    // With keepOpen set, this reply never delivers a body.
    silent.keepOpen = true;
    http->enqueue(silent);
    clock->advance(seconds(60));
    ASSERT_EQ(http->openedCount(), 1);
    clock->advance(seconds(29));
    EXPECT_FALSE(http->body(0).wasCancelled());
    clock->advance(seconds(1));
    // At the 30 s deadline the framework cancels the open body.
    EXPECT_TRUE(http->body(0).wasCancelled());
    EXPECT_TRUE(logs->messages().join('\n').contains("no answer within 30 s"));
    EXPECT_EQ(controller.state(), UpdaterController::State::none);
    // A failure retries an hour later.
    enqueueFeed(goodFeed(kNow));
    // A failed check retries one hour later.
    clock->advance(std::chrono::hours(1));
    EXPECT_EQ(controller.state(), UpdaterController::State::available);
}

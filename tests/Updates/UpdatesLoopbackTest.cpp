/*
 * Runs FeedUpdateFramework end to end against a local HTTP server through the real QtHttpClient.
 * The feed URL, public key and a one-second first-check delay come from environment overrides that
 * UpdateFeedConfig accepts because overrides are allowed. The fixture installs a recording log
 * sink for its lifetime, so assertions read the framework's log text. A check starts either when
 * the TestClock passes the first-check delay or when check() is called directly. Replies then
 * arrive over the real network, so each result is polled with waitUntil.
 */
#include "Updates/FeedUpdateFramework.h"
#include "Updates/UpdaterController.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/RecordingLogSink.h"
#include "Foundation/TestClock.h"
#include "LocalHttpServer.h"
#include "Platform/Http/QtHttpClient.h"
#include "TestSupport.h"
#include "UpdateFeedFixture.h"

#include <gtest/gtest.h>

using namespace solvane;
using test::FeedSigner;
using test::feedBytes;
using test::goodFeed;

namespace {

// The framework against a feed served on the loopback interface, as a build
// with the test overrides reaches it.
class UpdatesLoopbackTest : public ::testing::Test
{
protected:
    // The sink is set here and cleared in the destructor, so no later test logs into this
    // fixture's recorder.
    UpdatesLoopbackTest() { Log::setSink(logs); }
    ~UpdatesLoopbackTest() override { Log::setSink(nullptr); }

    // Each handler captures its bytes by value, so it stays valid after the caller's locals are
    // gone. The signature is served at the feed path plus .sig, which is where the configuration
    // points.
    void serve(const QByteArray &feed, const QByteArray &signature)
    {
        server.server().Get("/feed.json", [feed](const httplib::Request &, httplib::Response &response) {
            response.set_content(feed.toStdString(), "application/json");
        });
        server.server().Get("/feed.json.sig", [signature](const httplib::Request &, httplib::Response &response) {
            response.set_content(signature.toStdString(), "application/octet-stream");
        });
    }
    void serveSigned(const QJsonObject &object)
    {
        // The same serialized bytes are both served and signed, so the signature verifies.
        const QByteArray feed = feedBytes(object);
        serve(feed, signer.sign(feed));
    }

    std::shared_ptr<FeedUpdateFramework> make()
    {
        QProcessEnvironment environment;
        environment.insert("SOLVANE_UPDATE_FEED_URL", server.url("/feed.json").toString());
        environment.insert("SOLVANE_UPDATE_PUBLIC_KEY", QString::fromLatin1(signer.publicKeyBase64()));
        environment.insert("SOLVANE_UPDATE_FIRST_CHECK_DELAY", "1");
        // No built-in URL or key is passed and overrides are allowed, so the environment alone
        // configures the feed.
        const UpdateFeedConfig config = UpdateFeedConfig::resolve({}, {}, true, environment);
        EXPECT_TRUE(config.isConfigured());
        // A SystemWallClock is used because goodFeed() dates are relative to the real current
        // time. The presenter is null, and none of these tests opens a window.
        return std::make_shared<FeedUpdateFramework>(
            config, "1.3.2", FeedUpdateFramework::Dependencies{http, clock, defaults, nullptr,
                                                             std::make_shared<SystemWallClock>()});
    }

    // Runs the first scheduled check to its end.
    void runFirstCheck(UpdaterController &controller, const std::function<bool()> &ended)
    {
        // One second matches the SOLVANE_UPDATE_FIRST_CHECK_DELAY override. The fetch then runs in
        // real time, so the end is polled for up to 10000 ms, and on a timeout the recorded log is
        // printed.
        clock->advance(seconds(1));
        ASSERT_TRUE(test::waitUntil(ended, 10000)) << logs->messages().join('\n').toStdString();
        (void)controller;
    }

    // This is a substring match over every message recorded since the last clear.
    bool logged(const QString &text) const { return logs->messages().join('\n').contains(text); }

    FeedSigner signer;
    test::LocalHttpServer server;
    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<RecordingLogSink> logs = std::make_shared<RecordingLogSink>();
};

} // namespace

TEST_F(UpdatesLoopbackTest, AFeedWithoutANewerVersionIsUpToDateAndANewerOneIsAvailable)
{
    QJsonObject older = goodFeed();
    older.insert("version", "1.0.0"); // a downgrade is never offered
    serveSigned(older);
    auto framework = make();
    UpdaterController controller(framework);
    runFirstCheck(controller, [&] { return logged("up to date"); });
    EXPECT_EQ(controller.state(), UpdaterController::State::none);
    // Serial 7 is stored even though the feed is not newer.
    EXPECT_EQ(defaults->integer(FeedUpdateFramework::lastSerialKey()), 7);
}

TEST_F(UpdatesLoopbackTest, ANewerVersionMakesTheUpdateAvailable)
{
    serveSigned(goodFeed());
    auto framework = make();
    UpdaterController controller(framework);
    // The test waits on the controller state, then confirms the log line.
    runFirstCheck(controller, [&] { return controller.state() == UpdaterController::State::available; });
    EXPECT_TRUE(logged("version 1.4.0 is available"));
}

TEST_F(UpdatesLoopbackTest, BrokenOversizedRedirectedOrSilentFeedsLeaveTheStateAlone)
{
    const QByteArray feed = feedBytes(goodFeed());
    const QByteArray signature = signer.sign(feed);
    // Only the feed route varies by mode. The signature always matches the intact feed, so each
    // failure comes from the transport and not from verification.
    server.server().Get("/feed.json.sig", [signature](const httplib::Request &, httplib::Response &response) {
        response.set_content(signature.toStdString(), "application/octet-stream");
    });
    enum class Mode { cutOff, oversized, redirected, silent };
    // The mode is atomic because the server runs its handler on its own thread while the test
    // switches modes.
    auto mode = std::make_shared<std::atomic<Mode>>(Mode::cutOff);
    server.server().Get("/feed.json", [&, feed, mode](const httplib::Request &, httplib::Response &response) {
        switch (mode->load()) {
        case Mode::cutOff:
            // Announces the whole feed, sends half and hangs up.
            response.set_content_provider(size_t(feed.size()), "application/json",
                                          [feed](size_t offset, size_t, httplib::DataSink &sink) {
                                              // After the first write the provider is called again
                                              // with a non-zero offset. Returning false then
                                              // aborts the response, so the client receives half
                                              // of the announced Content-Length.
                                              if (offset > 0)
                                                  return false;
                                              sink.write(feed.constData(), size_t(feed.size() / 2));
                                              return true;
                                          });
            break;
        case Mode::oversized:
            // A megabyte of leading spaces keeps the JSON valid, so only the size limit can reject
            // it.
            response.set_content(std::string(1024 * 1024, ' ') + feed.toStdString(), "application/json");
            break;
        case Mode::redirected:
            response.set_redirect("http://192.0.2.1/feed.json");
            break;
        case Mode::silent:
            // This blocks the handler in real time until release() below. The deadline under test
            // runs on the TestClock, so the 20 s only bounds how long a server thread can hang.
            server.waitForRelease(std::chrono::seconds(20));
            break;
        }
    });

    auto framework = make();
    UpdaterController controller(framework);
    struct Case
    {
        Mode mode;
        const char *reason;
    };
    const Case cases[] = {
        {Mode::cutOff, "feed: body failed"},
        {Mode::oversized, "feed: request failed (badServerResponse)"}, // its declared length, before reading
        {Mode::redirected, "refused a redirect"},
    };
    // The log is cleared for each case, so the expected reason must come from that check alone.
    for (const Case &c : cases) {
        mode->store(c.mode);
        logs->clear();
        std::optional<UpdateCheckOutcome> outcome;
        auto running = test::storeResult(framework->check(), outcome);
        // Each direct check must end in a failed outcome within 10000 ms of real time.
        ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 10000)) << c.reason;
        EXPECT_EQ(outcome->kind, UpdateCheckOutcome::Kind::failed) << c.reason;
        EXPECT_TRUE(logged(c.reason)) << c.reason << ": " << logs->messages().join('\n').toStdString();
    }

    // A server that never answers: the check ends at its deadline.
    mode->store(Mode::silent);
    logs->clear();
    std::optional<UpdateCheckOutcome> outcome;
    const size_t before = server.requestCount();
    auto running = test::storeResult(framework->check(), outcome);
    (void)before;
    // 29 s on the test clock is one second short of the 30 s deadline, so no outcome yet. The next
    // second crosses it.
    clock->advance(seconds(29));
    EXPECT_FALSE(outcome.has_value());
    clock->advance(seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 10000));
    EXPECT_EQ(outcome->kind, UpdateCheckOutcome::Kind::failed);
    EXPECT_TRUE(logged("no answer within 30 s"));
    // This lets the blocked silent handler return.
    server.release();
    // None of these failed checks moved the state away from none.
    EXPECT_EQ(controller.state(), UpdaterController::State::none);
}

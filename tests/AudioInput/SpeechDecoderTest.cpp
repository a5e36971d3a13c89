#include "AudioInput/SpeechDecoder.h"
#include "Foundation/TestClock.h"
#include "Printers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace solvane;
using solvane::test::waitUntil;

namespace {

// A gate the engine's thread stops at, shared with the test so that it
// outlives the engine (which the decoder's thread frees whenever it ends).
struct EngineGate
{
    enum class Step { load, process };

    std::mutex mutex;
    std::condition_variable changed;
    Step heldAt = Step::load;
    bool waiting = false;
    bool open = false;
    bool engineFreed = false;

    void pass(Step step)
    {
        std::unique_lock lock(mutex);
        if (step != heldAt)
            return;
        waiting = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        waiting = false;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Opens the gate after `timeout` unless the test did: a decoder that waits
    // for its thread then fails the test instead of hanging it.
    bool releaseAfter(std::chrono::seconds timeout)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, timeout, [this] { return open; });
        const bool byWatchdog = !open;
        open = true;
        changed.notify_all();
        return byWatchdog;
    }
    bool is(bool EngineGate::*flag)
    {
        std::lock_guard lock(mutex);
        return this->*flag;
    }
};

// Loads and decodes instantly except at the gated step; hears "hello" in
// anything it decodes.
class GatedEngine final : public SpeechEngine
{
public:
    explicit GatedEngine(std::shared_ptr<EngineGate> gate) : m_gate(std::move(gate)) {}
    ~GatedEngine() override
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->engineFreed = true;
        m_gate->changed.notify_all();
    }
    QStringList installedLocales() const override { return {QStringLiteral("en-US")}; }
    Result<Unit, SpeechEngineError> load() override
    {
        m_gate->pass(EngineGate::Step::load);
        m_loaded = true;
        return Unit{};
    }
    bool isLoaded() const override { return m_loaded; }
    void unload() override { m_loaded = false; }
    Result<Unit, SpeechEngineError> startUtterance() override { return Unit{}; }
    Result<Unit, SpeechEngineError> process(const qint16 *, qsizetype) override
    {
        m_gate->pass(EngineGate::Step::process);
        m_heard = QStringLiteral("hello");
        return Unit{};
    }
    QString hypothesis() const override { return m_heard; }
    Result<QString, SpeechEngineError> endUtterance() override { return m_heard; }

private:
    std::shared_ptr<EngineGate> m_gate;
    bool m_loaded = false;
    QString m_heard;
};

} // namespace

// Destroying the decoder while its thread is stuck in the engine (a model
// load, a decoding step of the last words) returns at once: the destructor
// comes back while the gate the thread waits at is still closed. The end()
// being awaited gets its answer from the destructor, nothing is reported
// after it, and the thread frees the engine by itself once it gets free.
TEST(SpeechDecoderTest, DestroyingItWhileTheThreadIsBusyDoesNotWaitForTheThread)
{
    for (const auto step : {EngineGate::Step::load, EngineGate::Step::process}) {
        SCOPED_TRACE(step == EngineGate::Step::load ? "held in the model load" : "held in end()'s decoding step");
        auto gate = std::make_shared<EngineGate>();
        gate->heldAt = step;
        auto decoder = std::make_unique<SpeechDecoder>(std::make_unique<GatedEngine>(gate),
                                                       std::make_shared<TestClock>());
        QStringList reported;
        const quint64 utterance = decoder->begin([&](const QString &text) { reported << text; },
                                                 [&](const QString &error) { reported << error; });
        const std::vector<qint16> samples(100, 500); // less than a step: decoded by end()
        ASSERT_TRUE(decoder->feed(utterance, samples.data(), qsizetype(samples.size())));
        std::optional<Result<QString, SpeechEngineError>> ended;
        auto ending = [](QCoro::Task<Result<QString, SpeechEngineError>> task,
                         std::optional<Result<QString, SpeechEngineError>> &out) -> QCoro::Task<void> {
            out = co_await std::move(task);
        }(decoder->end(utterance), ended);
        ASSERT_TRUE(waitUntil([&] { return gate->is(&EngineGate::waiting); }));

        bool releasedByWatchdog = false;
        std::thread watchdog([&] { releasedByWatchdog = gate->releaseAfter(std::chrono::seconds(10)); });
        decoder.reset();
        const bool openWhenDestroyed = gate->is(&EngineGate::open);
        gate->release();
        watchdog.join();
        EXPECT_FALSE(openWhenDestroyed) << "the destructor waited for the engine";
        EXPECT_FALSE(releasedByWatchdog);

        ASSERT_TRUE(waitUntil([&] { return ended.has_value(); }));
        ASSERT_FALSE(ended->ok());
        EXPECT_EQ(ended->error().description, QStringLiteral("the decoder has shut down"));

        ASSERT_TRUE(waitUntil([&] { return gate->is(&EngineGate::engineFreed); }));
        // Whatever the thread posted before freeing the engine is delivered now.
        QCoreApplication::processEvents();
        EXPECT_TRUE(reported.isEmpty()) << reported.join(QStringLiteral(", ")).toStdString();
    }
}

// end() waits for the rest of the utterance within one deadline, set when it
// is called: ten seconds, and four more for each second of audio still
// waiting for the decoder then. A decoder far behind on a busy machine still
// answers; one that never comes back is given up at that deadline.
TEST(SpeechDecoderTest, TheEndWaitsLongerForMoreAudioStillToDecode)
{
    struct Case
    {
        const char *name;
        int queuedSteps; // steps of audio fed behind the one held in the engine
        int waitedSeconds;
        bool givenUp;
    };
    const Case cases[] = {
        {"nothing queued: ten seconds", 0, 11, true},
        {"nothing queued, within ten seconds", 0, 9, false},
        {"ten seconds queued: still waiting after eleven", 100, 11, false},
        {"ten seconds queued: still waiting after forty-nine", 100, 49, false},
        {"ten seconds queued: given up after fifty-one", 100, 51, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<EngineGate>();
        gate->heldAt = EngineGate::Step::process;
        auto clock = std::make_shared<TestClock>();
        SpeechDecoder decoder(std::make_unique<GatedEngine>(gate), clock);
        const quint64 utterance = decoder.begin([](const QString &) {}, [](const QString &) {});
        const std::vector<qint16> step(SpeechDecoder::stepSamples, 500);
        ASSERT_TRUE(decoder.feed(utterance, step.data(), qsizetype(step.size())));
        // The first step is in the engine, held there; the rest waits.
        ASSERT_TRUE(waitUntil([&] { return gate->is(&EngineGate::waiting); }));
        for (int queued = 0; queued < c.queuedSteps; ++queued)
            ASSERT_TRUE(decoder.feed(utterance, step.data(), qsizetype(step.size())));
        std::optional<Result<QString, SpeechEngineError>> ended;
        auto ending = [](QCoro::Task<Result<QString, SpeechEngineError>> task,
                         std::optional<Result<QString, SpeechEngineError>> &out) -> QCoro::Task<void> {
            out = co_await std::move(task);
        }(decoder.end(utterance), ended);

        clock->advance(std::chrono::seconds(c.waitedSeconds));
        QCoreApplication::processEvents();
        if (c.givenUp) {
            ASSERT_TRUE(ended.has_value());
            ASSERT_FALSE(ended->ok());
            EXPECT_EQ(ended->error().description, QStringLiteral("recognition did not finish in time"));
        } else {
            EXPECT_FALSE(ended.has_value()) << "given up while the decoder was still at work";
        }
        // The decoder catches up: a wait not given up ends with what it heard.
        gate->release();
        ASSERT_TRUE(waitUntil([&] { return ended.has_value(); }));
        if (!c.givenUp) {
            ASSERT_TRUE(ended->ok()) << ended->error().description.toStdString();
            EXPECT_EQ(ended->value(), QStringLiteral("hello"));
        }
    }
}

// The quick rewrite from the Control double tap to the text in a real
// application: the gesture watcher on the desktop's keyboard, the
// coordinator, the text bridge over the real clipboard, keys and
// accessibility bus, the AI client against the local backend with a signed-up
// user, the masker, and the status display in its own floating window.
#include "LiveDesktopEffects.h"
#include "AIClient/AIClient.h"
#include "BusFocus.h"
#include "E2eSupport.h"
#include "TimingDoubles.h"
#include "LocalBackend.h"
#include "Masking/MaskingPolicy.h"
#include "Masking/NLMasker.h"
#include "Platform/NaturalLanguage/Cld2LanguageRecognizer.h"
#include "Platform/NaturalLanguage/GazetteerNameTagger.h"
#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Platform/DesktopEffects/CompositorStatus.h"
#include "Platform/DesktopEffects/FloatingWindowHints.h"
#include "Platform/DesktopEffects/MotionPreference.h"
#include "Platform/Http/QtHttpClient.h"
#include "Platform/KeyEvents/XTestKeyEvents.h"
#include "Platform/KeyMonitor/X11GlobalKeyMonitor.h"
#include "Platform/Pasteboard/X11Pasteboard.h"
#include "Platform/Workspace/X11Workspace.h"
#include "DesignSystem/ShapeButton.h"
#include "Popup/FloatingPanel.h"
#include "Popup/LimitPill.h"
#include "Popup/MessageCapsule.h"
#include "Popup/PopupMetrics.h"
#include "Popup/RewriteHUDController.h"
#include "Popup/RewriteHUDView.h"
#include "Rewrite/DesktopRewritePlaceProbe.h"
#include "Rewrite/RewriteCoordinator.h"
#include "Rewrite/RewriteErrorMapping.h"
#include "Rewrite/RewriteHUDCopy.h"
#include "AppCore/TextBridgeConformance.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "Shortcuts/GlobalFlagsChangedSource.h"
#include "Shortcuts/TaskScheduler.h"
#include "TextBridge/FocusedField.h"
#include "TextBridge/TextBridge.h"

#include <QCursor>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QScreen>
#include <QJsonArray>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <iostream>

using namespace solvane;
using test::median;
using test::ms;
using test::Timeline;
using test::TimingClock;

namespace {

// What the real status display showed, read from its window: each kind as
// it came up, with the text on the pill and where the pill was.
class StatusDisplayLog : public QObject
{
public:
    // One presentation of the status display, captured when the controller emitted presented, so
    // shown and pill describe the window at that moment rather than when a test later reads the
    // entry.
    struct Entry
    {
        QString kind;
        QString text;
        QRect pill;      // where the pill was on screen
        // Stays false when the controller had no panel or the panel was hidden when the signal
        // arrived.
        bool shown = false;
    };

    // Records every presentation for as long as this object lives; it holds a reference to the
    // controller, so the log has to be destroyed before the controller, which TearDown does by
    // resetting log before display.
    explicit StatusDisplayLog(RewriteHUDController &hud) : m_hud(hud)
    {
        // The log is the connection's context object, so Qt drops the connection when the log is
        // destroyed and the lambda can never run on a dead log.
        connect(&hud, &RewriteHUDController::presented, this, [this](const RewriteHUDKind &kind) { record(kind); });
    }

    // Public so a test can clear it between rounds, as the Swing list test does before each double
    // tap; entries stay in emission order.
    std::vector<Entry> entries;
    // Counts entries by their kind name; the slow-rewrite test uses it to prove a cancelled
    // rewrite added no done, copied or guard entry.
    int count(const QString &kind) const
    {
        return int(std::count_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.kind == kind; }));
    }
    // The first entry that ends a rewrite (done, copied, guard or limit).
    std::optional<Entry> outcome() const
    {
        // Entries are in emission order, so this returns whatever first replaced working; a
        // silently cancelled rewrite adds no entry, and the next ending found is the later
        // rewrite's.
        for (const Entry &e : entries)
            if (e.kind != "working")
                return e;
        return std::nullopt;
    }
    // Returns the earliest entry of that kind; placement checks use it to read where working first
    // came up.
    std::optional<Entry> first(const QString &kind) const
    {
        for (const Entry &e : entries)
            if (e.kind == kind)
                return e;
        return std::nullopt;
    }

private:
    void record(const RewriteHUDKind &kind)
    {
        // Indexed by the numeric value of kind.kind, so the order of these names has to follow the
        // order of the kind enumeration.
        static const char *names[] = {"guard", "limit", "working", "done", "copied"};
        // The text starts as the one the controller passed and may be overwritten below by what
        // the window actually shows.
        Entry entry{QString::fromLatin1(names[int(kind.kind)]), kind.text, {}, false};
        FloatingPanel *panel = m_hud.panel();
        // Read synchronously inside the signal, so this is the visibility at presentation time,
        // not after any later hiding.
        entry.shown = panel && panel->isVisible();
        entry.pill = panel ? panel->pillGeometry() : QRect();
        // When the current view is a message capsule, its displayed text replaces the kind's text,
        // so tests compare against what the user could read; any other view keeps kind.text.
        if (auto *message = qobject_cast<MessageCapsule *>(m_hud.view() ? m_hud.view()->current() : nullptr))
            entry.text = message->text();
        entries.push_back(entry);
    }

    RewriteHUDController &m_hud;
};

struct LatencySamples
{
    // Both series are in milliseconds, one value per rewrite whose text reached the field with all
    // timeline marks present.
    std::vector<double> releaseToRequest;
    std::vector<double> lastEventToField;
};
LatencySamples &latencies()
{
    // A function-local static, so every test in this process adds to the same samples and
    // TearDownTestSuite prints medians across the whole suite.
    static LatencySamples samples;
    return samples;
}

// Kept for the suite's summary and, when SOLVANE_E2E_LATENCY_LOG names a file,
// appended to it so runs in separate processes can be summed up.
void noteLatencies(double releaseToRequest, double lastEventToField)
{
    test::noteLatency("release_to_request_ms", latencies().releaseToRequest, releaseToRequest);
    test::noteLatency("last_event_to_field_ms", latencies().lastEventToField, lastEventToField);
}

// Turns gesture triggers into rewrites until the stream ends. Timeline, anchor and flag come in by
// shared pointer so the coroutine keeps them alive; the stream and coordinator are references, so
// TearDown waits for done before resetting the coordinator.
QCoro::Task<void> dispatchTriggers(AsyncStream<GestureTrigger> &triggers, RewriteCoordinator &coordinator,
                                   std::shared_ptr<Timeline> timeline, std::shared_ptr<std::optional<QPointF>> anchor,
                                   std::shared_ptr<bool> done)
{
    // next yields an empty value once the stream finishes, which happens after the watcher is
    // reset in TearDown; that ends the loop and sets done.
    while (auto trigger = co_await triggers.next()) {
        // The watcher also reports other gesture kinds; only the quick rewrite starts anything
        // here.
        if (*trigger != GestureTrigger::quickRewrite)
            continue;
        // Stamps the gesture on the timeline before the coordinator starts, using the last
        // modifier flags the timed source recorded, so the release-to-request latency is measured
        // from this point.
        timeline->startGesture(timeline->lastFlags);
        // The anchor is read at each trigger, so anchorAtField must run before doubleTap; tests
        // that never call it pass an empty anchor.
        coordinator.start(ShortcutAction::instantRewrite, *anchor);
    }
    *done = true;
}

// Copies every status into out until the stream ends or stop is set; stop is only checked between
// statuses, so a waiting next is ended by the stream itself, not by the flag.
QCoro::Task<void> collectStatuses(AsyncStream<RewriteStatus> &stream, std::vector<RewriteStatus> &out,
                                  std::shared_ptr<bool> stop)
{
    while (!*stop) {
        auto status = co_await stream.next();
        // An empty value means the stream has finished; nothing further can arrive.
        if (!status)
            break;
        out.push_back(*status);
    }
}

// xdotool arguments for two presses of the left Control key, each held 0.05 s with 0.1 s between
// them, so the whole gesture takes about 0.25 s.
const QStringList kDoubleTap = QString::fromLatin1(
                                   "keydown Control_L sleep 0.05 keyup Control_L sleep 0.1 keydown Control_L sleep 0.05 keyup Control_L")
                                   .split(u' ');

class QuickRewriteEndToEndTest : public ::testing::Test
{
protected:
    // One backend and one confirmed user serve every test; when the backend fails to run, user
    // stays empty and each SetUp then fails with the backend's log.
    static void SetUpTestSuite()
    {
        backend = new test::LocalBackend();
        if (backend->isRunning())
            user = backend->createConfirmedUser();
    }

    // Frees the backend and user, then prints the median of each latency series that got at least
    // one sample.
    static void TearDownTestSuite()
    {
        delete backend;
        backend = nullptr;
        user.reset();
        auto &samples = latencies();
        if (!samples.releaseToRequest.empty())
            std::cout << "[latency] second Control release -> request sent: median "
                      << median(samples.releaseToRequest) << " ms over " << samples.releaseToRequest.size()
                      << " rewrites" << std::endl;
        if (!samples.lastEventToField.empty())
            std::cout << "[latency] last streamed event -> text in field: median " << median(samples.lastEventToField)
                      << " ms over " << samples.lastEventToField.size() << " rewrites" << std::endl;
    }

    // Builds the real stack for each test: the accessibility bus, both X selections and XTest keys
    // behind the text bridge, the AI client against the local backend, the status display, the
    // coordinator, and the gesture watcher on the live keyboard.
    void SetUp() override
    {
        // Both assertions return early from SetUp, and gtest then skips the test body, so no test
        // runs without a backend and user.
        ASSERT_TRUE(backend && backend->isRunning()) << (backend ? backend->log().toStdString() : "");
        ASSERT_TRUE(user) << backend->log().toStdString();

        auto clock = Clock::system();
        auto workspace = std::make_shared<X11Workspace>();
        accessibility = std::make_shared<AtspiAccessibility>(Clock::system());
        // Polls for up to 5 s because the bus may come up after the process starts.
        ASSERT_TRUE(test::waitUntil([&] { return accessibility->isTrusted(); }, 5000)) << "the accessibility bus is not reachable";
        // The same clipboard object goes to the bridge and to the display, so both act on one view
        // of the clipboard selection.
        auto clipboard = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::clipboard);
        TextBridge::Dependencies deps;
        deps.accessibility = accessibility;
        deps.clipboard = clipboard;
        deps.primary = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::primary);
        deps.keys = std::make_shared<XTestKeyEvents>(clock);
        deps.workspace = workspace;
        deps.clock = clock;
        // The bridge is wrapped in the conformance layer, so the coordinator only ever talks to
        // the wrapper.
        auto bridge = std::make_shared<TextBridgeConformance>(std::make_shared<TextBridge>(deps));

        // Wraps the real Qt client together with this test's timeline; waitForFieldText later
        // reads requestSent from that same timeline.
        auto http = std::make_shared<test::TimedHttpClient>(std::make_shared<QtHttpClient>(), timeline);
        // The client posts to the backend's ai-proxy function with the user's access token; the
        // masker uses a gazetteer name tagger and CLD2 language recognition, and the balanced
        // policy is handed over through a lambda rather than as a value.
        auto ai = std::make_shared<AIClient>(
            http, QUrl(backend->url() + QStringLiteral("/functions/v1/ai-proxy")), backend->publishableKey(),
            AIClient::requestTimeout(), std::make_shared<test::FixedTokenProvider>(user->accessToken),
            std::make_shared<NLMasker>([] { return std::make_unique<GazetteerNameTagger>(); }, std::make_shared<Cld2LanguageRecognizer>()), [] { return MaskingPolicy::forLevel(MaskingLevel::balanced); }, clock);

        RewriteHUDController::Dependencies hudDeps;
        // Live cursor position and screen areas, so placement is computed against the real
        // desktop.
        hudDeps.cursorPosition = [] { return QCursor::pos(); };
        hudDeps.screens = [] { return test::liveScreenAreas(); };
        hudDeps.services = PillServices{clock, &solvane::test::liveCompositor(), &solvane::test::liveMotion(),
                                        &solvane::test::liveFloatingWindows()};
        hudDeps.clipboard = clipboard;
        hudDeps.workspace = workspace;
        // Long enough for a user switching back, short enough for the test.
        hudDeps.untilBackLimit = seconds(4);
        display = std::make_shared<RewriteHUDController>(hudDeps);
        // Counts upgrade requests; the limit test waits for this to reach exactly one after its
        // click.
        display->onUpgrade = [this] { ++upgrades; };
        // Created before the coordinator so no presentation is missed.
        log = std::make_unique<StatusDisplayLog>(*display);

        coordinator = std::make_unique<RewriteCoordinator>(
            bridge, ai, display, std::make_shared<DesktopRewritePlaceProbe>(workspace, accessibility, nullptr), clock);
        // Starts the collector now; it runs until its first wait and then resumes from the event
        // loop as statuses arrive.
        collectStatuses(coordinator->status(), statuses, stopCollecting);

        auto source = std::make_unique<test::TimedFlagsSource>(timeline);
        // Kept as a raw pointer because ownership moves into the watcher on the next line, and
        // monitoring is checked after start.
        test::TimedFlagsSource *rawSource = source.get();
        watcher = std::make_unique<ControlGestureWatcher>(
            ModifierFlag::control, GestureKinds{GestureKind::quickRewrite, GestureKind::audio, GestureKind::text},
            seconds(0.6), seconds(0.45), seconds(0.09), seconds(0.3), std::move(source),
            std::make_shared<TaskScheduler>(clock));
        watcher->start();
        // Without XInput2 the source cannot monitor, so no gesture would ever fire.
        ASSERT_TRUE(rawSource->isMonitoring()) << "no XInput2 on the display";
        // The fixture owns the trigger stream, and the dispatcher holds only a reference to it, so
        // it must stay alive until the dispatcher has finished.
        triggers = std::move(watcher->triggers());
        dispatchTriggers(triggers, *coordinator, timeline, anchor, dispatcherDone);
        // Gives the watcher and both coroutines 100 ms of event loop before any test sends keys.
        test::spin(100);
    }

    // The order matters: ending the watcher closes the trigger stream so the dispatcher can
    // finish, the coordinator goes before the display it writes to, and the log goes before the
    // display it refers to.
    void TearDown() override
    {
        watcher.reset();
        // Waits up to 2 s; the result is not checked, so teardown continues even if the dispatcher
        // is still running.
        test::waitUntil([this] { return *dispatcherDone; }, 2000);
        *stopCollecting = true;
        // Let a rewrite still running see it is cancelled.
        coordinator.reset();
        // Lets cancelled work run on the event loop while the display still exists.
        test::spin(50);
        log.reset();
        display.reset();
    }

    // Rewrites start at the focused field of `app`, as the shell gives them.
    void anchorAtField(test::TargetApp &app)
    {
        // A freshly started application may not have published its tree
        // yet: once the bus shows its focus, the field is probed once.
        test::BusFocus bus;
        // Waits up to 20 s for the bus to report a focused element of this process before probing.
        ASSERT_TRUE(test::waitUntil([&] { return bus.of(app.pid()).has_value(); }, 20000))
            << "the target shows no focused element on the bus";
        // Probed once, with a 5 s limit; an empty result fails the test rather than retrying.
        const auto field = test::awaitWithin(FocusedField::probe(accessibility, Clock::system(), app.pid()), 5000);
        ASSERT_TRUE(field) << "no focused field in the target";
        // Kept as the full rectangle for the placement check, while the dispatcher gets only its
        // top-left corner.
        fieldAnchor = field->anchor;
        *anchor = QPointF(field->anchor.topLeft());
    }

    // The status display's window shows `kind` now.
    bool displayShows(const QString &kind)
    {
        // True only when the panel is visible now and the latest entry has that kind; an earlier
        // entry of the same kind does not count.
        return display->panel() && display->panel()->isVisible() && !log->entries.empty()
               && log->entries.back().kind == kind;
    }

    // "Rewriting" came up above the field's top-left corner (kept on the
    // screen), and the field kept the keyboard focus.
    void expectWorkingAtTheFieldWithoutFocus(test::TargetApp &app)
    {
        ASSERT_TRUE(fieldAnchor);
        const auto working = log->first("working");
        ASSERT_TRUE(working);
        EXPECT_TRUE(working->shown);
        // The screen is chosen from the field's corner, so the pill is expected to be clamped to
        // that screen's available area.
        QScreen *screen = QGuiApplication::screenAt(fieldAnchor->topLeft());
        ASSERT_TRUE(screen);
        // Runs the same origin formula on the field corner, the screen's available geometry and
        // the pill size actually recorded, so only the placement is checked, not the pill's width.
        const QPointF expected = PopupMetrics::origin(QPointF(fieldAnchor->topLeft()), QRectF(screen->availableGeometry()),
                                                      QSizeF(working->pill.size()));
        EXPECT_EQ(working->pill.topLeft(), expected.toPoint());
        // The pill height is fixed at 28 pixels.
        EXPECT_EQ(working->pill.height(), 28);
        // The panel must not take focus; otherwise the paste would land in the status window
        // instead of the field.
        EXPECT_TRUE(display->panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        // The editor reports which of its widgets has focus; it must still be the multi-line field
        // after the rewrite.
        EXPECT_EQ(app.dump().value("focus").toString(), "multi");
    }

    // Counts requests the backend recorded for this user; tests take it as a baseline before
    // tapping because earlier tests already sent some.
    int requestsSoFar() const { return int(backend->aiProxyRequests(user->email).size()); }

    QJsonObject lastRequestBody() const
    {
        const QJsonArray sent = backend->aiProxyRequests(user->email);
        // Returns an empty object when nothing was recorded, so the value checks fail instead of
        // reading past the array.
        return sent.isEmpty() ? QJsonObject() : sent.last().toObject().value(QStringLiteral("body")).toObject();
    }

    bool waitForRequests(int count, int timeoutMs = 10000)
    {
        return test::waitUntil([&] { return requestsSoFar() >= count; }, timeoutMs);
    }

    // True when xdotool exits with status zero.
    bool doubleTap() { return test::xdotool(kDoubleTap) == 0; }

    bool waitForOutcome(int timeoutMs = 20000)
    {
        // Waits for any entry other than working, by default for up to 20 s.
        return test::waitUntil([&] { return log->outcome().has_value(); }, timeoutMs);
    }

    // Waits until the field holds `expected`, and notes how long after the
    // last piece of the reply that was: when the editor itself saw its text
    // change (it reports that on the steady clock this process uses too), so
    // how often this polls does not count.
    bool waitForFieldText(test::TargetApp &app, const QString &expected, int timeoutMs = 20000)
    {
        // Holds the dump from the last poll, so the timestamp read below belongs to the state that
        // matched.
        QJsonObject state;
        const bool found = test::waitUntil([&] { return (state = app.dump()).value("multi").toString() == expected; },
                                           timeoutMs);
        const auto changed = state.value("multi_changed_ns");
        // The editor's nanosecond count becomes a TimingClock point; when the editor sent none,
        // the current time stands in, which also counts the polling delay.
        const TimingClock::time_point inField =
            changed.isDouble() ? TimingClock::time_point(std::chrono::duration_cast<TimingClock::duration>(
                                     std::chrono::nanoseconds(changed.toInteger())))
                               : TimingClock::now();
        // Notes latency only when the text was found and the timeline holds the trigger, the
        // request and the last event, so a failed or cancelled rewrite adds no sample.
        if (found && timeline->lastEvent && timeline->trigger && timeline->requestSent)
            noteLatencies(ms(*timeline->requestSent - *timeline->trigger), ms(inField - *timeline->lastEvent));
        return found;
    }

    // Static inline members, shared by all tests and set once in SetUpTestSuite.
    static inline test::LocalBackend *backend = nullptr;
    static inline std::optional<test::LocalBackend::User> user;

    // Created per test, shared with the HTTP wrapper, the flags source and the dispatcher.
    std::shared_ptr<Timeline> timeline = std::make_shared<Timeline>();
    std::shared_ptr<AtspiAccessibility> accessibility;
    std::shared_ptr<RewriteHUDController> display;
    std::unique_ptr<StatusDisplayLog> log;
    int upgrades = 0;
    // Shared with the dispatcher, which reads it each time it starts a rewrite.
    std::shared_ptr<std::optional<QPointF>> anchor = std::make_shared<std::optional<QPointF>>();
    std::optional<QRect> fieldAnchor;
    std::unique_ptr<RewriteCoordinator> coordinator;
    std::vector<RewriteStatus> statuses;
    // Shared with the status collector, which holds its own reference to it.
    std::shared_ptr<bool> stopCollecting = std::make_shared<bool>(false);
    std::unique_ptr<ControlGestureWatcher> watcher;
    AsyncStream<GestureTrigger> triggers;
    // Set by the dispatcher when its loop ends; TearDown waits on it.
    std::shared_ptr<bool> dispatcherDone = std::make_shared<bool>(false);
};

// Offsets of `part` inside `text`.
std::pair<int, int> span(const QString &text, const QString &part)
{
    // indexOf gives -1 when part is absent, which would make a span of (-1, size - 1); tests only
    // pass parts that occur. With "Notes\n" before a 24-character sentence the span is (6, 30).
    const int start = int(text.indexOf(part));
    return {start, start + int(part.size())};
}

} // namespace

TEST_F(QuickRewriteEndToEndTest, RewritesTheSelectionInPlaceAndGivesTheClipboardBack)
{
    // Lowercase start, a doubled space and no final period, so the rewrite visibly changes all
    // three.
    const QString sentence = QStringLiteral("i think  this plan works");
    const QString text = QStringLiteral("Notes\n") + sentence + QStringLiteral("\nEnd");
    // Set before the rewrite so the test can prove the bridge's own copy and paste hand it back
    // afterwards.
    ASSERT_TRUE(test::setClipboard(QStringLiteral("what the user copied before")));
    const auto [start, end] = span(text, sentence);
    // Only the middle line is selected, so the first and last lines must come back untouched.
    test::TargetApp app(test::TargetApp::Kind::qt, test::editorArguments(QStringLiteral("Editor"), text, start, end));
    ASSERT_TRUE(app.isRunning());
    anchorAtField(app);

    ASSERT_TRUE(doubleTap());
    ASSERT_TRUE(waitForFieldText(app, QStringLiteral("Notes\nI think this plan works.\nEnd")))
        << test::editorText(app).toStdString();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(log->outcome()->kind, "done");
    EXPECT_EQ(log->outcome()->text, "Rewritten · Ctrl+Z to undo");
    expectWorkingAtTheFieldWithoutFocus(app);
    // "Rewritten" replaced "Rewriting" in place and goes away by itself.
    EXPECT_EQ(log->outcome()->pill.topLeft(), log->first("working")->pill.topLeft());
    EXPECT_TRUE(displayShows("done"));
    // The done pill hides itself within 4 s without any input.
    EXPECT_TRUE(test::waitUntil([&] { return !display->panel()->isVisible(); }, 4000));

    const QJsonObject body = lastRequestBody();
    // The request carries the selected sentence as its intent and no separate selection field.
    EXPECT_EQ(body.value("mode").toString(), "quick_rewrite");
    EXPECT_EQ(body.value("intent").toString(), sentence);
    EXPECT_FALSE(body.contains("selection"));

    // The user's clipboard is theirs again once the paste was read.
    EXPECT_TRUE(test::waitUntil([] { return test::clipboardText() == QStringLiteral("what the user copied before"); },
                                3000))
        << test::clipboardText().value_or("<none>").toStdString();
    // Waits for three statuses because idle may arrive after the field already changed.
    EXPECT_TRUE(test::waitUntil([&] { return statuses.size() >= 3; }, 3000));
    EXPECT_EQ(statuses, (std::vector<RewriteStatus>{RewriteStatus::working(), RewriteStatus::success(),
                                                    RewriteStatus::idle()}));
}

TEST_F(QuickRewriteEndToEndTest, PersonalDataLeavesOnlyAsTokensAndComesBack)
{
    // An email address and a full name in one sentence, all of it selected, so both kinds of
    // personal data go through the masker.
    const QString sentence =
        QStringLiteral("please send the notes to alice.hamilton@example.com and thank Alice Hamilton for them");
    test::TargetApp app(test::TargetApp::Kind::qt, test::editorArguments(QStringLiteral("Mail"), sentence, 0, int(sentence.size())));
    ASSERT_TRUE(app.isRunning());
    anchorAtField(app);

    ASSERT_TRUE(doubleTap());
    // The field ends with the real address and name restored, while the request below must hold
    // only their tokens.
    ASSERT_TRUE(waitForFieldText(app, QStringLiteral("Please send the notes to alice.hamilton@example.com and thank "
                                                     "Alice Hamilton for them.")))
        << test::editorText(app).toStdString();

    // The intent is the masked text as the backend received it.
    const QString sent = lastRequestBody().value("intent").toString();
    EXPECT_FALSE(sent.contains("alice.hamilton@example.com")) << sent.toStdString();
    EXPECT_FALSE(sent.contains("Alice")) << sent.toStdString();
    EXPECT_FALSE(sent.contains("Hamilton")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("[EMAIL_1]")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("[PERSON_1]")) << sent.toStdString();
}

TEST_F(QuickRewriteEndToEndTest, WeeklyLimitLeavesTheTextUntouched)
{
    // The whole text is selected, and the expectations below require this rewrite to end at the
    // weekly limit.
    const QString text = QStringLiteral("local-fail:429 tidy this up please");
    test::TargetApp app(test::TargetApp::Kind::qt, test::editorArguments(QStringLiteral("Editor"), text, 0, int(text.size())));
    ASSERT_TRUE(app.isRunning());

    anchorAtField(app);
    ASSERT_TRUE(doubleTap());
    ASSERT_TRUE(waitForOutcome()) << test::editorText(app).toStdString();
    EXPECT_EQ(log->outcome()->kind, "limit");
    EXPECT_EQ(log->outcome()->text, "You've reached your weekly limit");
    // Waits a further 300 ms so a late paste would show up before the field is compared.
    test::spin(300);
    EXPECT_EQ(test::editorText(app), text);
    // No success status between working and idle when the limit ends the rewrite.
    EXPECT_EQ(statuses, (std::vector<RewriteStatus>{RewriteStatus::working(), RewriteStatus::idle()}));
    expectWorkingAtTheFieldWithoutFocus(app);

    // The limit pill takes a real click on its button: hidden, then the upgrade.
    ASSERT_TRUE(displayShows("limit"));
    // The current view must be the limit pill; its button is the only way to the upgrade here.
    auto *limit = qobject_cast<LimitPill *>(display->view()->current());
    ASSERT_TRUE(limit);
    // The button's center in global coordinates, so xdotool can move the real pointer there.
    const QPoint button = limit->upgradeButton()->mapToGlobal(limit->upgradeButton()->rect().center());
    ASSERT_EQ(test::xdotool({"mousemove", QString::number(button.x()), QString::number(button.y()), "click", "1"}), 0);
    // The click must trigger onUpgrade once and hide the panel.
    EXPECT_TRUE(test::waitUntil([&] { return upgrades == 1; }, 3000));
    EXPECT_FALSE(display->panel()->isVisible());
}

TEST_F(QuickRewriteEndToEndTest, AReplyThatDroppedASecretIsRefused)
{
    // The selected text contains a secret, and the test expects the reply to come back without it.
    const QString text = QStringLiteral("local-fail:drop-tokens deploy with sk-live-4f9A8b7C6d5E4f3G2h1J0k today");
    test::TargetApp app(test::TargetApp::Kind::qt, test::editorArguments(QStringLiteral("Editor"), text, 0, int(text.size())));
    ASSERT_TRUE(app.isRunning());
    anchorAtField(app);

    ASSERT_TRUE(doubleTap());
    ASSERT_TRUE(waitForOutcome()) << test::editorText(app).toStdString();
    EXPECT_EQ(log->outcome()->kind, "guard");
    EXPECT_EQ(log->outcome()->text, "Left your original — the rewrite dropped a secret.");
    EXPECT_TRUE(displayShows("guard"));
    // The secret went out as a token, never as itself.
    const QString sent = lastRequestBody().value("intent").toString();
    // The request holds the secret token and never the secret's text itself.
    EXPECT_FALSE(sent.contains("sk-live-4f9A8b7C6d5E4f3G2h1J0k")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("[SECRET_1]")) << sent.toStdString();
    test::spin(300);
    // After a further 300 ms the field still holds the original text, secret included.
    EXPECT_EQ(test::editorText(app), text);
}

TEST_F(QuickRewriteEndToEndTest, ASecondDoubleTapReplacesASlowRewriteSilently)
{
    const QString first = QStringLiteral("local-fail:slow first draft here");
    const QString second = QStringLiteral("second draft here");
    const QString text = first + QStringLiteral("\n") + second;
    // Only the first line is selected for the first, slow rewrite.
    test::TargetApp app(test::TargetApp::Kind::qt, test::editorArguments(QStringLiteral("Editor"), text, 0, int(first.size())));
    ASSERT_TRUE(app.isRunning());
    // Baseline so the wait below counts only this test's request.
    const int before = requestsSoFar();

    ASSERT_TRUE(doubleTap());
    ASSERT_TRUE(waitForRequests(before + 1));
    // Lets the first reply stream for 300 ms before the second gesture cancels it.
    test::spin(300); // the slow reply is streaming
    const auto [start, end] = span(text, second);
    // Selects the second line in the multi-line field so the second double tap rewrites only that.
    app.select(QStringLiteral("multi"), start, end);
    ASSERT_TRUE(doubleTap());

    // The first line stays as it was; only the second is rewritten.
    const QString expected = first + QStringLiteral("\nSecond draft here.");
    ASSERT_TRUE(waitForFieldText(app, expected)) << test::editorText(app).toStdString();
    ASSERT_TRUE(waitForOutcome());
    // Long enough for the first reply to have arrived, had it not been dropped.
    test::spin(10500);
    EXPECT_EQ(test::editorText(app), expected);
    // Exactly one done and no other ending: the replaced rewrite ended without showing anything.
    EXPECT_EQ(log->count("done"), 1);
    EXPECT_EQ(log->count("copied"), 0);
    EXPECT_EQ(log->count("guard"), 0);
    // One success in the statuses, and the last status is idle.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), RewriteStatus::success()), 1);
    EXPECT_EQ(statuses.back(), RewriteStatus::idle());
}

// The backend dies in the middle of a slow reply: the user is told, as when
// it cannot be reached at all, and the text stays as it was.
TEST_F(QuickRewriteEndToEndTest, ABackendThatDiesMidReplySaysSo)
{
    struct RestartAfter
    {
        // Runs when the test body exits, including after a failed ASSERT, so later tests find the
        // backend running again.
        ~RestartAfter() { EXPECT_TRUE(backend->restart()) << backend->log().toStdString(); }
    } restartAfter;
    const QString text = QStringLiteral("local-fail:slow keep this as it is");
    test::TargetApp app(test::TargetApp::Kind::qt, test::editorArguments(QStringLiteral("Editor"), text, 0, int(text.size())));
    ASSERT_TRUE(app.isRunning());
    const int before = requestsSoFar();

    ASSERT_TRUE(doubleTap());
    // The request must be on the backend before it is killed.
    ASSERT_TRUE(waitForRequests(before + 1));
    test::spin(1500); // the first pieces have arrived
    // No outcome yet, so the kill lands while the rewrite is still running.
    ASSERT_FALSE(log->outcome());
    // SIGKILL gives the backend no chance to close the stream cleanly.
    ASSERT_EQ(::kill(pid_t(backend->processId()), SIGKILL), 0);

    ASSERT_TRUE(waitForOutcome(10000)) << "the rewrite ended without a word";
    EXPECT_EQ(log->outcome()->kind, "guard");
    // The connection's own words: lost (as here), or refused when the
    // request went out again.
    const QStringList connectionTexts{RewriteErrorMapping::message(AIClientError::offline()),
                                      RewriteErrorMapping::message(AIClientError::network(
                                          HttpError{HttpError::Code::cannotConnectToHost, {}}))};
    // Either connection message is accepted, since the outcome may come from the lost stream or
    // from a retry refused by the dead backend.
    EXPECT_TRUE(connectionTexts.contains(log->outcome()->text)) << log->outcome()->text.toStdString();
    EXPECT_TRUE(displayShows("guard"));
    test::spin(300);
    EXPECT_EQ(test::editorText(app), text);
    // Working then idle, with no success, because nothing reached the field.
    EXPECT_EQ(statuses, (std::vector<RewriteStatus>{RewriteStatus::working(), RewriteStatus::idle()}));
}

TEST_F(QuickRewriteEndToEndTest, SwitchingAwayLeavesTheReplyOnTheClipboard)
{
    const QString text = QStringLiteral("local-fail:slow keep this for later");
    test::TargetApp app(test::TargetApp::Kind::qt, test::editorArguments(QStringLiteral("Editor"), text, 0, int(text.size())));
    ASSERT_TRUE(app.isRunning());
    // The field is anchored before the second window starts.
    anchorAtField(app);
    const int before = requestsSoFar();

    ASSERT_TRUE(doubleTap());
    ASSERT_TRUE(waitForRequests(before + 1));
    const QString otherText = QStringLiteral("another window");
    // A second editor opens while the slow reply streams, so the target is no longer in front when
    // the reply arrives.
    test::TargetApp other(test::TargetApp::Kind::qt, test::editorArguments(QStringLiteral("Other"), otherText, 0, 0));
    ASSERT_TRUE(other.isRunning());

    // The display waits for the user to come back, then gives up.
    ASSERT_TRUE(waitForOutcome(30000));
    // After waiting in vain for the user to come back, the display falls back to the copied
    // outcome.
    EXPECT_EQ(log->outcome()->kind, "copied");
    EXPECT_EQ(log->outcome()->text, "Copied — paste with Ctrl+V");
    EXPECT_TRUE(displayShows("copied"));
    // The clipboard holds the rewritten text: capitalized, with a final period.
    EXPECT_EQ(test::clipboardText(), QStringLiteral("Local-fail:slow keep this for later."));
    test::spin(300);
    // Neither editor was changed, and the second one got no paste.
    EXPECT_EQ(test::editorText(other), otherText);
    EXPECT_EQ(test::editorText(app), text);
    // Waits for three statuses; this case still counts as a success.
    EXPECT_TRUE(test::waitUntil([&] { return statuses.size() >= 3; }, 3000));
    EXPECT_EQ(statuses, (std::vector<RewriteStatus>{RewriteStatus::working(), RewriteStatus::success(),
                                                    RewriteStatus::idle()}));
}

// A Swing list copies its selected item with Control+C and reads a paste
// before refusing it. With Java's accessibility bridge the list is known not
// to be text: a double tap sends no request and says so. Without it nothing
// can be judged, and the status never claims a rewrite it did not see.
TEST_F(QuickRewriteEndToEndTest, ASwingListIsNeverSaidToBeRewritten)
{
    // The test needs both javac and java on PATH; without either it is skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty())
        GTEST_SKIP() << "no Java";
    // Holds the compiled fixture classes; QTemporaryDir deletes the directory when it goes out of
    // scope.
    QTemporaryDir classes;
    ASSERT_TRUE(classes.isValid());
    ASSERT_TRUE(test::compileSwingFixture(QStringLiteral("SwingListApp"), classes.path()));
    const QString items =
        QStringLiteral("items: first item stays | round one i think  this plan works | last item stays");

    // Two rounds, with and without the Java accessibility bridge, each with its own list process.
    for (const bool bridged : {true, false}) {
        SCOPED_TRACE(bridged ? "with the accessibility bridge" : "without the accessibility bridge");
        // The bridged round is skipped when the bridge file is missing; the plain round still
        // runs.
        if (bridged && !QFile::exists(test::javaAccessibilityBridge))
            continue;
        const QString title = bridged ? QStringLiteral("Bridged list") : QStringLiteral("Plain list");
        QProcess list;
        list.start(QStringLiteral("java"),
                   test::swingFixtureArguments(classes.path(), bridged, QStringLiteral("SwingListApp"), {title}));
        ASSERT_TRUE(list.waitForStarted(10000));
        // Waits up to 60 s for the fixture to print ready; each poll reads only the output that
        // arrived since the previous read.
        ASSERT_TRUE(test::waitUntil([&] { return list.readAllStandardOutput().contains("ready"); }, 60000))
            << "the list never had the keyboard";
        // The title is compared to the active window's name, so the taps go to this list and not
        // to a window left over from the previous round.
        const auto activeIsList = [&] {
            const test::ToolRun active = test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"),
                                                                                  QStringLiteral("getwindowname")});
            return QString::fromUtf8(active.output).trimmed() == title;
        };
        ASSERT_TRUE(test::waitUntil(activeIsList, 10000));
        // The bridge tells its focus a moment after the window opens.
        test::spin(bridged ? 1500 : 300);

        // Resets the user's clipboard for each round, so the restore can be checked after both.
        ASSERT_TRUE(test::setClipboard(QStringLiteral("what the user copied before")));
        const int before = requestsSoFar();
        // Cleared so outcome refers to this round only.
        log->entries.clear();
        ASSERT_TRUE(doubleTap());
        ASSERT_TRUE(waitForOutcome());
        test::spin(500);
        const auto outcome = log->outcome();
        // Neither round may report done, whatever was sent.
        EXPECT_NE(outcome->kind, "done") << outcome->text.toStdString();
        if (bridged) {
            // With the bridge the list is known not to be text: the display says so and no request
            // goes out.
            EXPECT_EQ(outcome->text, RewriteHUDCopy::notText());
            EXPECT_EQ(requestsSoFar(), before) << "a request for a list item";
        } else {
            // Whatever was sent, only what is known is said.
            EXPECT_TRUE(outcome->text == RewriteHUDCopy::pastedUnchecked() || outcome->text == RewriteHUDCopy::nothingSelected())
                << outcome->text.toStdString();
        }
        // Asks the fixture to print its items so the list can be checked for changes.
        list.write("items\n");
        QByteArray said;
        // Output is appended across polls until the items line arrives, for up to 5 s; the result
        // is checked below rather than here.
        test::waitUntil([&] { return (said += list.readAllStandardOutput()).contains("items: "); }, 5000);
        // The items are exactly as they started, so nothing was pasted into the list.
        EXPECT_TRUE(said.contains(items.toUtf8())) << said.toStdString();
        EXPECT_TRUE(test::waitUntil(
            [] { return test::clipboardText() == QStringLiteral("what the user copied before"); }, 3000));
        // Kills the list and waits up to 5 s for it to end before the next round opens a new one.
        list.kill();
        list.waitForFinished(5000);
        // Gives the desktop 300 ms to settle focus before the next round.
        test::spin(300);
    }
}

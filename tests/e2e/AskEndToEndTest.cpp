// An ask from a single tap of Control to the reply in a real application:
// the gesture watcher on the desktop's keyboard, the ask coordinator, the
// text bridge over the real clipboard, keys and accessibility bus, the
// screenshot of the front window, the AI client with the masker against the
// local backend with a signed-up user, and the pill in its own window,
// typed into with xdotool.
#include "LiveDesktopEffects.h"
#include "AIClient/AIClient.h"
#include "DesignSystem/ShapeButton.h"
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
#include "Platform/DesktopEffects/X11PopupDesktop.h"
#include "Platform/Http/QtHttpClient.h"
#include "Platform/KeyEvents/XTestKeyEvents.h"
#include "Platform/KeyMonitor/X11GlobalKeyMonitor.h"
#include "Platform/Pasteboard/X11Pasteboard.h"
#include "Platform/WindowCapture/X11WindowCapturer.h"
#include "Platform/Workspace/X11Workspace.h"
#include "Popup/FloatingPanel.h"
#include "Popup/InputPill.h"
#include "Popup/LimitPill.h"
#include "Popup/PillPanel.h"
#include "Popup/PopupController.h"
#include "Popup/PopupViewModel.h"
#include "Rewrite/DesktopRewritePlaceProbe.h"
#include "Rewrite/ScreenshotPopupCoordinator.h"
#include "AppCore/TextBridgeConformance.h"
#include "ScreenCapture/ScreenshotCapture.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "Shortcuts/GlobalFlagsChangedSource.h"
#include "Shortcuts/TaskScheduler.h"
#include "TextBridge/FocusedField.h"
#include "TextBridge/TextBridge.h"

#include <QCursor>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QKeyEvent>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>

using namespace solvane;
using test::median;
using test::ms;
using test::Timeline;
using test::TimingClock;

namespace {

// Notes when Return reaches the pill.
class ReturnWatch final : public QObject
{
public:
    explicit ReturnWatch(std::shared_ptr<Timeline> timeline) : m_timeline(std::move(timeline)) {}

protected:
    // Installed on qApp in SetUp, so it sees every key press in this process, the pill's included.
    // Only the first Return of a test is stamped, because later ones find returnPressed already
    // set. Returning false lets the key go on to the pill as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return
            && !m_timeline->returnPressed)
            m_timeline->returnPressed = TimingClock::now();
        return false;
    }

private:
    std::shared_ptr<Timeline> m_timeline;
};

// Stands in for the settings opener: requests to open the provider settings are ignored, and each
// request to open the upgrade page is counted, so the weekly limit test can wait for exactly one.
class RecordingOpener final : public SettingsOpening
{
public:
    void openProviderModelWithBanner(const QString &) override {}
    void openUpgrade() override { ++upgrades; }
    int upgrades = 0;
};

// Latency samples gathered by every test of the suite and printed as medians once, in
// TearDownTestSuite.
struct Samples
{
    std::vector<double> tapToPill;
    std::vector<double> returnToRequest;
};
// A function-local static, so all tests add to the same samples however many fixtures come and go.
Samples &samples()
{
    static Samples s;
    return s;
}

// Runs alongside the test for the fixture's whole life. Each single tap stamps the gesture start
// and asks the coordinator for a text ask at whatever the shared anchor holds at that moment.
// anchorAtField must therefore have run before the tap. Other gesture kinds are skipped. When the
// trigger stream ends, done is set, and TearDown waits for that before it releases the coordinator
// this coroutine holds by reference.
QCoro::Task<void> dispatchTaps(AsyncStream<GestureTrigger> &triggers, ScreenshotPopupCoordinator &coordinator,
                               std::shared_ptr<Timeline> timeline, std::shared_ptr<std::optional<QPointF>> anchor,
                               std::shared_ptr<bool> done)
{
    while (auto trigger = co_await triggers.next()) {
        if (*trigger != GestureTrigger::tap)
            continue;
        // From the tap's trigger, which comes once the wait for a second tap is over.
        timeline->startGesture(TimingClock::now());
        coordinator.startText(*anchor, true);
    }
    *done = true;
}

// Appends each status the coordinator reports to the fixture's list. It ends when the stream ends.
// stop is read only before each wait, so it takes effect after the next status arrives.
QCoro::Task<void> collectStatuses(AsyncStream<RewriteStatus> &stream, std::vector<RewriteStatus> &out,
                                  std::shared_ptr<bool> stop)
{
    while (!*stop) {
        auto status = co_await stream.next();
        if (!status)
            break;
        out.push_back(*status);
    }
}

// One tap as xdotool arguments: Control_L held for 50 ms, then released.
const QStringList kTap =
    QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');

class AskEndToEndTest : public ::testing::Test
{
protected:
    // One backend and one confirmed user serve every test. If the backend fails to start, user
    // stays empty, and each SetUp then fails with the backend's log.
    static void SetUpTestSuite()
    {
        backend = new test::LocalBackend();
        if (backend->isRunning())
            user = backend->createConfirmedUser();
    }

    // Prints a median only for a kind of sample that was collected. With no taps or no sends, that
    // line is left out.
    static void TearDownTestSuite()
    {
        delete backend;
        backend = nullptr;
        user.reset();
        const Samples &s = samples();
        if (!s.tapToPill.empty())
            std::cout << "[latency] tap trigger -> pill visible: median " << median(s.tapToPill) << " ms over "
                      << s.tapToPill.size() << " asks" << std::endl;
        if (!s.returnToRequest.empty())
            std::cout << "[latency] Return -> request sent: median " << median(s.returnToRequest) << " ms over "
                      << s.returnToRequest.size() << " asks" << std::endl;
    }

    // Wires the real desktop pieces into one ask path: gesture watcher, then dispatcher, then
    // coordinator, then the text bridge, AI client and popup. The coordinator exists before its
    // status collector starts. The watcher is started and its monitoring checked before its
    // triggers are taken and handed to the dispatcher.
    void SetUp() override
    {
        ASSERT_TRUE(backend && backend->isRunning()) << (backend ? backend->log().toStdString() : "");
        ASSERT_TRUE(user) << backend->log().toStdString();

        auto clock = Clock::system();
        auto workspace = std::make_shared<X11Workspace>();
        accessibility = std::make_shared<AtspiAccessibility>(Clock::system());
        // SetUp stops here unless the accessibility bus reports trusted within 5 s.
        ASSERT_TRUE(test::waitUntil([&] { return accessibility->isTrusted(); }, 5000));
        auto clipboard = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::clipboard);
        TextBridge::Dependencies deps;
        deps.accessibility = accessibility;
        deps.clipboard = clipboard;
        deps.primary = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::primary);
        deps.keys = std::make_shared<XTestKeyEvents>(clock);
        deps.workspace = workspace;
        deps.clock = clock;
        // The coordinator gets the bridge wrapped in TextBridgeConformance, not the bare
        // TextBridge.
        auto bridge = std::make_shared<TextBridgeConformance>(std::make_shared<TextBridge>(deps));

        // The HTTP client shares the test's timeline, which noteReturnToRequest reads for the
        // moment the request went out.
        auto http = std::make_shared<test::TimedHttpClient>(std::make_shared<QtHttpClient>(), timeline);
        // Posts to the local backend's ai-proxy function with the user's fixed access token. It
        // masks with the balanced policy, whose placeholders the first test looks for in the
        // request body.
        auto ai = std::make_shared<AIClient>(
            http, QUrl(backend->url() + QStringLiteral("/functions/v1/ai-proxy")), backend->publishableKey(),
            AIClient::requestTimeout(), std::make_shared<test::FixedTokenProvider>(user->accessToken),
            std::make_shared<NLMasker>([] { return std::make_unique<GazetteerNameTagger>(); }, std::make_shared<Cld2LanguageRecognizer>()), [] { return MaskingPolicy::forLevel(MaskingLevel::balanced); }, clock);

        desktop = std::make_shared<X11PopupDesktop>();
        PopupController::Dependencies popupDeps;
        popupDeps.cursorPosition = [] { return QCursor::pos(); };
        popupDeps.screens = [] { return test::liveScreenAreas(); };
        popupDeps.services = PillServices{clock, &solvane::test::liveCompositor(), &solvane::test::liveMotion(),
                                          &solvane::test::liveFloatingWindows()};
        popupDeps.desktop = desktop;
        popupDeps.clipboard = clipboard;
        popup = std::make_shared<PopupController>(popupDeps);
        // Stamps only the first time the pill comes up in a test, because pillShown is never
        // cleared within that test.
        popup->setOnPresenceChanged([timeline = timeline](bool up) {
            if (up && !timeline->pillShown)
                timeline->pillShown = TimingClock::now();
        });

        // Captures the front window. The last callback yields an empty set on every call.
        auto capture = std::make_shared<ScreenshotCapture>(
            std::make_shared<X11WindowCapturer>(workspace), std::make_shared<SystemWallClock>(), workspace,
            accessibility, []() -> QCoro::Task<QSet<QString>> { co_return QSet<QString>(); });

        ScreenshotPopupCoordinator::Dependencies ask;
        ask.textBridge = bridge;
        ask.aiClient = ai;
        ask.presenter = popup;
        ask.screenCapture = capture;
        ask.settingsOpener = opener;
        ask.places = std::make_shared<DesktopRewritePlaceProbe>(workspace, accessibility, nullptr);
        ask.clock = clock;
        coordinator = std::make_unique<ScreenshotPopupCoordinator>(ask);
        // Started without being awaited, so statuses fills in while the test runs.
        collectStatuses(coordinator->status(), statuses, stopCollecting);

        qApp->installEventFilter(&returnWatch);

        auto source = std::make_unique<test::TimedFlagsSource>(timeline);
        test::TimedFlagsSource *rawSource = source.get();
        // The source shares the timeline. A raw pointer to it is kept because ownership moves into
        // the watcher, and the check below still needs to ask whether it is monitoring.
        watcher = std::make_unique<ControlGestureWatcher>(
            ModifierFlag::control, GestureKinds{GestureKind::quickRewrite, GestureKind::audio, GestureKind::text},
            seconds(0.6), seconds(0.45), seconds(0.09), seconds(0.3), std::move(source),
            std::make_shared<TaskScheduler>(clock));
        watcher->start();
        // Without a working key source no tap would ever reach the dispatcher, so SetUp fails
        // here.
        ASSERT_TRUE(rawSource->isMonitoring()) << "no XInput2 on the display";
        // The triggers are taken only after start, and the dispatcher below then reads them.
        triggers = std::move(watcher->triggers());
        dispatchTaps(triggers, *coordinator, timeline, anchor, dispatcherDone);
        // Gives the event loop 100 ms before the test begins tapping.
        test::spin(100);
    }

    // The order matters. The filter is removed first. The watcher goes next, and the dispatcher is
    // waited for (up to 2 s). Only then is the coordinator it references released. The popup is
    // dismissed, and events are spun for 50 ms, before the popup is let go.
    void TearDown() override
    {
        qApp->removeEventFilter(&returnWatch);
        watcher.reset();
        test::waitUntil([this] { return *dispatcherDone; }, 2000);
        *stopCollecting = true;
        coordinator.reset();
        if (popup)
            popup->dismiss();
        test::spin(50);
        popup.reset();
    }

    // Sets the anchor that dispatchTaps passes to the coordinator on the next tap.
    void anchorAtField(test::TargetApp &app)
    {
        // A freshly started application may not have published its tree
        // yet: once the bus shows its focus, the field is probed once.
        test::BusFocus bus;
        ASSERT_TRUE(test::waitUntil([&] { return bus.of(app.pid()).has_value(); }, 20000))
            << "the target shows no focused element on the bus";
        // The field is probed once, within 5 s. The top-left of its anchor becomes the point the
        // pill is placed by, which the first test compares with the pill's geometry.
        const auto field = test::awaitWithin(FocusedField::probe(accessibility, Clock::system(), app.pid()), 5000);
        ASSERT_TRUE(field) << "no focused field in the target";
        *anchor = QPointF(field->anchor.topLeft());
    }

    // Clears the trigger stamp first, so the tap-to-pill latency is noted only when this tap sets
    // a new one.
    bool tap()
    {
        timeline->trigger.reset();
        return test::xdotool(kTap) == 0;
    }

    // A single tap; the pill comes up with its text field holding the keyboard.
    bool tapAndWaitForTextPill()
    {
        if (!tap())
            return false;
        // Counts as up only when all of these hold within 6 s: the panel is visible, a session is
        // open, the panel is the active window (so it holds the keyboard), and the input pill has
        // a text field.
        const bool up = test::waitUntil(
            [&] {
                return popup->panel() && popup->panel()->isVisible() && popup->isSessionOpen()
                       && popup->panel()->isActiveWindow() && popup->pillPanel()->inputPill()->textField();
            },
            6000);
        // The latency is pillShown minus trigger, noted only when the pill came up and both stamps
        // exist.
        if (up && timeline->trigger && timeline->pillShown)
            test::noteLatency("tap_to_pill_ms", samples().tapToPill, ms(*timeline->pillShown - *timeline->trigger));
        // On failure, prints which of the conditions held, as 0 or 1, with whether the tap was
        // seen at all.
        if (!up)
            std::cout << "pill: panel " << (popup->panel() && popup->panel()->isVisible()) << " session "
                      << popup->isSessionOpen() << " active "
                      << (popup->panel() && popup->panel()->isActiveWindow()) << " triggered "
                      << timeline->trigger.has_value() << std::endl;
        return up;
    }

    // Types through xdotool with 15 ms between keys.
    bool type(const QString &text) { return test::xdotool({"type", "--delay", "15", text}) == 0; }
    bool key(const QString &name) { return test::xdotool({"key", name}) == 0; }
    // What is typed as the pill shows is typed blind: the user reads the
    // pill and sends it with Ctrl+Return.
    bool send()
    {
        // Waits 1.3 s before Ctrl+Return, so the request is sent well after the last typed
        // character.
        test::spin(1300);
        return key(QStringLiteral("ctrl+Return"));
    }

    // Notes the latency only when both the Return stamp and the request stamp exist.
    void noteReturnToRequest()
    {
        if (timeline->returnPressed && timeline->requestSent)
            test::noteLatency("return_to_request_ms", samples().returnToRequest,
                 ms(*timeline->requestSent - *timeline->returnPressed));
    }

    // Counts the ai-proxy requests the backend has recorded for this user. Tests compare it before
    // and after an ask.
    int requestsSoFar() const { return int(backend->aiProxyRequests(user->email).size()); }
    QJsonObject lastRequestBody() const
    {
        const QJsonArray sent = backend->aiProxyRequests(user->email);
        // Gives an empty object when nothing was sent, so lookups on it return defaults.
        return sent.isEmpty() ? QJsonObject() : sent.last().toObject().value(QStringLiteral("body")).toObject();
    }

    // Static inline, so the suite-level setup and teardown and every fixture share one backend and
    // one user.
    static inline test::LocalBackend *backend = nullptr;
    static inline std::optional<test::LocalBackend::User> user;

    std::shared_ptr<Timeline> timeline = std::make_shared<Timeline>();
    ReturnWatch returnWatch{timeline};
    std::shared_ptr<AtspiAccessibility> accessibility;
    std::shared_ptr<X11PopupDesktop> desktop;
    std::shared_ptr<PopupController> popup;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::unique_ptr<ScreenshotPopupCoordinator> coordinator;
    // Held through shared pointers because the detached coroutines keep their own copies.
    std::shared_ptr<std::optional<QPointF>> anchor = std::make_shared<std::optional<QPointF>>();
    std::vector<RewriteStatus> statuses;
    std::shared_ptr<bool> stopCollecting = std::make_shared<bool>(false);
    std::unique_ptr<ControlGestureWatcher> watcher;
    AsyncStream<GestureTrigger> triggers;
    std::shared_ptr<bool> dispatcherDone = std::make_shared<bool>(false);
};

// Returns the first occurrence of part as a half-open range. For "Notes\n" followed by the
// sentence, start is 6 and end is 6 plus the sentence's length. If part is missing, start is -1.
std::pair<int, int> span(const QString &text, const QString &part)
{
    const int start = int(text.indexOf(part));
    return {start, start + int(part.size())};
}

} // namespace

// Checks four things: the selected sentence is replaced in the editor; the request carries a
// screenshot size and hash plus masked text; the clipboard is restored; and the statuses run
// working, success, idle.
TEST_F(AskEndToEndTest, ATypedRequestReplacesTheSelectionWithTheScreenshotAndMaskedContext)
{
    const QString sentence = QStringLiteral("ask alice.hamilton@example.com and Alice Hamilton about it");
    const QString text = QStringLiteral("Notes\n") + sentence + QStringLiteral("\nEnd");
    // Something is put on the clipboard beforehand, so the test can check it is back once the
    // reply has gone in.
    ASSERT_TRUE(test::setClipboard(QStringLiteral("what the user copied before")));
    const auto [start, end] = span(text, sentence);
    test::TargetApp app(test::TargetApp::Kind::qt,
                        test::editorArguments(QStringLiteral("Reply to Alice Hamilton"), text, start, end));
    ASSERT_TRUE(app.isRunning());
    anchorAtField(app);
    const int before = requestsSoFar();

    ASSERT_TRUE(tapAndWaitForTextPill());
    // The pill is at the field: its bottom-left corner above the anchor.
    const QRect pill = popup->panel()->pillGeometry();
    // The pill's left edge lies within 1 px of the anchor's x, and its bottom lies above the
    // anchor's y.
    EXPECT_LE(std::abs(pill.x() - int(anchor->value().x())), 1);
    EXPECT_LT(pill.bottom(), int(anchor->value().y()));
    EXPECT_EQ(popup->viewModel().mode(), PopupMode::rewrite);

    ASSERT_TRUE(type(QStringLiteral("make it formal")));
    // The screenshot goes only once its chip has been on the screen.
    ASSERT_TRUE(test::waitUntil([&] { return popup->screenshotChipSeenSince().has_value(); }, 5000))
        << "the screenshot's chip never showed";
    ASSERT_TRUE(send());
    // The reply the test waits for is the selected sentence capitalised, with a full stop added.
    const QString expected =
        QStringLiteral("Notes\nAsk alice.hamilton@example.com and Alice Hamilton about it.\nEnd");
    ASSERT_TRUE(test::waitUntil([&] { return test::editorText(app) == expected; }, 20000))
        << test::editorText(app).toStdString();
    noteReturnToRequest();
    EXPECT_EQ(requestsSoFar(), before + 1);
    EXPECT_TRUE(test::waitUntil([&] { return !popup->panel()->isVisible(); }, 3000));

    const QJsonObject body = lastRequestBody();
    EXPECT_EQ(body.value("mode").toString(), "ask_text");
    EXPECT_EQ(body.value("intent").toString(), "make it formal");
    // The backend keeps a screenshot only as its size and hash.
    EXPECT_GT(body.value("screenshot_bytes").toInteger(), 0) << "no screenshot in the request";
    // 64 characters, the length of a SHA-256 digest written in hex.
    EXPECT_EQ(body.value("screenshot_sha256").toString().size(), 64);
    const QString selection = body.value("selection").toString();
    const QString title = body.value("screenshot_title").toString();
    // Neither the selection nor the window title sent may carry the email address or either part
    // of the name. Each must instead hold the numbered placeholders checked below.
    for (const QString &sent : {selection, title}) {
        EXPECT_FALSE(sent.contains("alice.hamilton@example.com")) << sent.toStdString();
        EXPECT_FALSE(sent.contains("Alice")) << sent.toStdString();
        EXPECT_FALSE(sent.contains("Hamilton")) << sent.toStdString();
    }
    EXPECT_TRUE(selection.contains("[EMAIL_1]")) << selection.toStdString();
    EXPECT_TRUE(selection.contains("[PERSON_1]")) << selection.toStdString();
    EXPECT_TRUE(title.contains("[PERSON_1]")) << title.toStdString();
    // Passes when edit_in_place is true or absent from the body.
    EXPECT_TRUE(body.value("edit_in_place").toBool(true) || !body.contains("edit_in_place"));

    EXPECT_TRUE(test::waitUntil([] { return test::clipboardText() == QStringLiteral("what the user copied before"); },
                                3000))
        << test::clipboardText().value_or("<none>").toStdString();
    // Waits for at least three statuses, then requires exactly these three, in this order.
    EXPECT_TRUE(test::waitUntil([&] { return statuses.size() >= 3; }, 3000));
    EXPECT_EQ(statuses, (std::vector<RewriteStatus>{RewriteStatus::working(), RewriteStatus::success(),
                                                    RewriteStatus::idle()}));
}

// The caret sits after "Hello " with start and end both 6, so nothing is selected. The pill opens
// in reply mode, and the request carries no selection.
TEST_F(AskEndToEndTest, WithoutASelectionTheReplyGoesInAtTheCaret)
{
    const QString text = QStringLiteral("Hello ");
    test::TargetApp app(test::TargetApp::Kind::qt,
                        test::editorArguments(QStringLiteral("Editor"), text, int(text.size()), int(text.size())));
    ASSERT_TRUE(app.isRunning());
    anchorAtField(app);

    ASSERT_TRUE(tapAndWaitForTextPill());
    EXPECT_EQ(popup->viewModel().mode(), PopupMode::reply);
    ASSERT_TRUE(type(QStringLiteral("say thanks")));
    ASSERT_TRUE(send());
    const QString expected = QStringLiteral("Hello Here is a reply to your request: Say thanks.");
    ASSERT_TRUE(test::waitUntil([&] { return test::editorText(app) == expected; }, 20000))
        << test::editorText(app).toStdString();
    noteReturnToRequest();
    EXPECT_FALSE(lastRequestBody().contains("selection"));
}

// Two dismissals in one test, first Escape and then an outside click. Neither pastes nor sends,
// and each ends with one idle status, two in all.
TEST_F(AskEndToEndTest, EscapeAndAnOutsideClickDismissAndNothingIsPasted)
{
    const QString text = QStringLiteral("leave me alone");
    test::TargetApp app(test::TargetApp::Kind::qt,
                        test::editorArguments(QStringLiteral("Editor"), text, 0, int(text.size())));
    ASSERT_TRUE(app.isRunning());
    anchorAtField(app);
    const int before = requestsSoFar();

    ASSERT_TRUE(tapAndWaitForTextPill());
    ASSERT_TRUE(type(QStringLiteral("nope")));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(test::waitUntil([&] { return !popup->isSessionOpen() && !popup->panel()->isVisible(); }, 3000));
    // The keyboard is back in the editor.
    EXPECT_TRUE(test::waitUntil([&] { return desktop->hasFocus(app.pid(), app.window()); }, 3000));
    test::spin(300);

    ASSERT_TRUE(tapAndWaitForTextPill());
    const QRect pill = popup->panel()->frameGeometry();
    // A click in the editor, away from the pill.
    const QPoint away(pill.right() + 150, pill.bottom() + 150);
    ASSERT_EQ(test::xdotool({"mousemove", QString::number(away.x()), QString::number(away.y()), "click", "1"}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !popup->isSessionOpen(); }, 3000));
    test::spin(300);
    // The editor's text is unchanged and no request was added by either dismissal.
    EXPECT_EQ(test::editorText(app), text);
    EXPECT_EQ(requestsSoFar(), before);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), RewriteStatus::idle()), 2);
}

// The intent's local-fail:429 prefix is what this test relies on to bring up the limit row. The
// row's upgrade button must reach the opener and close the session, with the editor left as it
// was.
TEST_F(AskEndToEndTest, TheWeeklyLimitShowsTheUpgradeButton)
{
    const QString text = QStringLiteral("some text");
    test::TargetApp app(test::TargetApp::Kind::qt,
                        test::editorArguments(QStringLiteral("Editor"), text, 0, int(text.size())));
    ASSERT_TRUE(app.isRunning());
    anchorAtField(app);

    ASSERT_TRUE(tapAndWaitForTextPill());
    ASSERT_TRUE(type(QStringLiteral("local-fail:429 tidy")));
    ASSERT_TRUE(send());
    ASSERT_TRUE(test::waitUntil(
        [&] { return popup->pillPanel() && popup->pillPanel()->inputPill()->row() == InputPill::Row::limit; }, 10000));
    auto *limit = qobject_cast<LimitPill *>(popup->pillPanel()->inputPill()->current());
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->message(), "You've reached your weekly limit");
    // The button is clicked only after the spin, once the limit pill has settled.
    test::spin(300); // the cross-fade ends
    const QPoint button = limit->upgradeButton()->mapToGlobal(limit->upgradeButton()->rect().center());
    ASSERT_EQ(test::xdotool({"mousemove", QString::number(button.x()), QString::number(button.y()), "click", "1"}), 0);
    EXPECT_TRUE(test::waitUntil([&] { return opener->upgrades == 1; }, 3000));
    EXPECT_TRUE(test::waitUntil([&] { return !popup->isSessionOpen(); }, 3000));
    EXPECT_EQ(test::editorText(app), text);
}

// A slow first ask is sent on "first words" (0 to 11). Once the backend has the request, the
// selection moves to "second words" (12 to 24) and a second ask replaces it. After 10.5 s more,
// the text must still show only the second reply, with one success, no error, and idle last.
TEST_F(AskEndToEndTest, ASecondTapWhileAReplyStreamsStartsOverSilently)
{
    const QString text = QStringLiteral("first words\nsecond words");
    test::TargetApp app(test::TargetApp::Kind::qt,
                        test::editorArguments(QStringLiteral("Editor"), text, 0, 11));
    ASSERT_TRUE(app.isRunning());
    anchorAtField(app);
    const int before = requestsSoFar();

    ASSERT_TRUE(tapAndWaitForTextPill());
    ASSERT_TRUE(type(QStringLiteral("local-fail:slow go")));
    ASSERT_TRUE(send());
    ASSERT_TRUE(test::waitUntil([&] { return requestsSoFar() >= before + 1; }, 10000));
    test::spin(300); // the slow reply is streaming
    // "first words" is 11 characters and the newline is the 12th, so 12 to 24 selects exactly
    // "second words".
    app.select(QStringLiteral("multi"), 12, 24);

    ASSERT_TRUE(tapAndWaitForTextPill());
    ASSERT_TRUE(type(QStringLiteral("tidy")));
    ASSERT_TRUE(send());
    const QString expected = QStringLiteral("first words\nSecond words.");
    ASSERT_TRUE(test::waitUntil([&] { return test::editorText(app) == expected; }, 20000))
        << test::editorText(app).toStdString();
    // Long enough for the first reply to have arrived, had it not been dropped.
    test::spin(10500);
    EXPECT_EQ(test::editorText(app), expected);
    // Only the second ask succeeds; the dropped first one adds neither a success nor an error.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), RewriteStatus::success()), 1);
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const RewriteStatus &s) { return s.kind == RewriteStatus::Kind::error; }),
              0);
    EXPECT_EQ(statuses.back(), RewriteStatus::idle());
}

#include "AxFixture.h"
#include "Foundation/SteppingClock.h"
#include "Foundation/TestClock.h"
#include "Platform/KeyEvents/FakeKeyEvents.h"
#include "Platform/KeyMonitor/FakePointerPressLog.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Workspace/FakeTerminalProcesses.h"
#include "Platform/Workspace/FakeWorkspace.h"
#include "TestSupport.h"
#include "TextBridge/FocusRoles.h"
#include "TextBridge/PasteConfirmation.h"
#include "TextBridge/TextBridge.h"

#include <gtest/gtest.h>

using namespace solvane;
using R = AccessibleRole;
using namespace std::chrono_literals;
using test::storeResult;

namespace {

PasteboardContent userClipboard()
{
    PasteboardContent content;
    content.set(QStringLiteral("UTF8_STRING"), QByteArray("user's words"));
    content.set(QStringLiteral("text/html"), QByteArray("<b>user's words</b>"));
    content.set(QStringLiteral("image/png"), QByteArray("\x89PNG-bytes", 10));
    return content;
}

class TextBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RunningApplication editor;
        editor.pid = a.pid;
        editor.window = 0x3a00007;
        editor.identifier = QStringLiteral("org.example.Editor");
        editor.wmClass = QStringLiteral("Editor");
        editor.name = QStringLiteral("Editor");
        workspace->addApplication(editor);
        workspace->setFrontmost(a.pid);
        field = a.addText(a.window, R::text, QRect(10, 10, 400, 120), "hello world", TextRange{0, 5});
        a.ax->setFocus(field);
        clipboard->setContent(userClipboard());
        bridge = std::make_unique<TextBridge>(TextBridge::Dependencies{
            a.ax, clipboard, primary, keys, workspace, clock, [this] { return trusted; }, 1s, presses, terminals});
    }

    // The focused application copies `text` when it gets the copy chord.
    void copiesOnCtrlC(PasteboardContent copied)
    {
        keys->setOnPost([this, copied](const KeyChord &chord) {
            if (chord == KeyChord::copy())
                clipboard->setContent(copied);
        });
    }

    // An application of `pid` showing `window`, added to the workspace.
    RunningApplication addApplication(qint32 pid, quint32 window, const QString &identifier, const QString &wmClass,
                                      const QString &executable = {})
    {
        RunningApplication app;
        app.pid = pid;
        app.window = window;
        app.identifier = identifier;
        app.wmClass = wmClass;
        app.executable = executable;
        workspace->addApplication(app);
        return app;
    }

    void advance(Duration d) { clock->advance(d); }

    test::AxApp a;
    AccessibleElement field;
    bool trusted = true;
    std::shared_ptr<FakePasteboard> clipboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakePasteboard> primary = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeKeyEvents> keys = std::make_shared<FakeKeyEvents>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<FakePointerPressLog> presses = std::make_shared<FakePointerPressLog>();
    std::shared_ptr<FakeTerminalProcesses> terminals = std::make_shared<FakeTerminalProcesses>();
    std::unique_ptr<TextBridge> bridge;
};

using Capture = Result<std::optional<QString>, TextBridgeError>;
using Paste = Result<PasteOutcome, TextBridgeError>;

// A GNOME Terminal window of the process `pid`: its paste key waits for it
// to ask what the clipboard holds.
RunningApplication gnomeTerminal(qint32 pid)
{
    RunningApplication terminal;
    terminal.pid = pid;
    terminal.window = 0x5e00002;
    terminal.identifier = QStringLiteral("org.gnome.Terminal");
    terminal.wmClass = QStringLiteral("Gnome-terminal");
    return terminal;
}

} // namespace

TEST_F(TextBridgeTest, WithoutTrustNothingIsTouched)
{
    trusted = false;
    const quint64 count = clipboard->changeCount();
    std::optional<Capture> captured;
    std::optional<Paste> pasted;
    auto t1 = storeResult(bridge->captureSelection(), captured);
    auto t2 = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
    ASSERT_TRUE(captured && pasted);
    EXPECT_EQ(captured->error(), TextBridgeError::accessibilityPermissionDenied);
    EXPECT_EQ(pasted->error(), TextBridgeError::accessibilityPermissionDenied);
    EXPECT_TRUE(keys->posted().isEmpty());
    EXPECT_EQ(clipboard->changeCount(), count);
    EXPECT_EQ(test::await(bridge->assessFocusedTarget()), FocusAssessment::unknown);
    EXPECT_FALSE(test::await(bridge->hasFocusedEditableTarget()));
}

TEST_F(TextBridgeTest, CaptureCopiesOutAndRestoresTheClipboard)
{
    copiesOnCtrlC(PasteboardContent::fromText("hello"));
    std::optional<Capture> captured;
    auto task = storeResult(bridge->captureSelection(), captured);
    // The copy landed before the first poll: no wait at all.
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->value(), QString("hello"));
    EXPECT_EQ(keys->posted(), QList<KeyChord>({KeyChord::copy()}));
    EXPECT_EQ(clipboard->content(), userClipboard());
}

// An application that takes one copy chord twice (Qt's web engine on a busy
// machine) copies the selection again after the user's clipboard is back.
// That late copy is undone; any other copy stays the user's.
TEST_F(TextBridgeTest, ACopyChordAnsweredTwiceLateLeavesTheUsersClipboard)
{
    const quint32 editorWindow = 0x3a00007;
    const PasteboardContent selection = PasteboardContent::fromText("hello");
    const PasteboardContent otherWords = PasteboardContent::fromText("other words");
    struct EchoCase
    {
        const char *name;
        // What happens once the capture is over.
        std::function<void()> after;
        // What the clipboard then holds; none: the user's own.
        std::optional<PasteboardContent> holds;
    };
    const std::vector<EchoCase> cases = {
        {"the editor copies the selection again",
         [&] {
             advance(300ms);
             clipboard->setContent(selection, editorWindow);
             advance(TextBridge::copyEchoPollInterval);
         },
         std::nullopt},
        {"and a third time",
         [&] {
             advance(300ms);
             clipboard->setContent(selection, editorWindow);
             advance(500ms);
             clipboard->setContent(selection, editorWindow);
             advance(TextBridge::copyEchoPollInterval);
         },
         std::nullopt},
        {"the notice of a copy made before the restore counts late, then the selection comes again",
         [&] {
             advance(100ms);
             clipboard->setContent(userClipboard());
             advance(300ms);
             clipboard->setContent(selection, editorWindow);
             advance(TextBridge::copyEchoPollInterval);
         },
         std::nullopt},
        {"the user copies other words in the editor, then the selection comes again",
         [&] {
             advance(300ms);
             clipboard->setContent(otherWords, editorWindow);
             advance(300ms);
             clipboard->setContent(selection, editorWindow);
             advance(TextBridge::copyEchoPollInterval);
         },
         selection},
        {"another application copies the same words",
         [&] {
             advance(300ms);
             clipboard->setContent(selection, 0x5100003);
             advance(TextBridge::copyEchoPollInterval);
         },
         selection},
        {"the editor copies the selection once the watch is over",
         [&] {
             advance(TextBridge::copyEchoTime);
             clipboard->setContent(selection, editorWindow);
             advance(TextBridge::copyEchoPollInterval);
         },
         selection},
        {"a paste begins as the late copy lands: the user's clipboard is what it saves",
         [&] {
             advance(300ms);
             clipboard->setContent(selection, editorWindow);
             std::optional<Paste> pasted;
             auto paste = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
             EXPECT_EQ(clipboard->readOffer(), QString("reply"));
             advance(200ms);
             ASSERT_TRUE(pasted && pasted->ok());
         },
         std::nullopt},
        {"a paste begins, and the late copy lands once the editor has read the reply",
         [&] {
             std::optional<Paste> pasted;
             auto paste = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
             EXPECT_EQ(clipboard->readOffer(), QString("reply"));
             advance(TextBridge::pastePollInterval);
             clipboard->setContent(selection, editorWindow);
             advance(200ms);
             ASSERT_TRUE(pasted && pasted->ok());
         },
         std::nullopt},
        {"a paste begins, and the late copy lands over the reply before the editor reads it",
         [&] {
             std::optional<Paste> pasted;
             auto paste = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
             clipboard->setContent(selection, editorWindow);
             advance(2s);
             ASSERT_TRUE(pasted);
             // As a paste nobody read: the reply waits on the clipboard.
             EXPECT_EQ(pasted->error(), TextBridgeError::pasteNotConsumed);
         },
         PasteboardContent::fromText("reply")},
        {"a paste begins, and the user copies the same words in another application as it waits",
         [&] {
             std::optional<Paste> pasted;
             auto paste = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
             clipboard->setContent(selection, 0x5100003);
             advance(2s);
             ASSERT_TRUE(pasted);
             EXPECT_EQ(pasted->error(), TextBridgeError::pasteSupplanted);
         },
         selection},
        {"the bridge ends before the late copy",
         [&] {
             bridge.reset();
             advance(300ms);
             clipboard->setContent(selection, editorWindow);
             advance(TextBridge::copyEchoPollInterval);
         },
         selection},
        {"a capture begins as the late copy lands",
         [&] {
             advance(300ms);
             clipboard->setContent(selection, editorWindow);
             keys->setOnPost([&](const KeyChord &chord) {
                 if (chord == KeyChord::copy())
                     clipboard->setContent(otherWords, editorWindow);
             });
             std::optional<Capture> next;
             auto capture = storeResult(bridge->captureSelection(), next);
             ASSERT_TRUE(next && next->ok());
             EXPECT_EQ(next->value(), QString("other words"));
         },
         std::nullopt},
    };
    for (const EchoCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        keys->setOnPost([&](const KeyChord &chord) {
            if (chord == KeyChord::copy())
                clipboard->setContent(selection, editorWindow);
        });
        std::optional<Capture> captured;
        auto task = storeResult(bridge->captureSelection(), captured);
        ASSERT_TRUE(captured && captured->ok());
        EXPECT_EQ(captured->value(), QString("hello"));
        ASSERT_EQ(clipboard->content(), userClipboard());
        c.after();
        EXPECT_EQ(clipboard->content(), c.holds.value_or(userClipboard()));
        advance(TextBridge::copyEchoTime);
        EXPECT_EQ(clipboard->content(), c.holds.value_or(userClipboard())) << "later";
    }
}

TEST_F(TextBridgeTest, ReportedEmptySelectionGivesNothingWithoutACopy)
{
    a.ax->node(field).selection = TextRange{3, 3};
    const quint64 count = clipboard->changeCount();
    std::optional<Capture> captured;
    auto task = storeResult(bridge->captureSelection(), captured);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->value(), std::nullopt);
    EXPECT_TRUE(keys->posted().isEmpty());
    EXPECT_EQ(clipboard->changeCount(), count);
}

// Prepared while the gesture key is down, a capture copies at once on what
// the field said then; once, and only while that answer is fresh. (The
// field here loses its selection after the preparation, so a capture that
// asks again copies nothing.)
TEST_F(TextBridgeTest, APreparedCaptureCopiesOnTheFieldsEarlierAnswerOnceWhileFresh)
{
    copiesOnCtrlC(PasteboardContent::fromText("hello"));
    const struct
    {
        const char *name;
        Duration age;
        std::optional<QString> captured;
    } cases[] = {
        {"fresh", TextBridge::preparedFreshness, QStringLiteral("hello")},
        {"stale", TextBridge::preparedFreshness + 1ms, std::nullopt},
    };
    for (const auto &c : cases) {
        a.ax->node(field).selection = TextRange{0, 5};
        bridge->prepareCapture();
        TestClock::drainEvents();
        a.ax->node(field).selection = TextRange{3, 3};
        advance(c.age);
        keys->clear();
        std::optional<Capture> captured;
        auto task = storeResult(bridge->captureSelection(), captured);
        ASSERT_TRUE(captured) << c.name;
        EXPECT_EQ(captured->value(), c.captured) << c.name;
        EXPECT_EQ(keys->posted().size(), c.captured ? 1 : 0) << c.name;
        // Taken once: the next capture asks the field again.
        std::optional<Capture> again;
        auto next = storeResult(bridge->captureSelection(), again);
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(again->value(), std::nullopt) << c.name;
    }
}

// The field's kind is judged with the prepared capture too, for the
// assessment asked just before that capture: once, while fresh, and only
// while the capture is still to come.
TEST_F(TextBridgeTest, APreparedCaptureJudgesTheFieldForTheAssessmentBeforeItOnceWhileFresh)
{
    copiesOnCtrlC(PasteboardContent::fromText("hello"));
    auto button = a.add(a.window, R::pushButton);
    const struct
    {
        const char *name;
        Duration age;
        bool captureFirst;
        FocusAssessment verdict;
    } cases[] = {
        {"fresh", TextBridge::preparedAssessmentFreshness, false, FocusAssessment::editable},
        {"stale", TextBridge::preparedAssessmentFreshness + 1ms, false, FocusAssessment::nonInput},
        {"after its capture", 0ms, true, FocusAssessment::nonInput},
    };
    for (const auto &c : cases) {
        a.ax->setFocus(field);
        a.ax->setApplicationFocus(a.app, field);
        bridge->prepareCapture();
        TestClock::drainEvents();
        a.ax->setFocus(button);
        a.ax->setApplicationFocus(a.app, button);
        advance(c.age);
        if (c.captureFirst) {
            std::optional<Capture> captured;
            auto task = storeResult(bridge->captureSelection(), captured);
            ASSERT_TRUE(captured) << c.name;
        }
        EXPECT_EQ(test::await(bridge->assessFocusedTarget()), c.verdict) << c.name;
        // Taken once: the next assessment asks the field again.
        EXPECT_EQ(test::await(bridge->assessFocusedTarget()), FocusAssessment::nonInput) << c.name;
    }
}

TEST_F(TextBridgeTest, PasswordFieldIsNeverRead)
{
    auto password = a.addText(a.window, R::passwordText, QRect(10, 200, 200, 22), "hunter2", TextRange{0, 7});
    a.ax->setFocus(password);
    a.ax->resetCallCounts();
    copiesOnCtrlC(PasteboardContent::fromText("hunter2"));
    const quint64 count = clipboard->changeCount();
    std::optional<Capture> captured;
    auto task = storeResult(bridge->captureSelection(), captured);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->value(), std::nullopt);
    EXPECT_TRUE(keys->posted().isEmpty());
    EXPECT_EQ(clipboard->changeCount(), count);
    EXPECT_EQ(a.ax->callCount(FakeAccessibility::Call::selectedText), 0);
    EXPECT_EQ(a.ax->callCount(FakeAccessibility::Call::text), 0);
}

TEST_F(TextBridgeTest, FocusLeftBehindInAnotherApplicationIsNotTrusted)
{
    // The desktop's focus still names an empty field of an application that
    // is no longer in front; the frontmost one has a selection.
    auto otherApp = a.ax->addApplication(7300);
    FakeAccessibility::Node emptyField;
    emptyField.role = R::entry;
    emptyField.text = QStringLiteral("");
    emptyField.selection = TextRange{0, 0};
    auto stale = a.ax->addElement(otherApp, emptyField);
    a.ax->setFocus(stale);
    a.ax->setApplicationFocus(a.app, field);
    copiesOnCtrlC(PasteboardContent::fromText("hello"));

    std::optional<Capture> captured;
    auto task = storeResult(bridge->captureSelection(), captured);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->value(), QString("hello"));
    EXPECT_EQ(test::await(bridge->assessFocusedTarget()), FocusAssessment::editable);
}

TEST_F(TextBridgeTest, ElementWithoutSelectedTextStillGetsTheCopy)
{
    a.ax->failCall(FakeAccessibility::Call::selectedText, AccessibilityError::notSupported);
    copiesOnCtrlC(PasteboardContent::fromText("picked"));
    std::optional<Capture> captured;
    auto task = storeResult(bridge->captureSelection(), captured);
    advance(50ms);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->value(), QString("picked"));
}

TEST_F(TextBridgeTest, AnIgnoredCopyIsATimeoutOnlyWhereTheFieldReportedSelectedText)
{
    // A copy is waited for longer where one is expected: the field reports a
    // selection, or answers too late to say (a slow application copies
    // slowly too).
    struct Case {
        const char *name;
        std::optional<AccessibilityError> fieldFails; // otherwise the field tells its selection ("hello")
        Duration wait;
        std::optional<TextBridgeError> error;
    };
    for (const Case &c : {Case{"field with a selection", std::nullopt, TextBridge::expectedCopyTimeout,
                               TextBridgeError::pasteboardTimeout},
                          Case{"field that tells nothing", AccessibilityError::notSupported, TextBridge::copyTimeout,
                               std::nullopt},
                          Case{"field that answers too late", AccessibilityError::timedOut,
                               TextBridge::expectedCopyTimeout, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        a.ax->resetCallCounts();
        a.ax->clearFailures();
        if (c.fieldFails)
            a.ax->failCall(FakeAccessibility::Call::selectedText, *c.fieldFails);
        std::optional<Capture> captured;
        auto task = storeResult(bridge->captureSelection(), captured);
        advance(c.wait - 50ms);
        EXPECT_FALSE(captured);
        advance(50ms);
        ASSERT_TRUE(captured);
        if (c.error) {
            ASSERT_FALSE(captured->ok());
            EXPECT_EQ(captured->error(), *c.error);
        } else {
            ASSERT_TRUE(captured->ok());
            EXPECT_EQ(captured->value(), std::nullopt);
        }
        EXPECT_EQ(clipboard->content(), userClipboard());
    }
}

TEST_F(TextBridgeTest, ACopyArrivingLateAfterASlowFieldIsStillCaptured)
{
    // The field takes too long to tell its selection, and its copy comes
    // long after the keys: on a busy machine both are slow.
    a.ax->failCall(FakeAccessibility::Call::selectedText, AccessibilityError::timedOut);
    std::optional<Capture> captured;
    auto task = storeResult(bridge->captureSelection(), captured);
    advance(TextBridge::expectedCopyTimeout - 100ms);
    EXPECT_FALSE(captured);
    clipboard->setContent(PasteboardContent::fromText("late copy"));
    advance(50ms);
    ASSERT_TRUE(captured && captured->ok());
    EXPECT_EQ(captured->value(), QString("late copy"));
    EXPECT_EQ(clipboard->content(), userClipboard());
}

TEST_F(TextBridgeTest, CopiedFilesAndNonTextGiveNothing)
{
    for (const auto &copied : {PasteboardContent{{{QStringLiteral("text/uri-list"), QByteArray("file:///tmp/a.txt\n")},
                                                  {QStringLiteral("UTF8_STRING"), QByteArray("/tmp/a.txt")}}},
                               PasteboardContent{{{QStringLiteral("image/png"), QByteArray("png")}}}}) {
        copiesOnCtrlC(copied);
        std::optional<Capture> captured;
        auto task = storeResult(bridge->captureSelection(), captured);
        advance(50ms);
        ASSERT_TRUE(captured);
        EXPECT_EQ(captured->value(), std::nullopt);
        EXPECT_EQ(clipboard->content(), userClipboard());
    }
}

TEST_F(TextBridgeTest, EmptyClipboardStaysEmpty)
{
    clipboard->setContent({});
    copiesOnCtrlC(PasteboardContent::fromText("hello"));
    std::optional<Capture> captured;
    auto task = storeResult(bridge->captureSelection(), captured);
    advance(50ms);
    ASSERT_TRUE(captured);
    EXPECT_TRUE(clipboard->content().isEmpty());
}

TEST_F(TextBridgeTest, KeystrokeFailureRestoresAndReports)
{
    keys->failWith(KeyEventError::unavailable);
    std::optional<Capture> captured;
    std::optional<Paste> pasted;
    auto t1 = storeResult(bridge->captureSelection(), captured);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->error(), TextBridgeError::syntheticEventFailed);
    auto t2 = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->error(), TextBridgeError::syntheticEventFailed);
    EXPECT_EQ(clipboard->content(), userClipboard());
}

TEST_F(TextBridgeTest, CancellationDuringAPollRestores)
{
    {
        CancellationSource source;
        std::optional<Capture> captured;
        auto task = storeResult(bridge->captureSelection(source.token()), captured);
        advance(100ms);
        source.cancel();
        TestClock::drainEvents();
        ASSERT_TRUE(captured);
        EXPECT_EQ(captured->error(), TextBridgeError::canceled);
        EXPECT_EQ(clipboard->content(), userClipboard());
    }
    {
        CancellationSource source;
        std::optional<Paste> pasted;
        auto task = storeResult(bridge->replaceSelection("reply", std::nullopt, source.token()), pasted);
        advance(100ms);
        source.cancel();
        TestClock::drainEvents();
        ASSERT_TRUE(pasted);
        EXPECT_EQ(pasted->error(), TextBridgeError::canceled);
        EXPECT_EQ(clipboard->content(), userClipboard());
    }
}

TEST_F(TextBridgeTest, PasteReadLateRestoresTheClipboardAfterTheSettle)
{
    std::optional<Paste> pasted;
    auto task = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
    EXPECT_EQ(keys->posted(), QList<KeyChord>({KeyChord::paste()}));
    EXPECT_EQ(clipboard->offerConsumerWindow(), 0x3a00007u);
    // A clipboard manager's read is not the paste.
    EXPECT_EQ(clipboard->readOffer(false), QString("reply"));
    advance(600ms);
    EXPECT_EQ(clipboard->readOffer(), QString("reply"));
    advance(20ms); // the read is noticed at the next poll
    EXPECT_FALSE(pasted);
    EXPECT_TRUE(clipboard->currentOffer());
    advance(99ms);
    EXPECT_FALSE(pasted);
    advance(1ms);
    ASSERT_TRUE(pasted);
    EXPECT_TRUE(pasted->ok());
    EXPECT_EQ(clipboard->content(), userClipboard());
}

// The user's clipboard held by an owner slow to answer (a busy machine)
// is read whole before the copy and the paste borrow it, and comes back.
TEST_F(TextBridgeTest, AClipboardItsOwnerIsSlowToHandOverComesBackWhole)
{
    clipboard->setOwnerLatency(800ms);
    copiesOnCtrlC(PasteboardContent::fromText("hello"));
    std::optional<Capture> captured;
    auto capture = storeResult(bridge->captureSelection(), captured);
    ASSERT_TRUE(captured && captured->ok());
    EXPECT_EQ(clipboard->content(), userClipboard());

    clipboard->setContent(userClipboard());
    std::optional<Paste> pasted;
    auto paste = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
    EXPECT_EQ(clipboard->readOffer(), QString("reply"));
    advance(200ms);
    ASSERT_TRUE(pasted && pasted->ok());
    EXPECT_EQ(clipboard->content(), userClipboard());
}

TEST_F(TextBridgeTest, UnreadPasteLeavesTheReplyOnTheClipboard)
{
    std::optional<Paste> pasted;
    auto task = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
    advance(980ms);
    EXPECT_FALSE(pasted);
    // A read during the last sleep still counts.
    clipboard->readOffer();
    advance(20ms);
    EXPECT_FALSE(pasted); // settling
    advance(100ms);
    ASSERT_TRUE(pasted && pasted->ok());

    std::optional<Paste> unread;
    auto task2 = storeResult(bridge->replaceSelection("second reply", std::nullopt), unread);
    advance(1000ms);
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->error(), TextBridgeError::pasteNotConsumed);
    EXPECT_EQ(clipboard->content(), PasteboardContent::fromText("second reply"));
}

TEST_F(TextBridgeTest, AReplyWithASecretIsMarkedOnEveryClipboardRoad)
{
    const QString reply = QStringLiteral("the wifi password is Hunter2-secret-99");
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    // Offered for the paste, then left on the clipboard when nobody reads it.
    std::optional<Paste> pasted;
    auto task = storeResult(bridge->replaceSelection(reply, std::nullopt), pasted);
    ASSERT_TRUE(clipboard->currentOffer());
    const PasteboardContent offered = clipboard->currentOffer()->content();
    ASSERT_TRUE(offered.data(hint));
    EXPECT_EQ(*offered.data(hint), "secret");
    EXPECT_EQ(clipboard->currentOffer()->text(), reply);
    advance(1000ms);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->error(), TextBridgeError::pasteNotConsumed);
    ASSERT_TRUE(clipboard->content().data(hint));
    EXPECT_EQ(*clipboard->content().data(hint), "secret");

    // With the target no longer in front the reply goes straight to the clipboard.
    workspace->setFrontmost(std::nullopt);
    std::optional<Paste> away;
    auto task2 = storeResult(bridge->replaceSelection(reply, PasteTarget(a.pid, 0x3a00007)), away);
    TestClock::drainEvents();
    ASSERT_TRUE(away);
    EXPECT_EQ(away->error(), TextBridgeError::pasteNotConsumed);
    ASSERT_TRUE(clipboard->content().data(hint));

    // Text without a secret carries no mark.
    std::optional<Paste> plain;
    auto task3 = storeResult(bridge->replaceSelection("see you at noon", std::nullopt), plain);
    ASSERT_TRUE(clipboard->currentOffer());
    EXPECT_FALSE(clipboard->currentOffer()->content().data(hint));
    advance(1000ms);
    EXPECT_EQ(clipboard->content(), PasteboardContent::fromText("see you at noon"));
}

// A browser reads the paste for its page, and the page can leave its field
// as it was; where the field's text can be read, only a field that shows the
// paste counts.
TEST_F(TextBridgeTest, APasteABrowserReadButThePageDidNotTakeLeavesTheReplyOnTheClipboard)
{
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    workspace->setWebEngine(a.pid);
    for (const QString &reply : {QStringLiteral("Hello there."), QStringLiteral("the wifi password is Hunter2-secret-99")}) {
        clipboard->setContent(userClipboard());
        std::optional<Paste> pasted;
        auto task = storeResult(bridge->replaceSelection(reply, std::nullopt), pasted);
        EXPECT_EQ(clipboard->readOffer(), reply);
        // The read is seen at the first poll (20 ms); the field then has a second.
        advance(1010ms);
        EXPECT_FALSE(pasted) << "gave up before the field had its time";
        advance(10ms);
        ASSERT_TRUE(pasted);
        ASSERT_FALSE(pasted->ok());
        EXPECT_EQ(pasted->error(), TextBridgeError::pasteNotTaken);
        const PasteboardContent left = clipboard->content();
        ASSERT_TRUE(left.data(QStringLiteral("UTF8_STRING")));
        EXPECT_EQ(QString::fromUtf8(*left.data(QStringLiteral("UTF8_STRING"))), reply);
        EXPECT_EQ(left.data(hint) != nullptr, reply.contains(QStringLiteral("secret")));
    }

    // A field that shows the paste a moment after the read: taken then.
    clipboard->setContent(userClipboard());
    std::optional<Paste> late;
    auto lateTask = storeResult(bridge->replaceSelection("Hello there.", std::nullopt), late);
    clipboard->readOffer();
    advance(300ms);
    EXPECT_FALSE(late);
    a.ax->node(field).text = QStringLiteral("Hello there. world");
    advance(20ms);
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->ok());
    EXPECT_EQ(clipboard->content(), userClipboard());

    // A field that cannot be read tells nothing: the read is the paste.
    a.ax->failCall(FakeAccessibility::Call::text, AccessibilityError::notSupported);
    std::optional<Paste> unreadable;
    auto unreadableTask = storeResult(bridge->replaceSelection("Hello there.", std::nullopt), unreadable);
    clipboard->readOffer();
    advance(120ms);
    ASSERT_TRUE(unreadable);
    EXPECT_TRUE(unreadable->ok());

    // Outside web engines the target's own read of the paste is the paste.
    a.ax->clearFailures();
    workspace->setWebEngine(a.pid, false);
    a.ax->node(field).text = QStringLiteral("hello world");
    std::optional<Paste> native;
    auto nativeTask = storeResult(bridge->replaceSelection("Hello there.", std::nullopt), native);
    clipboard->readOffer();
    advance(120ms);
    ASSERT_TRUE(native);
    EXPECT_TRUE(native->ok());
}

// Qt's web engine takes a chord whose key events come at once for two while
// Qt's accessibility bridge is on (a second paste; a second copy landing
// after the user's clipboard came back): the copy's and the paste's events go
// apart there, and at once in every other web engine and application.
TEST_F(TextBridgeTest, ChordsGoApartOnlyIntoQtsWebEngine)
{
    const struct
    {
        const char *name;
        bool webEngine;
        Toolkit toolkit;
        int apartMs;
    } cases[] = {
        {"Qt's web engine", true, Toolkit::qt, TextBridge::qtWebEngineKeyGapMs},
        {"Chromium, drawn with GTK", true, Toolkit::gtk, 0},
        {"a Qt application", false, Toolkit::qt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        workspace->setWebEngine(a.pid, c.webEngine);
        workspace->setToolkit(a.pid, c.toolkit);
        keys->clear();
        a.ax->failCall(FakeAccessibility::Call::text, AccessibilityError::notSupported);
        std::optional<Paste> pasted;
        auto task = storeResult(bridge->replaceSelection("Hello there.", std::nullopt), pasted);
        clipboard->readOffer();
        advance(120ms);
        ASSERT_TRUE(pasted && pasted->ok());
        ASSERT_EQ(keys->posted().size(), 1);
        EXPECT_EQ(keys->posted().first().apartMs, c.apartMs);

        keys->clear();
        copiesOnCtrlC(PasteboardContent::fromText("hello"));
        std::optional<Capture> captured;
        auto capture = storeResult(bridge->captureSelection(), captured);
        for (int step = 0; step < 100 && !captured; ++step)
            advance(50ms);
        ASSERT_TRUE(captured && captured->ok());
        ASSERT_EQ(keys->posted().size(), 1);
        EXPECT_EQ(keys->posted().first().apartMs, c.apartMs);
        keys->setOnPost({});
    }
}

// A spreadsheet's cell editor keeps its selection to itself: the cell, and
// the editor's paragraph, say none, yet the copy finds the selected words.
TEST_F(TextBridgeTest, ACellThatReportsNoSelectionIsCopiedFrom)
{
    for (const AccessibleRole role : {R::tableCell, R::paragraph}) {
        keys->clear();
        auto cell = a.addText(a.window, role, QRect(10, 140, 80, 20), "hello big world", TextRange{6, 6});
        a.ax->setFocus(cell);
        copiesOnCtrlC(PasteboardContent::fromText("big"));
        std::optional<Capture> captured;
        auto task = storeResult(bridge->captureSelection(), captured);
        ASSERT_TRUE(captured) << FocusRoles::roleName(role).toStdString();
        EXPECT_EQ(captured->value(), std::optional<QString>("big")) << FocusRoles::roleName(role).toStdString();
        EXPECT_EQ(keys->posted(), QList<KeyChord>({KeyChord::copy()})) << FocusRoles::roleName(role).toStdString();
    }

    // A text field that says it has none is not copied from.
    keys->clear();
    a.ax->setFocus(field);
    a.ax->node(field).selection = TextRange{0, 0};
    std::optional<Capture> none;
    auto noneTask = storeResult(bridge->captureSelection(), none);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->value(), std::nullopt);
    EXPECT_TRUE(keys->posted().isEmpty());
}

TEST_F(TextBridgeTest, WhatCountsAsAFieldShowingThePaste)
{
    struct Case
    {
        const char *name;
        QString before, after, reply, selection;
        bool shows;
    };
    const Case cases[] = {
        {"the selection replaced", "one two three", "one 2 three", "2", "two", true},
        {"unchanged", "one two three", "one two three", "2", "two", false},
        {"a reply equal to the selection", "one two three", "one two three", "two", "two", true},
        {"unchanged, the reply already elsewhere in the field", "the cat teh dog", "the cat teh dog", "the", "teh",
         false},
        {"line breaks folded by a one-line field", "a b", "a first second b", "first\nsecond", "", true},
        {"emptied", "one two three", "", "x", "one two three", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PasteConfirmation::shows(c.before, c.after, c.reply, c.selection), c.shows) << c.name;
}

// A page that drops the paste leaves its field as it was; a field that
// already held the reply somewhere else must not pass for one that took it.
// Where the field's text cannot be read, the check cannot decide, and the
// browser's read of the clipboard is the paste.
TEST_F(TextBridgeTest, ThePasteCheckDecidesOnlyWhatTheFieldsTextShows)
{
    workspace->setWebEngine(a.pid);
    struct Case
    {
        const char *name;
        QString text;
        std::optional<TextRange> selection;
        bool selectionUntold;
        Paste expected;
    };
    const Case cases[] = {
        {"the reply elsewhere in the field, the selection told", "the cat teh dog", TextRange{8, 11}, false,
         Paste(TextBridgeError::pasteNotTaken)},
        {"the reply elsewhere in the field, the selection untold", "the cat teh dog", TextRange{8, 11}, true,
         Paste(PasteOutcome::read)},
        {"paragraphs shown only as placeholders", QString(3, QChar::ObjectReplacementCharacter), TextRange{1, 1},
         false, Paste(PasteOutcome::read)},
        {"a paragraph beside an embedded object", QStringLiteral("see ") + QChar::ObjectReplacementCharacter,
         TextRange{0, 3}, false, Paste(PasteOutcome::read)},
    };
    for (const Case &c : cases) {
        a.ax->clearFailures();
        a.ax->node(field).text = c.text;
        a.ax->node(field).selection = c.selection;
        if (c.selectionUntold)
            a.ax->failCall(FakeAccessibility::Call::selectedText, AccessibilityError::notSupported);
        clipboard->setContent(userClipboard());
        std::optional<Paste> pasted;
        auto task = storeResult(bridge->replaceSelection("the", std::nullopt), pasted);
        EXPECT_EQ(clipboard->readOffer(), QString("the")) << c.name;
        advance(1100ms);
        ASSERT_TRUE(pasted) << c.name;
        EXPECT_EQ(pasted->ok(), c.expected.ok()) << c.name;
        if (!c.expected.ok()) {
            EXPECT_EQ(pasted->error(), c.expected.error()) << c.name;
            EXPECT_EQ(clipboard->content(), PasteboardContent::fromText("the")) << c.name;
        } else {
            // Landed: the user's clipboard is given back.
            EXPECT_EQ(clipboard->content(), userClipboard()) << c.name;
        }
    }
}

TEST_F(TextBridgeTest, PasteToANamedProcessWatchesThatApplicationsReads)
{
    RunningApplication other;
    other.pid = 5200;
    other.window = 0x4c00001;
    other.identifier = QStringLiteral("org.example.Mail");
    workspace->addApplication(other);
    workspace->setFrontmost(5200);
    std::optional<Paste> pasted;
    auto task = storeResult(bridge->replaceSelection("reply", 5200), pasted);
    EXPECT_EQ(clipboard->offerConsumerWindow(), 0x4c00001u);
    clipboard->readOffer();
    advance(120ms);
    ASSERT_TRUE(pasted && pasted->ok());
}

// The chord goes to whatever window is in front; a paste meant for another
// one (the user switched away meanwhile) must not be typed there.
TEST_F(TextBridgeTest, PasteForATargetNoLongerInFrontLeavesTheReplyOnTheClipboard)
{
    RunningApplication other;
    other.pid = 5200;
    other.window = 0x4c00001;
    other.identifier = QStringLiteral("org.example.Mail");
    workspace->addApplication(other);

    struct Case
    {
        const char *name;
        std::optional<PasteTarget> target;
    };
    const Case cases[] = {
        {"another application in front", PasteTarget(5200, 0x4c00001)},
        {"another window of the target in front", PasteTarget(a.pid, 0x3a00099)},
    };
    for (const Case &c : cases) {
        keys->clear();
        std::optional<Paste> pasted;
        auto task = storeResult(bridge->replaceSelection("reply", c.target), pasted);
        ASSERT_TRUE(pasted) << c.name;
        ASSERT_FALSE(pasted->ok()) << c.name;
        EXPECT_EQ(pasted->error(), TextBridgeError::pasteNotConsumed) << c.name;
        EXPECT_TRUE(keys->posted().isEmpty()) << c.name;
        EXPECT_EQ(clipboard->content(), PasteboardContent::fromText("reply")) << c.name;
    }

    // The user switches away while the clipboard is being saved: nothing is
    // typed and the reply waits on the clipboard.
    clipboard->setContent(userClipboard());
    workspace->setOnFrontmostQuery([this](int query) {
        if (query == 2)
            workspace->setFrontmost(5200);
    });
    std::optional<Paste> late;
    auto lateTask = storeResult(bridge->replaceSelection("reply", PasteTarget(a.pid, 0x3a00007)), late);
    ASSERT_TRUE(late && !late->ok());
    EXPECT_EQ(late->error(), TextBridgeError::pasteNotConsumed);
    EXPECT_TRUE(keys->posted().isEmpty());
    EXPECT_EQ(clipboard->content(), PasteboardContent::fromText("reply"));
    workspace->setOnFrontmostQuery({});
    workspace->setFrontmost(a.pid);

    // The target's own window in front: pasted.
    std::optional<Paste> pasted;
    auto task = storeResult(bridge->replaceSelection("reply", PasteTarget(a.pid, 0x3a00007)), pasted);
    EXPECT_EQ(keys->posted(), QList<KeyChord>({KeyChord::paste()}));
    clipboard->readOffer();
    advance(120ms);
    ASSERT_TRUE(pasted && pasted->ok());
}

TEST_F(TextBridgeTest, TerminalsUseThePrimarySelectionAndTheirOwnPasteChord)
{
    const RunningApplication terminal = addApplication(a.pid, 0x5e00002, QStringLiteral("org.gnome.Terminal"), QStringLiteral("Gnome-terminal"));
    a.ax->failCall(FakeAccessibility::Call::selectedText, AccessibilityError::notSupported);
    primary->setContent(PasteboardContent::fromText("make -j8"), terminal.window);
    const quint64 count = clipboard->changeCount();

    std::optional<Capture> captured;
    auto t1 = storeResult(bridge->captureSelection(), captured);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->value(), QString("make -j8"));
    EXPECT_TRUE(keys->posted().isEmpty()) << "Control+C would interrupt the terminal's program";
    EXPECT_EQ(clipboard->changeCount(), count);

    std::optional<Paste> pasted;
    auto t2 = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
    clipboard->readOfferTypes();
    advance(TextBridge::typesPollInterval);
    EXPECT_EQ(keys->posted(), QList<KeyChord>({KeyChord::terminalPaste()}));
    clipboard->readOffer();
    advance(120ms);
    ASSERT_TRUE(pasted && pasted->ok());
    EXPECT_EQ(clipboard->content(), userClipboard());
}

// GNOME Terminal takes its paste key only once it has asked what the
// clipboard now holds (it asks at each change of owner); the key comes
// before its answer is a Control+V at the prompt. A terminal whose process
// reads a paste without asking first gets its key without the wait.
TEST_F(TextBridgeTest, ATerminalsPasteKeyWaitsUntilItKnowsWhatTheClipboardHolds)
{
    const RunningApplication terminal = addApplication(a.pid, 0x5e00002, QStringLiteral("org.gnome.Terminal"), QStringLiteral("Gnome-terminal"));
    qsizetype seen = 0;
    const auto sentSince = [&] { return keys->posted().mid(seen); };

    // It asks: the key goes once it has the answer, and every time.
    for (int round = 0; round < 2; ++round) {
        std::optional<Paste> pasted;
        auto task = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
        advance(20ms);
        EXPECT_TRUE(sentSince().isEmpty()) << "the key came before the terminal knew the clipboard, round " << round;
        clipboard->readOfferTypes();
        advance(TextBridge::typesPollInterval);
        EXPECT_EQ(sentSince(), QList<KeyChord>({KeyChord::terminalPaste()})) << "round " << round;
        clipboard->readOffer();
        advance(200ms);
        ASSERT_TRUE(pasted && pasted->ok()) << "round " << round;
        seen = keys->posted().size();
    }

    // Another terminal that never asks: the key goes after the wait, and
    // without it once the terminal read a paste that way.
    const RunningApplication alacritty = addApplication(a.pid + 1, 0x7200002, QStringLiteral("Alacritty"), QStringLiteral("Alacritty"));
    workspace->setFrontmost(alacritty.pid);
    std::optional<Paste> first;
    auto t1 = storeResult(bridge->replaceSelection("reply", std::nullopt), first);
    advance(TextBridge::typesWait - TextBridge::typesPollInterval);
    EXPECT_TRUE(sentSince().isEmpty());
    advance(TextBridge::typesPollInterval);
    EXPECT_EQ(sentSince(), QList<KeyChord>({KeyChord::terminalPaste()}));
    clipboard->readOffer();
    advance(200ms);
    ASSERT_TRUE(first && first->ok());
    seen = keys->posted().size();
    std::optional<Paste> second;
    auto t2 = storeResult(bridge->replaceSelection("reply", std::nullopt), second);
    EXPECT_EQ(sentSince(), QList<KeyChord>({KeyChord::terminalPaste()}));
    clipboard->readOffer();
    advance(200ms);
    ASSERT_TRUE(second && second->ok());
    EXPECT_EQ(clipboard->content(), userClipboard());
}

// A terminal of any name is told by what every terminal does, running a
// program on a pseudo-terminal it holds, and by its focus being on that
// terminal's view: Qt's terminal widget is a filler holding a scroll bar.
// An application with a terminal pane keeps its own editor and lists.
TEST_F(TextBridgeTest, AnApplicationRunningATerminalIsOneWhereItsFocusIsOnIt)
{
    const RunningApplication console = addApplication(a.pid, 0x5e00002, QStringLiteral("org.example.Console"), QStringLiteral("Console"),
                                                      QStringLiteral("/usr/bin/console"));
    const auto qtView = a.add(a.window, R::filler);
    a.add(qtView, R::scrollBar);
    const auto vteView = a.add(a.window, R::terminal);
    const auto list = a.add(a.window, R::table);
    // An editor of the application's own, shown as a filler over its viewport.
    const auto editorView = a.add(a.window, R::filler);
    a.add(editorView, R::filler);
    a.ax->node(field).selection = TextRange{0, 5};
    copiesOnCtrlC(PasteboardContent::fromText("hello"));

    const struct
    {
        const char *name;
        AccessibleElement focus;
        bool runsTerminal;
        bool terminal;
        FocusAssessment assessment;
    } cases[] = {
        {"Qt's terminal view", qtView, true, true, FocusAssessment::editable},
        {"a view the bus calls a terminal", vteView, true, true, FocusAssessment::editable},
        {"the editor beside a terminal pane", field, true, false, FocusAssessment::editable},
        {"a list beside a terminal pane", list, true, false, FocusAssessment::nonInput},
        {"an editor drawn by the application beside a terminal pane", editorView, true, false, FocusAssessment::unknown},
        // A view drawn by the application, of a kind the bus does not tell.
        {"a filler in an application running no terminal", qtView, false, false, FocusAssessment::unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        terminals->running.clear();
        if (c.runsTerminal)
            terminals->running.insert(a.pid);
        a.ax->setFocus(c.focus);
        primary->setContent(PasteboardContent::fromText("make -j8"), console.window);
        keys->clear();

        EXPECT_EQ(test::await(bridge->assessFocusedTarget()), c.assessment);
        std::optional<Capture> captured;
        auto capture = storeResult(bridge->captureSelection(), captured);
        advance(1s);
        ASSERT_TRUE(captured && captured->ok());
        if (c.terminal) {
            EXPECT_EQ(captured->value(), std::optional<QString>("make -j8"));
            EXPECT_TRUE(keys->posted().isEmpty()) << "Control+C would interrupt the terminal's program";
        } else {
            EXPECT_EQ(keys->posted(), QList<KeyChord>({KeyChord::copy()}));
        }

        keys->clear();
        std::optional<Paste> pasted;
        auto paste = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
        // A terminal's key waits for it to know what the clipboard holds.
        clipboard->readOfferTypes();
        advance(TextBridge::typesPollInterval);
        EXPECT_EQ(keys->posted(), QList<KeyChord>({c.terminal ? KeyChord::terminalPaste() : KeyChord::paste()}));
        clipboard->readOffer();
        advance(1s);
        ASSERT_TRUE(pasted && pasted->ok());
    }
}

// Where the bus does not tell the focus in time, the verdict says so; a
// terminal is still one, told by what it runs.
TEST_F(TextBridgeTest, AFocusNotToldInTimeIsSaidSoOutsideATerminal)
{
    addApplication(a.pid, 0x5e00002, QStringLiteral("org.example.Console"), QStringLiteral("Console"), QStringLiteral("/usr/bin/console"));
    a.ax->setFocus(a.add(a.window, R::filler));
    a.ax->setCallLatency(FakeAccessibility::Call::systemFocusedElement, 2s);
    a.ax->setCallLatency(FakeAccessibility::Call::applicationFocusedElement, 2s);
    EXPECT_EQ(test::await(bridge->assessFocusedTarget()), FocusAssessment::unanswered);
    terminals->running.insert(a.pid);
    EXPECT_EQ(test::await(bridge->assessFocusedTarget()), FocusAssessment::unknown);
}

// With nothing selected in the terminal, the primary selection holds the last
// selection made anywhere else: it is not the terminal's text.
TEST_F(TextBridgeTest, TerminalCaptureIgnoresAPrimarySelectionOwnedByAnotherApplication)
{
    const RunningApplication terminal = addApplication(a.pid, 0x5e00002, QStringLiteral("org.gnome.Terminal"), QStringLiteral("Gnome-terminal"));
    a.ax->failCall(FakeAccessibility::Call::selectedText, AccessibilityError::notSupported);

    for (quint32 owner : {0x4c00001u, 0u}) {
        primary->setContent(PasteboardContent::fromText("a paragraph selected in the browser"), owner);
        std::optional<Capture> captured;
        auto task = storeResult(bridge->captureSelection(), captured);
        ASSERT_TRUE(captured && captured->ok()) << owner;
        EXPECT_EQ(captured->value(), std::nullopt) << owner;
        EXPECT_TRUE(keys->posted().isEmpty()) << owner;
    }
}

// A terminal's text does not follow what it highlights (one reports a stray
// character at the prompt, or nothing): the terminal's primary selection is
// taken whatever its text says.
TEST_F(TextBridgeTest, ATerminalsSelectionIsTakenWhateverItsTextReports)
{
    const RunningApplication terminal = addApplication(a.pid, 0x5e00002, QStringLiteral("xfce4-terminal"), QStringLiteral("Xfce4-terminal"));
    auto screen = a.addText(a.window, R::terminal, QRect(10, 140, 600, 300), "round 1 i think  this plan works\n\n",
                            TextRange{34, 34});
    a.ax->setFocus(screen);
    primary->setContent(PasteboardContent::fromText("round 1 i think  this plan works"), terminal.window);
    std::optional<Capture> captured;
    auto task = storeResult(bridge->captureSelection(), captured);
    ASSERT_TRUE(captured && captured->ok());
    EXPECT_EQ(captured->value(), std::optional<QString>("round 1 i think  this plan works"));
    EXPECT_TRUE(keys->posted().isEmpty());
}

// A single click in a terminal clears its highlight, yet the terminal keeps
// serving its old selection: only a selection taken since the last click in
// that window is the one the user sees.
TEST_F(TextBridgeTest, TerminalSelectionOlderThanTheLastClickInItIsNotTaken)
{
    const RunningApplication xterm = addApplication(a.pid, 0x6000001, QStringLiteral("xterm"), QStringLiteral("XTerm"));
    a.ax->failCall(FakeAccessibility::Call::selectedText, AccessibilityError::notSupported);

    struct Case
    {
        const char *name;
        std::optional<quint32> selectionTime;
        std::optional<std::pair<quint32, quint32>> press; // window, time
        bool taken;
        // When the server saw the terminal take the selection.
        std::optional<quint32> changedAt = std::nullopt;
    };
    const quint32 otherWindow = 0x4c00001;
    const Case cases[] = {
        {"no click seen", 5000, std::nullopt, true},
        {"selected after the click", 5000, std::pair{xterm.window, 4000u}, true},
        {"selected by the click itself (double click)", 5000, std::pair{xterm.window, 5000u}, true},
        {"clicked after selecting", 5000, std::pair{xterm.window, 6000u}, false},
        {"clicked in another window after selecting", 5000, std::pair{otherWindow, 6000u}, true},
        {"the terminal gives no time, no change seen", std::nullopt, std::pair{xterm.window, 6000u}, false},
        {"no time given, taken after the click as the server saw", std::nullopt, std::pair{xterm.window, 6000u}, true,
         6500u},
        {"no time given, clicked after the server saw it taken", std::nullopt, std::pair{xterm.window, 6000u}, false,
         5500u},
        {"a time of its own that never moves, taken after the click as the server saw", 2608,
         std::pair{xterm.window, 6000u}, true, 6500u},
        {"both times before the click", 5000, std::pair{xterm.window, 6000u}, false, 5500u},
        {"clicked after selecting, across the server clock's wrap", 0xfffffff0u, std::pair{xterm.window, 0x10u}, false},
        {"selected after the click, across the wrap", 0x10u, std::pair{xterm.window, 0xfffffff0u}, true},
    };
    for (const Case &c : cases) {
        *presses = FakePointerPressLog();
        if (c.press)
            presses->press(c.press->first, c.press->second);
        primary->setContent(PasteboardContent::fromText("rm -rf build"), xterm.window, c.selectionTime, c.changedAt);
        std::optional<Capture> captured;
        auto task = storeResult(bridge->captureSelection(), captured);
        ASSERT_TRUE(captured && captured->ok()) << c.name;
        EXPECT_EQ(captured->value(), c.taken ? std::optional<QString>("rm -rf build") : std::nullopt) << c.name;
        EXPECT_TRUE(keys->posted().isEmpty()) << c.name;
    }
}

TEST_F(TextBridgeTest, PrimaryPastingTerminalGetsTheReplyOnPrimary)
{
    const RunningApplication xterm = addApplication(a.pid, 0x6000001, QStringLiteral("xterm"), QStringLiteral("XTerm"));
    primary->setContent(PasteboardContent::fromText("old primary"));

    std::optional<Paste> pasted;
    auto task = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
    advance(TextBridge::typesWait);
    EXPECT_EQ(keys->posted(), QList<KeyChord>({KeyChord::shiftInsert()}));
    EXPECT_EQ(primary->readOffer(), QString("reply"));
    advance(120ms);
    ASSERT_TRUE(pasted && pasted->ok());
    EXPECT_EQ(primary->content(), PasteboardContent::fromText("old primary"));

    // Unread: the reply waits where the terminal's key pastes from, the
    // clipboard untouched, until the terminal reads it.
    std::optional<Paste> unread;
    auto task2 = storeResult(bridge->replaceSelection("reply 2", std::nullopt), unread);
    advance(1000ms);
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->error(), TextBridgeError::pasteNotConsumed);
    ASSERT_TRUE(primary->currentOffer());
    EXPECT_EQ(primary->currentOffer()->text(), QString("reply 2"));
    EXPECT_EQ(clipboard->content(), userClipboard());
    EXPECT_EQ(primary->readOffer(), QString("reply 2"));
    advance(TextBridge::heldReplyPollInterval + TextBridge::pasteSettle);
    EXPECT_EQ(primary->content(), PasteboardContent::fromText("old primary"));
}

// Where Control+C and Control+V are commands (vim leaves Insert mode and
// begins a block; the Athena widgets insert a cut buffer and page down) or
// nothing tells what they do (a toolkit not known), no chord goes: the
// selection the application's own window holds on the primary selection is
// read, and the reply waits on the clipboard (and on the primary selection
// where the application's paste key reads it) for that key.
TEST_F(TextBridgeTest, WhereTheChordsAreNotTheClipboardsNoneIsSent)
{
    const struct
    {
        const char *name;
        QString identifier;
        QString wmClass;
        Toolkit toolkit;
        bool chords;       // the copy and paste chords go
        bool replyOnPrimary;
    } cases[] = {
        {"a GTK editor", QStringLiteral("org.example.Notes"), QStringLiteral("Notes"), Toolkit::gtk, true, false},
        {"a Motif editor", QStringLiteral("nedit"), QStringLiteral("NEdit"), Toolkit::motif, true, false},
        {"gvim, drawn with GTK", QStringLiteral("gvim"), QStringLiteral("Gvim"), Toolkit::gtk, false, false},
        {"neovim-qt, drawn with Qt", QStringLiteral("nvim-qt"), QStringLiteral("nvim-qt"), Toolkit::qt, false, false},
        {"an Athena editor", QStringLiteral("xedit"), QStringLiteral("Xedit"), Toolkit::athena, false, true},
        {"a toolkit not known", QStringLiteral("scribble"), QStringLiteral("Scribble"), Toolkit::unknown, false, false},
    };
    qint32 pid = 7100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++pid;
        const RunningApplication app = addApplication(pid, 0x7100000 + quint32(pid), c.identifier, c.wmClass);
        workspace->setToolkit(app.pid, c.toolkit);
        workspace->setFrontmost(app.pid);
        clipboard->setContent(userClipboard());
        primary->setContent(PasteboardContent::fromText("the selected line"), app.window);
        keys->clear();
        copiesOnCtrlC(PasteboardContent::fromText("the selected line"));

        std::optional<Capture> captured;
        auto capture = storeResult(bridge->captureSelection(), captured);
        advance(TextBridge::expectedCopyTimeout);
        ASSERT_TRUE(captured && captured->ok());
        EXPECT_EQ(captured->value(), QString("the selected line"));
        EXPECT_EQ(keys->posted().isEmpty(), !c.chords);
        EXPECT_EQ(clipboard->content(), userClipboard());

        keys->clear();
        // A selection held beside the paste would be cut first.
        if (c.chords)
            primary->setContent(PasteboardContent::fromText("the selected line"));
        std::optional<Paste> pasted;
        auto paste = storeResult(bridge->replaceSelection("the reply", PasteTarget(app.pid, app.window)), pasted);
        for (int step = 0; step < 100 && !pasted; ++step) {
            if (c.chords && !keys->posted().isEmpty() && clipboard->currentOffer() && !clipboard->currentOffer()->isConsumed())
                clipboard->readOffer();
            advance(TextBridge::pastePollInterval);
        }
        ASSERT_TRUE(pasted);
        EXPECT_EQ(keys->posted().isEmpty(), !c.chords);
        if (c.chords) {
            EXPECT_TRUE(pasted->ok());
            EXPECT_EQ(clipboard->content(), userClipboard());
            continue;
        }
        ASSERT_FALSE(pasted->ok());
        EXPECT_EQ(pasted->error(), TextBridgeError::pasteNotSent);
        EXPECT_EQ(clipboard->content(), PasteboardContent::fromText("the reply"));
        EXPECT_EQ(primary->content(),
                  PasteboardContent::fromText(c.replyOnPrimary ? QStringLiteral("the reply") : QStringLiteral("the selected line")));

        // A primary selection another application holds is not this one's.
        primary->setContent(PasteboardContent::fromText("another application's line"), 0x9900001);
        std::optional<Capture> other;
        auto otherCapture = storeResult(bridge->captureSelection(), other);
        advance(TextBridge::expectedCopyTimeout);
        ASSERT_TRUE(other && other->ok());
        EXPECT_EQ(other->value(), std::nullopt);
        EXPECT_TRUE(keys->posted().isEmpty());
    }
}

// A paste a terminal did not read leaves the reply for the terminal's own
// key, and every way that ends gives the user's clipboard back, all its
// types, unless the user copied something since.
TEST_F(TextBridgeTest, AReplyATerminalDidNotReadIsHeldUntilReadReplacedOrTimedOut)
{
    const RunningApplication terminal = gnomeTerminal(a.pid);
    const auto heldText = [this]() -> std::optional<QString> {
        return clipboard->currentOffer() ? std::optional<QString>(clipboard->currentOffer()->text()) : std::nullopt;
    };
    const PasteboardContent newCopy = PasteboardContent::fromText("copied meanwhile");

    struct HeldCase
    {
        const char *name;
        bool emptyClipboard;
        // What ends the hold, given the test.
        std::function<void()> end;
        // What the clipboard then holds; none: the user's own.
        std::optional<PasteboardContent> after;
    };
    const std::vector<HeldCase> cases = {
        {"the terminal reads it", false,
         [this, &heldText] {
             // A clipboard manager's read does not end it.
             clipboard->readOffer(false);
             advance(TextBridge::heldReplyTime / 2);
             EXPECT_EQ(heldText(), QString("reply"));
             clipboard->readOffer();
             advance(TextBridge::heldReplyPollInterval);
             EXPECT_EQ(heldText(), QString("reply")) << "before the settle";
             advance(TextBridge::pasteSettle);
         },
         std::nullopt},
        {"the user copies something else", false,
         [&] {
             advance(5s);
             clipboard->setContent(newCopy);
             advance(TextBridge::heldReplyTime);
         },
         newCopy},
        {"the terminal reads it, the user copies something as it finishes reading", false,
         [&] {
             clipboard->readOffer();
             advance(TextBridge::heldReplyPollInterval);
             clipboard->setContent(newCopy);
             advance(TextBridge::pasteSettle);
         },
         newCopy},
        {"time runs out", false,
         [this, &heldText] {
             advance(TextBridge::heldReplyTime - 1ms);
             EXPECT_EQ(heldText(), QString("reply"));
             advance(1ms);
         },
         std::nullopt},
        {"the application quits", false, [this] { bridge.reset(); }, std::nullopt},
        {"the saved clipboard was empty", true, [this] { advance(TextBridge::heldReplyTime); },
         PasteboardContent()},
        {"another paste begins", false,
         [this] {
             std::optional<Paste> next;
             auto task = storeResult(bridge->replaceSelection("next reply", std::nullopt), next);
             clipboard->readOfferTypes();
             advance(TextBridge::typesPollInterval);
             clipboard->readOffer();
             advance(200ms);
             ASSERT_TRUE(next && next->ok());
         },
         std::nullopt},
        {"a capture begins", false,
         [this] {
             std::optional<Capture> captured;
             auto task = storeResult(bridge->captureSelection(), captured);
             EXPECT_EQ(clipboard->content(), userClipboard());
             advance(TextBridge::expectedCopyTimeout);
             ASSERT_TRUE(captured);
         },
         std::nullopt},
    };
    for (const HeldCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        workspace->addApplication(terminal);
        workspace->setFrontmost(terminal.pid);
        if (c.emptyClipboard)
            clipboard->clear();
        std::optional<Paste> pasted;
        auto task = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
        clipboard->readOfferTypes();
        advance(TextBridge::typesPollInterval);
        advance(1000ms);
        ASSERT_TRUE(pasted);
        EXPECT_EQ(pasted->error(), TextBridgeError::pasteNotConsumed);
        EXPECT_EQ(heldText(), QString("reply"));
        c.end();
        EXPECT_EQ(clipboard->content(), c.after.value_or(userClipboard()));
    }
}

// A copy the user makes while a paste waits for its reader, or as the
// reader finishes reading, stays the user's: the reply neither replaces it
// nor is held over it, and the older clipboard does not come back over it.
TEST_F(TextBridgeTest, ACopyTheUserMakesWhileAPasteWaitsStaysTheUsers)
{
    const RunningApplication terminal = gnomeTerminal(a.pid);
    const PasteboardContent newCopy = PasteboardContent::fromText("copied meanwhile");
    const struct
    {
        const char *name;
        bool inATerminal;
        bool read; // the reader reads the reply, the copy made as it finishes
    } cases[] = {
        {"a terminal that does not read it", true, false},
        {"an application that does not read it", false, false},
        {"a terminal that reads it", true, true},
        {"an application that reads it", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.inATerminal) {
            workspace->addApplication(terminal);
            workspace->setFrontmost(terminal.pid);
        }
        std::optional<Paste> pasted;
        auto task = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
        clipboard->readOfferTypes();
        advance(TextBridge::typesPollInterval);
        ASSERT_FALSE(keys->posted().isEmpty()) << "no paste key";
        if (c.read) {
            clipboard->readOffer();
            advance(TextBridge::pastePollInterval);
            clipboard->setContent(newCopy);
            advance(TextBridge::pasteSettle);
            ASSERT_TRUE(pasted);
            EXPECT_TRUE(pasted->ok());
        } else {
            advance(500ms);
            clipboard->setContent(newCopy);
            advance(1000ms);
            ASSERT_TRUE(pasted);
            // Said apart from a reply left on the clipboard: it is not there.
            EXPECT_EQ(pasted->error(), TextBridgeError::pasteSupplanted);
        }
        EXPECT_EQ(clipboard->content(), newCopy);
        advance(TextBridge::heldReplyTime);
        EXPECT_EQ(clipboard->content(), newCopy) << "later";
    }
}

TEST_F(TextBridgeTest, OverlappingOperationsRunOneAfterTheOther)
{
    // A capture whose copy is ignored holds the clipboard for a while; a
    // paste started meanwhile must not save the capture's intermediate state.
    std::optional<Capture> captured;
    std::optional<Paste> pasted;
    auto t1 = storeResult(bridge->captureSelection(), captured);
    auto t2 = storeResult(bridge->replaceSelection("reply", std::nullopt), pasted);
    EXPECT_EQ(keys->posted(), QList<KeyChord>({KeyChord::copy()}));
    EXPECT_FALSE(clipboard->currentOffer());
    advance(TextBridge::expectedCopyTimeout);
    ASSERT_TRUE(captured);
    EXPECT_EQ(keys->posted(), QList<KeyChord>({KeyChord::copy(), KeyChord::paste()}));
    clipboard->readOffer();
    advance(120ms);
    ASSERT_TRUE(pasted && pasted->ok());
    EXPECT_EQ(clipboard->content(), userClipboard());
}

TEST_F(TextBridgeTest, TrustAndEditableTests)
{
    workspace->setWebEngine(a.pid);
    EXPECT_FALSE(test::await(bridge->consumptionIsTrustworthy(std::nullopt)));
    EXPECT_FALSE(test::await(bridge->consumptionIsTrustworthy(a.pid)));
    EXPECT_TRUE(test::await(bridge->consumptionIsTrustworthy(31337))); // vanished or native

    EXPECT_TRUE(test::await(bridge->hasFocusedEditableTarget()));
    a.ax->node(field).settable = false;
    EXPECT_FALSE(test::await(bridge->hasFocusedEditableTarget()));
}

TEST_F(TextBridgeTest, NativeApplicationIsClassifiedOnce)
{
    a.ax->resetCallCounts();
    EXPECT_EQ(test::await(bridge->assessFocusedTarget()), FocusAssessment::editable);
    EXPECT_EQ(a.ax->callCount(FakeAccessibility::Call::enableAccessibility), 0);
    EXPECT_EQ(a.ax->callCount(FakeAccessibility::Call::systemFocusedElement), 1);
}

TEST_F(TextBridgeTest, JustUnlockedWebEngineIsReclassifiedUntilDecided)
{
    workspace->setWebEngine(a.pid);
    a.ax->setFocus(std::nullopt);
    a.ax->setApplicationFocus(a.app, std::nullopt);
    a.ax->failCall(FakeAccessibility::Call::windows, AccessibilityError::timedOut);

    std::optional<FocusAssessment> verdict;
    auto task = storeResult(bridge->assessFocusedTarget(), verdict);
    EXPECT_EQ(a.ax->callCount(FakeAccessibility::Call::enableAccessibility), 1);
    advance(300ms);
    EXPECT_FALSE(verdict);
    a.ax->setFocus(field); // the tree has appeared
    advance(100ms);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(*verdict, FocusAssessment::editable);

    // Assessed again: once, without unlocking or waiting (its windows,
    // still not told in time, leave it unanswered).
    a.ax->setFocus(std::nullopt);
    a.ax->resetCallCounts();
    EXPECT_EQ(test::await(bridge->assessFocusedTarget()), FocusAssessment::unanswered);
    EXPECT_EQ(a.ax->callCount(FakeAccessibility::Call::enableAccessibility), 0);
    EXPECT_EQ(a.ax->callCount(FakeAccessibility::Call::systemFocusedElement), 1);
    EXPECT_TRUE(bridge->electronUnlockedPids().contains(a.pid));
}

TEST_F(TextBridgeTest, WebEngineThatNeverExposesFocusIsUnknownNotNone)
{
    workspace->setWebEngine(a.pid);
    a.ax->setFocus(std::nullopt);
    a.ax->setApplicationFocus(a.app, std::nullopt);
    std::optional<FocusAssessment> verdict;
    auto task = storeResult(bridge->assessFocusedTarget(), verdict);
    advance(1100ms);
    EXPECT_FALSE(verdict);
    advance(100ms);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(*verdict, FocusAssessment::unknown);
    EXPECT_EQ(a.ax->callCount(FakeAccessibility::Call::systemFocusedElement), 13);
}

TEST_F(TextBridgeTest, WebAreaVerdictAfterUnlockingIsUnknown)
{
    workspace->setWebEngine(a.pid);
    auto page = a.add(a.window, R::documentWeb);
    a.ax->setFocus(page);
    std::optional<FocusAssessment> verdict;
    auto task = storeResult(bridge->assessFocusedTarget(), verdict);
    advance(1200ms);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(*verdict, FocusAssessment::unknown);
    // Without unlocking the same page is nonInput.
    EXPECT_EQ(test::await(bridge->assessFocusedTarget()), FocusAssessment::nonInput);
}

// An application that answers every accessibility call slowly must not hold
// an operation up for as long as its tree is large: each operation has one
// deadline for all its calls and stops asking once it has passed.
TEST_F(TextBridgeTest, ASlowApplicationCostsEachOperationAtMostItsDeadline)
{
    // Focus that predates us, in a window of 400 elements and no web page:
    // the search for a page's field walks the window until it gives up.
    a.ax->setFocus(std::nullopt);
    a.ax->setApplicationFocus(a.app, std::nullopt);
    for (int i = 0; i < 400; ++i)
        a.add(a.window, R::panel);
    auto slow = std::make_shared<SteppingClock>();
    a.ax->setCallCost(5ms, [slow](Duration d) { slow->spend(d); });
    TextBridge slowBridge(TextBridge::Dependencies{a.ax, clipboard, primary, keys, workspace, slow, [] { return true; }, 1s, nullptr, nullptr});
    // When the copy goes: the watch for a late second copy that follows
    // the capture runs on this clock too.
    std::optional<TimePoint> copied;
    keys->setOnPost([&](const KeyChord &chord) {
        if (chord != KeyChord::copy())
            return;
        copied = slow->now();
        clipboard->setContent(PasteboardContent::fromText("hello"));
    });

    const TimePoint start = slow->now();
    std::optional<Capture> captured;
    auto task = storeResult(slowBridge.captureSelection(), captured);
    ASSERT_TRUE(captured && captured->ok());
    EXPECT_EQ(captured->value(), QString("hello")) << "the copy still goes ahead";
    ASSERT_TRUE(copied);
    EXPECT_LE(*copied - start, TextBridge::selectionHintDeadline + 5ms);
    EXPECT_LT(a.ax->callCount(FakeAccessibility::Call::role), 80);

    a.ax->resetCallCounts();
    const TimePoint assessed = slow->now();
    std::optional<FocusAssessment> assessment;
    auto task2 = storeResult(slowBridge.assessFocusedTarget(), assessment);
    ASSERT_TRUE(assessment);
    EXPECT_LE(slow->now() - assessed, TextBridge::assessmentDeadline + 5ms);
    EXPECT_LT(a.ax->callCount(FakeAccessibility::Call::role), 120);
}

namespace {

// What a Tk widget offers on the primary selection: its own targets, and the
// text while something is selected.
PasteboardContent tkSelection(const std::optional<QString> &selected)
{
    PasteboardContent content;
    content.set(QStringLiteral("TK_APPLICATION"), QByteArray("tkapp"));
    content.set(QStringLiteral("TK_WINDOW"), QByteArray(".t"));
    if (selected)
        content.set(QStringLiteral("UTF8_STRING"), selected->toUtf8());
    return content;
}

} // namespace

// A widget that pastes at its cursor and leaves its selection (Tk's, told by
// the targets of its primary selection) has the selection cut before the
// paste, and the paste counts as seen in its place once the cut is seen;
// a selection that stays after the cut gets no paste beside it; a cut that
// takes nothing leaves the paste unseen. Other owners of the primary
// selection get the paste alone.
TEST_F(TextBridgeTest, ASelectionBesideWhichAPasteWouldLandIsCutFirst)
{
    const quint32 target = 0x3a00007;
    const struct
    {
        const char *name;
        PasteboardContent primaryContent;
        quint32 primaryOwner;
        bool cutCopies;  // the focused widget's cut takes the clipboard
        bool cutRemoves; // and the selection away
        QList<KeyChord> posted;
        std::optional<PasteOutcome> outcome;
        std::optional<TextBridgeError> error;
    } cases[] = {
        {"Tk widget", tkSelection(QStringLiteral("we should meet")), target, true, true,
         {KeyChord::cut(), KeyChord::paste()}, PasteOutcome::selectionReplaced, std::nullopt},
        {"Tk widget that keeps its selection", tkSelection(QStringLiteral("we should meet")), target, true, false,
         {KeyChord::cut()}, std::nullopt, TextBridgeError::pasteNotConsumed},
        {"Tk application whose focused widget has nothing to cut", tkSelection(QStringLiteral("we should meet")), target,
         false, false, {KeyChord::cut(), KeyChord::paste()}, PasteOutcome::read, std::nullopt},
        {"Tk widget with nothing selected", tkSelection(std::nullopt), target, true, true, {KeyChord::paste()},
         PasteOutcome::read, std::nullopt},
        {"another toolkit's selection", PasteboardContent::fromText(QStringLiteral("we should meet")), target, true, true,
         {KeyChord::paste()}, PasteOutcome::read, std::nullopt},
        {"another application's Tk selection", tkSelection(QStringLiteral("we should meet")), 0x4400001, true, true,
         {KeyChord::paste()}, PasteOutcome::read, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        keys->clear();
        clipboard->setContent(userClipboard());
        primary->setContent(c.primaryContent, c.primaryOwner);
        keys->setOnPost([&](const KeyChord &chord) {
            if (chord == KeyChord::cut() && c.cutCopies) {
                clipboard->setContent(PasteboardContent::fromText(QStringLiteral("we should meet")), target);
                if (c.cutRemoves)
                    primary->setContent(tkSelection(std::nullopt), target);
            } else if (chord == KeyChord::paste()) {
                clipboard->readOffer();
            }
        });
        std::optional<Paste> pasted;
        auto task = storeResult(bridge->replaceSelection(QStringLiteral("We should meet."), PasteTarget(a.pid, target)),
                                pasted);
        advance(1100ms);
        advance(1100ms);
        ASSERT_TRUE(pasted);
        EXPECT_EQ(keys->posted(), c.posted);
        if (c.outcome) {
            ASSERT_TRUE(pasted->ok()) << caseName(pasted->error()).toStdString();
            EXPECT_EQ(pasted->value(), *c.outcome);
            EXPECT_EQ(clipboard->content(), userClipboard());
        } else {
            ASSERT_FALSE(pasted->ok());
            EXPECT_EQ(pasted->error(), *c.error);
            EXPECT_EQ(clipboard->content(), PasteboardContent::fromText(QStringLiteral("We should meet.")));
        }
    }
}

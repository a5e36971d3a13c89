#include "Popup/PopupController.h"

#include "AudioInput/FakeDictator.h"
#include "DesignSystem/DSAppearance.h"
#include "Platform/DesktopEffects/FakePopupDesktop.h"
#include "Platform/KeyEvents/FakeKeyboardHold.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Popup/FloatingPanel.h"
#include "Popup/InputPill.h"
#include "Popup/PopupMetrics.h"
#include "Popup/PopupViewModel.h"
#include "Popup/RewriteHUDController.h"
#include "Rewrite/RewriteHUDCopy.h"
#include "LiveDesktopEffects.h"
#include "PopupTestSupport.h"
#include "RenderCheck.h"
#include "TestSupport.h"

#include "QtPrinters.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::FakePillEnvironment;

namespace {

using Events = std::vector<PopupEvent>;

class PopupControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PopupController::Dependencies d;
        d.services = env.services();
        d.desktop = desktop;
        d.clipboard = clipboard;
        d.cursorPosition = [this] {
            ++pointerAsked;
            return QPoint(300, 300);
        };
        d.screens = [this] { return givenScreens ? *givenScreens : test::liveScreenAreas(); };
        d.makeDictator = FakeDictator::factory(dictators);
        controller = std::make_unique<PopupController>(std::move(d));
        controller->setOnPresenceChanged([this](bool up) { presence.push_back(up); });
        desktop->serverTime = 1000;
    }

    AsyncStream<PopupEvent> present(PopupMicBehavior mic = PopupMicBehavior::off,
                                    std::optional<ScreenAnchor> anchor = QPointF(200, 400))
    {
        auto stream = controller->present(QStringLiteral("Hello"), PopupMode::rewrite, std::nullopt, std::nullopt,
                                          anchor, mic);
        env.settle();
        fadedIn();
        return stream;
    }

    // The pill's fade in has run its course.
    void fadedIn() { env.advance(toSeconds(FloatingPanel::fadeDuration) + 0.01); }

    static Events drain(AsyncStream<PopupEvent> &stream)
    {
        Events out;
        while (auto event = stream.tryNext())
            out.push_back(*event);
        return out;
    }

    PopupViewModel &vm() { return controller->viewModel(); }

    // What the pill shows under its text field.
    bool pillSays(const QString &text)
    {
        const auto labels = controller->pillPanel()->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel *label) { return label->isVisible() && label->text() == text; });
    }

    // Where a widget of the pill is on the screen, as the pill's window is placed.
    QRect onScreen(const QWidget *widget) const
    {
        if (!widget)
            return {};
        const QWidget *pill = controller->pillPanel();
        return QRect(controller->panel()->pillGeometry().topLeft() + widget->mapTo(pill, QPoint()), widget->size());
    }
    // The pill's control of that accessible name, while one shows.
    QWidget *named(const QString &name) const
    {
        for (QWidget *widget : controller->pillPanel()->findChildren<QWidget *>())
            if (widget->accessibleName() == name && widget->isVisibleTo(controller->pillPanel()))
                return widget;
        return nullptr;
    }
    // The text pill's row, around its field.
    QRect rowOnScreen() const
    {
        const QLineEdit *field = controller->pillPanel()->inputPill()->textField();
        return field ? onScreen(field->parentWidget()) : QRect();
    }

    static constexpr quint32 keyGap = 60;
    static quint32 seeing() { return quint32(PopupController::seeingTime.count()); }
    static quint32 pause() { return quint32(PopupController::runPause.count()); }

    // The user types `text` into the text pill from the server time `at`,
    // a key every keyGap ms; returns the time after the last key.
    quint32 typeAt(quint32 at, const QString &text)
    {
        for (const QChar c : text) {
            QLineEdit *field = controller->pillPanel()->inputPill()->textField();
            if (!field) {
                ADD_FAILURE() << "no text field";
                return at;
            }
            desktop->typed({at});
            const int key = c == QLatin1Char('\b') ? int(Qt::Key_Backspace) : int(c.toUpper().unicode());
            const QString written = c == QLatin1Char('\b') ? QString() : QString(c);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, written);
            press.setTimestamp(at);
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, written);
            release.setTimestamp(at + 20);
            QApplication::sendEvent(field, &release);
            at += keyGap;
        }
        env.settle();
        return at;
    }
    // The user presses Return (with Control or not) at `at`: whether it
    // reached the field; the field then takes it.
    bool returnAt(quint32 at, bool withControl = false)
    {
        if (!desktop->returnReaches(at, withControl)) {
            env.settle();
            return false;
        }
        QLineEdit *field = controller->pillPanel()->inputPill()->textField();
        if (!field)
            return false;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, withControl ? Qt::ControlModifier : Qt::NoModifier);
        press.setTimestamp(at);
        QApplication::sendEvent(field, &press);
        env.settle();
        return true;
    }
    // Whether a Return pressed at `at`, with no key recorded for it, would
    // reach the pill's window.
    bool judgedReturn(quint32 at)
    {
        return desktop->keyFilter && desktop->keyFilter(PopupDesktop::TypedKey{at, true, false});
    }
    // A moment after the pill was seen: typing begun then was typed at it.
    quint32 onceSeen() const { return controller->shownSince().value_or(0) + seeing() + 150; }

    // The user, having seen the pill, types a request into it and presses Return.
    void typeAndSubmit(const QString &text)
    {
        const quint32 end = typeAt(onceSeen(), text);
        returnAt(end + 100);
    }
    bool masked() const
    {
        QLineEdit *field = controller->pillPanel()->inputPill()->textField();
        return field && field->echoMode() == QLineEdit::Password;
    }

    FakePillEnvironment env;
    std::shared_ptr<FakePopupDesktop> desktop = std::make_shared<FakePopupDesktop>();
    std::shared_ptr<FakePasteboard> clipboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<std::vector<std::shared_ptr<FakeDictator>>> dictators =
        std::make_shared<std::vector<std::shared_ptr<FakeDictator>>>();
    std::unique_ptr<PopupController> controller;
    std::vector<bool> presence;
    int pointerAsked = 0;
    // The screens the root hands out; the display's own when not set.
    std::optional<QList<ScreenArea>> givenScreens;
};

TEST_F(PopupControllerTest, PresentsAtTheAnchorAndSendsTheTypedRequest)
{
    auto events = present();
    ASSERT_TRUE(controller->panel());
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(controller->targetApp(), (TargetApplication{4242, "Writer", "writer"}));
    EXPECT_EQ(controller->placement(), PopupController::Placement::anchored);
    // The pill's bottom-left corner sits above the anchor.
    const QRect pill = controller->panel()->pillGeometry();
    EXPECT_EQ(pill.x(), 200);
    EXPECT_EQ(pill.bottom() + 1, 400 - PopupMetrics::anchorGap);
    EXPECT_EQ(pill.size(), QSize(InputPill::pillWidth, InputPill::pillHeight));
    EXPECT_EQ(presence, std::vector<bool>{true});
    // The text pill asked for the window's focus.
    EXPECT_EQ(desktop->ownFocusRequests, 1);

    typeAndSubmit(QStringLiteral("  make it formal  "));
    EXPECT_EQ(drain(events), Events{PopupEvent::customSubmitted("make it formal", PopupInputSource::typed)});
    EXPECT_EQ(vm().phase(), PopupPhase::working());
    EXPECT_EQ(controller->occupancy(), PopupOccupancy::working());
}

// A Return reaches the pill only when the run of typing it ends began once
// the pill had been on the screen long enough to be seen: one ending keys
// typed before, or begun at once as it showed, is dropped.
TEST_F(PopupControllerTest, OnlyAReturnEndingTypingBegunOnceThePillIsOnScreenSends)
{
    const quint32 S = 5000;
    desktop->serverTime = S;
    auto events = present();
    ASSERT_TRUE(controller->panel()->windowHandle()->isExposed());
    EXPECT_EQ(controller->shownSince(), std::optional<quint32>(S));
    EXPECT_EQ(desktop->returnsOf, controller->panel()->windowHandle());

    const struct
    {
        const char *what;
        std::vector<quint32> typed; // the keys before the Return
        quint32 pressed;
        bool counts;
    } cases[] = {
        {"a Return alone, once the pill was seen", {}, S + seeing(), true},
        {"a Return alone, sooner than anyone sees the pill", {}, S + seeing() - 1, false},
        {"pressed as the pill showed", {}, S, false},
        {"typed from before the pill showed, on at a typing pace", {4800, 4900, 5000, 5100, 5200}, 5300, false},
        {"typed from before, the last gap just short of the pause", {4900}, 4900 + pause() - 1, false},
        {"typed on 0.7 s after the pill showed", {S + 700, S + 800, S + 900}, S + 1000, false},
        {"typed once the pill was seen", {S + seeing(), S + seeing() + 100}, S + seeing() + 200, true},
        {"a pause after what was typed before", {4800, 4900}, 4900 + pause(), true},
    };
    for (const auto &c : cases) {
        desktop->keys.stopCovering();
        desktop->keys.coverFrom(0);
        for (const quint32 at : c.typed)
            desktop->typed({at});
        EXPECT_EQ(desktop->returnReaches(c.pressed), c.counts) << c.what;
    }

    // A Return handed over from the keyboard hold never reaches it.
    EXPECT_FALSE(desktop->returnReaches(std::nullopt));

    // Out of sight and back: only typing begun after it is seen again counts.
    controller->dismiss();
    env.settle();
    EXPECT_FALSE(controller->shownSince());
    EXPECT_FALSE(desktop->returnReaches(9001));
    desktop->serverTime = 9000;
    events = present();
    EXPECT_EQ(controller->shownSince(), std::optional<quint32>(9000));
    EXPECT_FALSE(desktop->returnReaches(8999));
    desktop->keys.stopCovering();
    desktop->keys.coverFrom(0);
    EXPECT_FALSE(desktop->returnReaches(9001));
    EXPECT_TRUE(desktop->returnReaches(9001 + pause()));
}

// Any character typed before the pill could be seen marks the pill for its
// life, whatever follows: no plain Return sends a request of it (pressed on,
// after a pause, twice, after more typing, after a typo mended later, after
// the field was emptied and typed over), it shows as dots from the first
// character and reads as a password to assistive technologies, the pill
// says that Control+Return sends it, and Control+Return does.
TEST_F(PopupControllerTest, WhatWasTypedBlindLeavesOnlyWithControlReturn)
{
    const quint32 S = 5000;
    const struct
    {
        const char *what;
        // Typed from these times on, then the Returns at the given times.
        std::vector<std::pair<quint32, const char *>> typing;
        std::vector<quint32> returns;
    } cases[] = {
        {"begun 0.15 s after the tap, then Return", {{S + 100, "hunter"}}, {S + 500}},
        {"begun 0.45 s after", {{S + 400, "hunter"}}, {S + 800}},
        {"begun 0.7 s after", {{S + 650, "hunter"}}, {S + 1050}},
        {"Return, then Return after 1.1 s", {{S + 100, "hunter"}}, {S + 500, S + 1600}},
        {"Return, pause, Return, pause, Return", {{S + 100, "hunter2"}}, {S + 500, S + 1700, S + 2900}},
        {"two Returns 150 ms apart", {{S + 100, "hunter"}}, {S + 500, S + 650}},
        {"a 1.2 s pause midway", {{S + 100, "hun"}, {S + 1500, "ter"}}, {S + 1800}},
        {"a typo mended after 1.2 s", {{S + 100, "huntr"}, {S + 1600, "\b\ber"}}, {S + 1900}},
        {"all capitals", {{S + 100, "HUNTER"}}, {S + 500, S + 2000}},
        {"a passphrase", {{S + 100, "correct horse battery"}}, {S + 1500, S + 3000}},
    };
    for (const auto &c : cases) {
        desktop->serverTime = S;
        desktop->keys.stopCovering();
        desktop->keys.coverFrom(0);
        auto events = present();
        QString text;
        for (const auto &[at, keys] : c.typing) {
            typeAt(at, QString::fromUtf8(keys));
            text = vm().input();
            EXPECT_TRUE(masked()) << c.what << ": shown as typed";
            const QAccessibleInterface *field =
                QAccessible::queryAccessibleInterface(controller->pillPanel()->inputPill()->textField());
            ASSERT_TRUE(field);
            EXPECT_TRUE(field->state().passwordEdit) << c.what;
            EXPECT_FALSE(field->text(QAccessible::Value).contains(QStringLiteral("hun"))) << c.what;
        }
        for (const quint32 at : c.returns)
            returnAt(at);
        // The password again, typed once the pill was seen, and Return.
        typeAt(S + 5000, QStringLiteral("hunter"));
        returnAt(S + 5500);
        EXPECT_TRUE(drain(events).empty()) << c.what;
        EXPECT_EQ(controller->heldAs(), ReturnCheck::Hold::typedAhead) << c.what;
        EXPECT_EQ(vm().holdNote(), PopupController::typedAheadNote()) << c.what;
        EXPECT_TRUE(pillSays(PopupController::typedAheadNote())) << c.what;
        // The eye shows it, and hides it again.
        auto *eye = qobject_cast<QAbstractButton *>(named(QStringLiteral("Show the request")));
        ASSERT_TRUE(eye) << c.what;
        eye->click();
        EXPECT_FALSE(masked()) << c.what;
        qobject_cast<QAbstractButton *>(named(QStringLiteral("Hide the request")))->click();
        EXPECT_TRUE(masked()) << c.what;
        // Sent on purpose.
        const QString request = vm().input().trimmed();
        ASSERT_TRUE(returnAt(S + 7000, true)) << c.what;
        const auto sent = drain(events);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].text, request) << c.what;
        EXPECT_FALSE(vm().holdNote()) << c.what;
        controller->dismiss();
        env.settle();
    }

    // Emptied (BackSpace, at once or after a pause; the field cleared as
    // Ctrl+U or Ctrl+A and typing over do), then typed again once the pill
    // was seen: still held, still dots.
    for (const quint32 emptiedAt : {S + 500, S + 2000}) {
        desktop->serverTime = S;
        auto events = present();
        typeAt(S + 100, QStringLiteral("hunt"));
        typeAt(emptiedAt, QStringLiteral("\b\b\b\b"));
        EXPECT_TRUE(vm().input().isEmpty());
        typeAt(S + 3000, QStringLiteral("hunter"));
        EXPECT_TRUE(masked());
        returnAt(S + 4000);
        returnAt(S + 5100);
        EXPECT_TRUE(drain(events).empty()) << emptiedAt;
        EXPECT_EQ(controller->heldAs(), ReturnCheck::Hold::typedAhead);
        controller->pillPanel()->inputPill()->textField()->clear();
        vm().setInput(QString());
        typeAt(S + 6000, QStringLiteral("make it formal"));
        returnAt(S + 7000);
        EXPECT_TRUE(drain(events).empty()) << emptiedAt;
        EXPECT_TRUE(pillSays(PopupController::typedAheadNote()));
        controller->dismiss();
        env.settle();
    }
    auto events = present();

    // Keys handed over from the keyboard hold were typed before the pill
    // had the keyboard, whatever time they carry.
    controller->dismiss();
    env.settle();
    events = present();
    desktop->keyReaches(std::nullopt);
    typeAt(S + 3000, QStringLiteral("make it formal"));
    returnAt(S + 4000);
    EXPECT_EQ(controller->heldAs(), ReturnCheck::Hold::typedAhead);
    EXPECT_TRUE(drain(events).empty());
}

// Text that comes into the field with no key press of its own (an input
// method's, composed from keys the field never saw as such; a paste) is
// judged by the presses behind it: those that reached the pill's window
// unclaimed, the paste key. Pressed before the pill could be seen, the
// request is held as typed blind; with no press behind it at all, as one
// whose time cannot be told. Pressed at the pill, it goes on Return.
TEST_F(PopupControllerTest, TextNoKeyOfTheFieldWroteIsJudgedByThePressesBehindIt)
{
    const quint32 S = 5000;
    const auto commit = [&](const QString &text) {
        QLineEdit *field = controller->pillPanel()->inputPill()->textField();
        ASSERT_TRUE(field);
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(field, &event);
        env.settle();
    };
    const auto pasteKey = [&](quint32 at) {
        QLineEdit *field = controller->pillPanel()->inputPill()->textField();
        ASSERT_TRUE(field);
        desktop->typed({at});
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
        press.setTimestamp(at);
        QApplication::sendEvent(field, &press);
        env.settle();
    };
    QGuiApplication::clipboard()->setText(QStringLiteral("make it formal"));
    const quint32 seen = S + seeing() + 200;
    const struct
    {
        const char *what;
        std::function<void()> write;
        std::optional<ReturnCheck::Hold> held;
    } cases[] = {
        {"an input method's text, its keys pressed at the pill",
         [&] {
             typeAt(seen, QStringLiteral("caf"));
             desktop->keyReaches(seen + 200);
             desktop->keyReaches(seen + 260);
             commit(QStringLiteral("é"));
         },
         std::nullopt},
        {"an input method's text, its keys pressed before the pill could be seen",
         [&] {
             desktop->keyReaches(S + 100);
             desktop->keyReaches(S + 160);
             commit(QStringLiteral("é"));
             typeAt(S + 2500, QStringLiteral(" it"));
         },
         ReturnCheck::Hold::typedAhead},
        {"an input method's text with no key press behind it",
         [&] {
             typeAt(seen, QStringLiteral("caf"));
             commit(QStringLiteral("é"));
         },
         ReturnCheck::Hold::notSent},
        {"a paste by the pointer, a key pressed at the pill unclaimed a moment before",
         [&] {
             typeAt(seen, QStringLiteral("caf"));
             desktop->keyReaches(seen + 200);
             env.advance(2.0);
             commit(QStringLiteral("é"));
         },
         ReturnCheck::Hold::notSent},
        {"a paste key pressed at the pill", [&] { pasteKey(seen); }, std::nullopt},
        {"a paste key pressed before the pill could be seen", [&] { pasteKey(S + 150); },
         ReturnCheck::Hold::typedAhead},
    };
    for (const auto &c : cases) {
        desktop->serverTime = S;
        desktop->keys.stopCovering();
        desktop->keys.coverFrom(0);
        auto events = present();
        c.write();
        const QString request = vm().input().trimmed();
        ASSERT_FALSE(request.isEmpty()) << c.what;
        returnAt(S + 4000);
        EXPECT_EQ(controller->heldAs(), c.held) << c.what;
        if (c.held) {
            EXPECT_TRUE(drain(events).empty()) << c.what;
            ASSERT_TRUE(returnAt(S + 5000, true)) << c.what;
        }
        const auto sent = drain(events);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].text, request) << c.what;
        controller->dismiss();
        env.settle();
    }
}

// A tap that gives the keyboard to a pill already up (left up while the
// user went back to the window without a click) shows it anew: the time it
// is seen from starts again, and typing begun at once is typed blind.
TEST_F(PopupControllerTest, APillAlreadyUpIsSeenAnewWhenATapGivesItTheKeyboard)
{
    desktop->serverTime = 5000;
    auto events = present();
    ASSERT_EQ(controller->shownSince(), std::optional<quint32>(5000));
    for (const bool byTap : {true, false}) {
        desktop->serverTime = byTap ? 12000 : 20000;
        const quint32 tap = *desktop->serverTime;
        if (byTap)
            controller->takeKeyboard();
        else
            events = present();
        env.settle();
        EXPECT_EQ(controller->shownSince(), std::optional<quint32>(tap)) << (byTap ? "tap" : "new session");
        typeAt(tap + 200, QStringLiteral("hunter"));
        EXPECT_FALSE(returnAt(tap + 600)) << (byTap ? "tap" : "new session");
        EXPECT_EQ(controller->heldAs(), ReturnCheck::Hold::typedAhead);
        EXPECT_TRUE(drain(events).empty());
        vm().setInput(QString());
    }
}

// The microphone is a road out as any other: words said after a held
// request (typed blind, or shaped like a password) keep it held, by the send
// button and by Return while recording alike. The whole request waits in
// the field, as dots, and only Control+Return sends it; a password's shape
// typed before the words makes the request go as a secret.
TEST_F(PopupControllerTest, DictationAddedToAHeldRequestKeepsItHeld)
{
    const quint32 S = 5000;
    const struct
    {
        const char *what;
        quint32 typedAt;
        const char *typed;
        bool byReturn; // else the send button
        ReturnCheck::Hold held;
        bool secret;
    } cases[] = {
        {"typed blind, the send button", S + 100, "hunter", false, ReturnCheck::Hold::typedAhead, false},
        {"typed blind, Return while recording", S + 100, "hunter", true, ReturnCheck::Hold::typedAhead, false},
        {"shaped like a password, the send button", S + 2000, "Tr0ub4dor&3", false, ReturnCheck::Hold::passwordLike,
         true},
        {"shaped like a password, Return while recording", S + 2000, "Tr0ub4dor&3", true,
         ReturnCheck::Hold::passwordLike, true},
    };
    for (const auto &c : cases) {
        desktop->serverTime = S;
        desktop->keys.stopCovering();
        desktop->keys.coverFrom(0);
        auto events = present();
        const quint32 end = typeAt(c.typedAt, QString::fromUtf8(c.typed));
        vm().startLatchedDictation();
        env.settle();
        ASSERT_TRUE(vm().dictationPhase() == DictationPhase::recording) << c.what;
        dictators->back()->setEventsOnStop({DictationEvent::final("make it formal")});
        if (c.byReturn) {
            ASSERT_TRUE(desktop->returnReaches(end + 3000)) << c.what;
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(controller->panel(), &enter);
        } else {
            named(QStringLiteral("Send recording"))->setFocus();
            vm().endPushToTalk();
        }
        env.settle();
        EXPECT_TRUE(drain(events).empty()) << c.what;
        const QString whole = QString::fromUtf8(c.typed) + QStringLiteral(" make it formal");
        EXPECT_EQ(vm().input(), whole) << c.what;
        EXPECT_EQ(controller->heldAs(), c.held) << c.what;
        EXPECT_EQ(vm().phase(), PopupPhase::idle()) << c.what;
        EXPECT_TRUE(masked()) << c.what;
        // A plain Return in the text pill sends nothing; Control+Return does.
        returnAt(end + 5000);
        EXPECT_TRUE(drain(events).empty()) << c.what;
        ASSERT_TRUE(returnAt(end + 6000, true)) << c.what;
        const auto sent = drain(events);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].text, whole) << c.what;
        EXPECT_EQ(sent[0].secret, c.secret) << c.what;
        controller->dismiss();
        env.settle();
    }
}

// However the keyboard comes back to a pill left up (focus following the
// pointer, a window switcher, the window in front closing), the pill is seen
// anew from then: a password typed on at once is held. A click on the pill
// is a look: what is typed after it goes on its first Return.
TEST_F(PopupControllerTest, EveryArrivalOfTheKeyboardIsANewShowingAndAClickIsALook)
{
    desktop->serverTime = 5000;
    auto events = present();
    QWindow *pill = controller->panel()->windowHandle();
    QWindow other;
    other.setGeometry(0, 0, 50, 50);
    other.show();
    for (int round = 0; round < 2; ++round) {
        // The keyboard goes elsewhere, and comes back without a tap.
        other.requestActivate();
        ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == &other; }, 2000));
        const quint32 back = 9000 + 10000 * quint32(round);
        desktop->serverTime = back;
        pill->requestActivate();
        ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == pill; }, 2000));
        env.settle();
        EXPECT_EQ(controller->shownSince(), std::optional<quint32>(back));
        const quint32 end = typeAt(back + 200, QStringLiteral("hunter"));
        returnAt(end + 100);
        returnAt(end + 1200);
        EXPECT_TRUE(drain(events).empty());
        EXPECT_EQ(controller->heldAs(), ReturnCheck::Hold::typedAhead);
        controller->escapeInPanel();
        env.settle();
        events = present();
    }

    // A click on the pill, then an ask typed at once.
    desktop->serverTime = 40000;
    events = present();
    desktop->serverTime = 40050;
    desktop->press(controller->panel()->pillGeometry().center());
    env.settle();
    const quint32 end = typeAt(40100, QStringLiteral("make it formal"));
    ASSERT_TRUE(returnAt(end + 100));
    EXPECT_EQ(drain(events), Events{PopupEvent::customSubmitted("make it formal", PopupInputSource::typed)});
}

// The seeing time counts from the tap and from the pill's showing, whichever
// ends later: with text selected the pill waits for a possible second tap,
// and an ask begun 0.9 s after the tap, 0.45 s after the pill, goes.
TEST_F(PopupControllerTest, TheSeeingTimeCountsFromTheTapAndFromThePill)
{
    const struct
    {
        const char *what;
        quint32 pillAfterTap;
        quint32 typedAfterTap;
        bool sent;
    } cases[] = {
        {"a selection, begun 0.9 s after the tap", 450, 900, true},
        {"a selection, begun 1.2 s after the tap", 450, 1200, true},
        {"a selection, begun 0.7 s after the tap", 450, 700, false},
        {"a selection, begun 0.2 s after the pill", 450, 650, false},
        {"nothing selected, begun 0.8 s after the tap", 30, 800, true},
        {"nothing selected, begun 0.5 s after the tap", 30, 500, false},
        {"a slow pill, begun 0.25 s after it", 1300, 1550, false},
    };
    for (const auto &c : cases) {
        const quint32 tap = 20000;
        desktop->keys.stopCovering();
        desktop->keys.coverFrom(0);
        desktop->tap = tap;
        desktop->serverTime = tap + c.pillAfterTap;
        auto events = present();
        const quint32 end = typeAt(tap + c.typedAfterTap, QStringLiteral("make it formal"));
        returnAt(end + 100);
        EXPECT_EQ(drain(events).size(), c.sent ? 1u : 0u) << c.what;
        controller->dismiss();
        env.settle();
    }
    desktop->tap.reset();
}

// Every way a held request ends takes its note with it: Escape drops it
// (the session ends), a close or a new tap opens the next pill without it.
TEST_F(PopupControllerTest, AHeldRequestEndsWithItsSession)
{
    const auto holdOne = [&] {
        desktop->keys.stopCovering();
        desktop->keys.coverFrom(0);
        desktop->serverTime = 5000;
        auto events = present();
        typeAt(5100, QStringLiteral("Tr0ub4dor"));
        EXPECT_FALSE(returnAt(5700));
        EXPECT_EQ(vm().holdNote(), PopupController::typedAheadNote());
        return events;
    };

    auto events = holdOne();
    controller->escapeInPanel();
    env.settle();
    EXPECT_EQ(drain(events), Events{PopupEvent::dismissed()});
    EXPECT_FALSE(controller->isSessionOpen());
    EXPECT_FALSE(vm().holdNote());
    EXPECT_TRUE(vm().input().isEmpty());

    // A click in another application closes the idle pill; the next pill
    // offers the request back, held, and Escape drops it.
    events = holdOne();
    desktop->press(QPoint(5, 5));
    env.settle();
    EXPECT_EQ(drain(events), Events{PopupEvent::dismissed()});
    EXPECT_EQ(controller->unsentRequest(), std::optional<QString>("Tr0ub4dor"));
    desktop->serverTime = 6000;
    events = present();
    EXPECT_EQ(vm().input(), "Tr0ub4dor");
    EXPECT_EQ(controller->heldAs(), ReturnCheck::Hold::typedAhead);
    EXPECT_TRUE(masked());
    typeAt(6000 + seeing() + 100, QString());
    returnAt(6000 + seeing() + 500);
    EXPECT_TRUE(drain(events).empty());
    controller->escapeInPanel();
    env.settle();
    EXPECT_EQ(controller->unsentRequest(), std::nullopt);

    // A double tap while the pill has the keyboard: the pill makes way for
    // the copy in the window behind it, whose keyboard it gives back, and
    // the next pill offers the request back, held.
    events = holdOne();
    QApplication::setActiveWindow(controller->panel());
    env.settle();
    ASSERT_TRUE(controller->panel()->isActiveWindow());
    desktop->focusRequests.clear();
    EXPECT_TRUE(test::await(controller->giveKeyboardBack()));
    EXPECT_EQ(drain(events), Events{PopupEvent::dismissed()});
    EXPECT_FALSE(controller->isSessionOpen());
    EXPECT_EQ(desktop->focusRequests, std::vector<quint32>{0x400007});
    EXPECT_EQ(controller->unsentRequest(), std::optional<QString>("Tr0ub4dor"));
    EXPECT_FALSE(test::await(controller->giveKeyboardBack())) << "no pill, nothing to give back";
    desktop->serverTime = 6500;
    events = present();
    EXPECT_EQ(controller->heldAs(), ReturnCheck::Hold::typedAhead);
    controller->escapeInPanel();
    env.settle();

    // A new tap while one is held: the new pill holds nothing, and its own
    // request typed once it was seen goes on its first Return.
    events = holdOne();
    desktop->serverTime = 7000;
    auto next = present();
    EXPECT_EQ(drain(events), Events{PopupEvent::dismissed()});
    EXPECT_FALSE(vm().holdNote());
    EXPECT_FALSE(controller->heldAs());
    typeAndSubmit(QStringLiteral("shorter"));
    EXPECT_EQ(drain(next), Events{PopupEvent::customSubmitted("shorter", PopupInputSource::typed)});
}

// A request that is nothing but a word shaped like a password is held, shown
// masked, and no Return sends it, however pressed; Control+Return sends it,
// as a secret. A plain word goes on the first Return. A Return on the empty
// pill before is forgotten: it judges nothing typed later.
TEST_F(PopupControllerTest, APasswordShapedRequestGoesOnlyWithControlReturnAsASecret)
{
    desktop->serverTime = 5000;
    for (const char *plain : {"shorter", "Shorter", "formal", "summarize", "make it formal", "why?", "Summarize!",
                              "shorter.", "don't", "OK"}) {
        auto events = present();
        typeAndSubmit(QString::fromUtf8(plain));
        EXPECT_EQ(drain(events), Events{PopupEvent::customSubmitted(plain, PopupInputSource::typed)}) << plain;
        controller->dismiss();
        env.settle();
    }

    for (const char *password : {"Tr0ub4dor&3", "hunter2", "HUNTER", "correct-horse"}) {
        auto events = present();
        // A Return on the empty pill, once it was seen: it sends nothing, and
        // is forgotten.
        EXPECT_TRUE(returnAt(6000));
        const quint32 end = typeAt(6500, QString::fromUtf8(password));
        ASSERT_TRUE(returnAt(end + 50)) << password;
        EXPECT_TRUE(drain(events).empty()) << password;
        EXPECT_EQ(vm().holdNote(), PopupController::passwordNote());
        EXPECT_EQ(vm().input(), QString::fromUtf8(password));
        EXPECT_TRUE(pillSays(PopupController::passwordNote()));
        EXPECT_TRUE(masked()) << password;
        for (const quint32 at : {end + 200, end + 1300, end + 1450, end + 3000})
            returnAt(at);
        EXPECT_TRUE(drain(events).empty()) << password;
        EXPECT_TRUE(masked());
        ASSERT_TRUE(returnAt(end + 4000, true));
        EXPECT_EQ(drain(events), Events{PopupEvent::customSubmitted(password, PopupInputSource::typed, true)});
        EXPECT_FALSE(vm().holdNote());
        controller->dismiss();
        env.settle();
    }
}

// A spoken request was not typed blind: one word with a digit goes at once.
TEST_F(PopupControllerTest, ASpokenRequestIsNeverHeldAsAPassword)
{
    auto events = present(PopupMicBehavior::autoRecord);
    dictators->back()->setEventsOnStop({DictationEvent::final("Route66")});
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(QApplication::sendEvent(controller->panel(), &enter));
    env.settle();
    EXPECT_EQ(drain(events), Events{PopupEvent::customSubmitted("Route66", PopupInputSource::spoken)});
}

// The screenshot goes with a request only when its chip was on the screen
// before the Return that sent it; otherwise the request goes without it and
// the pill drops it, also when it comes later.
TEST_F(PopupControllerTest, AScreenshotGoesOnlyWhenItsChipShowedBeforeTheReturn)
{
    Screenshot shot;
    shot.jpegData = QByteArray::fromHex("ffd8ffd9");
    shot.sourceAppName = QStringLiteral("Writer");
    const auto typeAndReturnAt = [&](quint32 pressedAt) {
        desktop->keys.stopCovering();
        desktop->keys.coverFrom(0);
        typeAt(onceSeen(), QStringLiteral("describe it"));
        ASSERT_TRUE(returnAt(pressedAt));
    };

    // Attached with the pill: its chip is seen with it.
    desktop->serverTime = 5000;
    auto events = controller->present(QString(), PopupMode::reply, shot, std::nullopt, QPointF(200, 400),
                                      PopupMicBehavior::off);
    env.settle();
    fadedIn();
    ASSERT_TRUE(test::waitUntil([&] { return controller->screenshotChipSeenSince().has_value(); }, 2000));
    ASSERT_TRUE(controller->pillPanel()->inputPill()->screenshotChip());
    typeAndReturnAt(5000 + quint32(PopupController::seeingTime.count()));
    EXPECT_EQ(controller->currentScreenshot(), shot);

    // Coming while the user types: a Return before its chip was seen sends
    // the request without it, and it is not attached afterwards.
    events = present();
    desktop->serverTime = 6000;
    controller->attachScreenshot(shot, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return controller->screenshotChipSeenSince().has_value(); }, 2000));
    EXPECT_EQ(controller->screenshotChipSeenSince(), std::optional<quint32>(6000));
    typeAndReturnAt(5900);
    EXPECT_FALSE(controller->currentScreenshot());
    controller->attachScreenshot(shot, std::nullopt);
    EXPECT_FALSE(controller->currentScreenshot());

    // Not come yet at the Return: the same.
    events = present();
    typeAndReturnAt(6900);
    controller->attachScreenshot(shot, std::nullopt);
    EXPECT_FALSE(controller->currentScreenshot());

    // The chip's button takes it off before sending.
    events = controller->present(QString(), PopupMode::reply, shot, std::nullopt, QPointF(200, 400),
                                 PopupMicBehavior::off);
    env.settle();
    QWidget *chip = controller->pillPanel()->inputPill()->screenshotChip();
    ASSERT_TRUE(chip);
    QAbstractButton *remove = nullptr;
    for (auto *button : chip->findChildren<QAbstractButton *>())
        if (button->accessibleName() == QStringLiteral("Remove screenshot"))
            remove = button;
    ASSERT_TRUE(remove);
    remove->click();
    env.settle();
    EXPECT_FALSE(controller->currentScreenshot());
    EXPECT_FALSE(controller->pillPanel()->inputPill()->screenshotChip());
}

// Under a compositor the pill fades in from transparent: it and its
// screenshot's chip are on the screen for the user only once the fade has
// made them visible, not at the first, all but transparent, frame.
TEST_F(PopupControllerTest, ThePillAndItsChipCountAsSeenOnlyOnceTheFadeMakesThemVisible)
{
    Screenshot shot;
    shot.jpegData = QByteArray::fromHex("ffd8ffd9");
    shot.sourceAppName = QStringLiteral("Writer");
    desktop->serverTime = 5000;
    auto events = controller->present(QString(), PopupMode::reply, shot, std::nullopt, QPointF(200, 400),
                                      PopupMicBehavior::off);
    env.settle();
    ASSERT_TRUE(controller->panel()->windowHandle()->isExposed());
    ASSERT_TRUE(controller->pillPanel()->inputPill()->screenshotChip());
    test::waitUntil([] { return false; }, 100); // drawn meanwhile
    EXPECT_LT(controller->panel()->windowOpacity(), FloatingPanel::seenOpacity);
    EXPECT_FALSE(controller->shownSince());
    EXPECT_FALSE(controller->screenshotChipSeenSince());
    EXPECT_FALSE(judgedReturn(5001));

    env.advance(0.02);
    EXPECT_FALSE(controller->shownSince()) << "seen at opacity " << controller->panel()->windowOpacity();

    desktop->serverTime = 5150;
    fadedIn();
    ASSERT_TRUE(test::waitUntil([&] { return controller->screenshotChipSeenSince().has_value(); }, 2000));
    EXPECT_EQ(controller->shownSince(), std::optional<quint32>(5150));
    EXPECT_EQ(controller->screenshotChipSeenSince(), std::optional<quint32>(5150));
    EXPECT_FALSE(judgedReturn(5100));
    EXPECT_TRUE(judgedReturn(5150 + quint32(PopupController::seeingTime.count())));
}

TEST_F(PopupControllerTest, AChipShownAgainWhileItsLastTimeIsAskedIsStillSeen)
{
    // The display answers slowly: the chip of the next pill is drawn while
    // the time of the last one's is still being asked.
    Screenshot shot;
    shot.jpegData = QByteArray::fromHex("ffd8ffd9");
    shot.sourceAppName = QStringLiteral("Writer");
    desktop->serverTime = 7000;
    auto events = present();
    ASSERT_TRUE(test::waitUntil([&] { return controller->shownSince().has_value(); }, 2000));
    desktop->holdingTimes = true;
    const int before = desktop->serverTimeAsked;
    controller->attachScreenshot(shot, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return desktop->serverTimeAsked > before; }, 2000))
        << "the drawn chip asked for no time";

    events = controller->present(QString(), PopupMode::reply, shot, std::nullopt, QPointF(200, 400),
                                 PopupMicBehavior::off);
    env.settle();
    fadedIn();
    ASSERT_TRUE(controller->pillPanel()->inputPill()->screenshotChip());
    test::waitUntil([] { return false; }, 300); // drawn meanwhile
    desktop->holdingTimes = false;
    desktop->serverTime = 7100;
    desktop->answerHeldTimes();
    env.settle();
    EXPECT_EQ(controller->screenshotChipSeenSince(), std::optional<quint32>(7100))
        << "the new pill's chip was drawn but never counted as seen";
}

TEST_F(PopupControllerTest, ReturnTimesAreComparedAcrossTheDisplayClocksWrap)
{
    const auto seeing = quint32(PopupController::seeingTime.count());
    const quint32 nearWrap = 0xffffff00u; // the clock wraps 256 ms later
    const struct
    {
        quint32 shown;
        quint32 typed; // a key before the Return
        quint32 pressed;
        bool counts;
    } cases[] = {
        {100, 99, 101, false},
        {100, 100 + seeing, 101 + seeing, true},
        {100, 99 + seeing, 100 + seeing, false},
        {nearWrap - seeing, nearWrap, 0xffffffffu, true},
        {nearWrap, nearWrap + seeing, nearWrap + seeing + 1, true}, // the clock wrapped between the two
        {nearWrap, 0xfffffff8u, 5, false}, // and the typing began sooner than the pill could be seen
        {nearWrap, nearWrap - 0x20, 5, false}, // or before the pill showed
        {5, 0xfffffff0u, 6, false},
    };
    for (const auto &c : cases) {
        desktop->serverTime = c.shown;
        desktop->keys.stopCovering();
        desktop->keys.coverFrom(c.shown - 5000);
        auto events = present();
        ASSERT_EQ(controller->shownSince(), std::optional<quint32>(c.shown));
        desktop->typed({c.typed});
        EXPECT_EQ(judgedReturn(c.pressed), c.counts) << c.shown << " " << c.typed << " " << c.pressed;
        controller->dismiss();
        env.settle();
    }
}

// Where the time a Return's typing began cannot be told (the display gives
// no time, or the keys before it were not all seen), no plain Return sends
// the request and the pill says so; Control+Return does. A question the
// display never answers ends after serverTimeLimit, and neither it nor an
// empty answer outlives the request: the next pill asks again.
TEST_F(PopupControllerTest, WhereTheTimeCannotBeToldOnlyControlReturnSends)
{
    const auto neverByReturn = [&](AsyncStream<PopupEvent> &events, quint32 from) {
        typeAt(from, QStringLiteral("make it formal"));
        EXPECT_FALSE(returnAt(from + 2000));
        EXPECT_EQ(vm().holdNote(), PopupController::notSentNote());
        EXPECT_FALSE(returnAt(from + 4000));
        EXPECT_TRUE(drain(events).empty());
        ASSERT_TRUE(returnAt(from + 5000, true));
        EXPECT_EQ(drain(events), Events{PopupEvent::customSubmitted("make it formal", PopupInputSource::typed)});
    };
    // No run known.
    desktop->serverTime = 5000;
    desktop->tellsRuns = false;
    auto events = present();
    neverByReturn(events, 6000);
    desktop->tellsRuns = true;

    // The time the pill showed never comes.
    controller->dismiss();
    env.settle();
    desktop->holdingTimes = true;
    events = present();
    EXPECT_FALSE(controller->shownSince());
    env.advance(toSeconds(PopupController::serverTimeLimit) + 0.01);
    EXPECT_FALSE(controller->shownSince());
    neverByReturn(events, 9000);
    // The next request asks again, and is judged by the answer.
    controller->dismiss();
    env.settle();
    desktop->holdingTimes = false;
    desktop->heldTimes.clear();
    desktop->serverTime = 12000;
    const int asked = desktop->serverTimeAsked;
    events = present();
    EXPECT_GT(desktop->serverTimeAsked, asked);
    EXPECT_EQ(controller->shownSince(), std::optional<quint32>(12000));
    desktop->typed({11900});
    EXPECT_FALSE(desktop->returnReaches(12100));

    // An empty answer (the display connection was lost): the same, for this
    // request only.
    controller->dismiss();
    env.settle();
    desktop->serverTime.reset();
    events = present();
    neverByReturn(events, 13000);
    controller->dismiss();
    env.settle();
    desktop->serverTime = 20000;
    events = present();
    EXPECT_EQ(controller->shownSince(), std::optional<quint32>(20000));
    desktop->typed({19900});
    EXPECT_FALSE(desktop->returnReaches(20100)) << "the empty answer switched the guard off";
    desktop->keys.stopCovering();
    desktop->keys.coverFrom(0);
    typeAndSubmit(QStringLiteral("shorter"));
    EXPECT_EQ(drain(events), Events{PopupEvent::customSubmitted("shorter", PopupInputSource::typed)});
}

TEST_F(PopupControllerTest, AScreenshotThatComesLaterJoinsItsOpenSessionOnly)
{
    auto events = present();
    QLineEdit *field = controller->pillPanel()->inputPill()->textField();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("make it"));
    env.settle();

    // A refusal that comes while the user types: its chip shows and the
    // request typed so far stays.
    const ScreenCaptureErrorMessage refused{QStringLiteral("Screenshots are off for this app."), std::nullopt};
    controller->attachScreenshot(std::nullopt, refused);
    env.settle();
    EXPECT_EQ(vm().screenshotError(), refused);
    EXPECT_FALSE(controller->currentScreenshot());
    field = controller->pillPanel()->inputPill()->textField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("make it"));

    Screenshot shot;
    shot.jpegData = QByteArray::fromHex("ffd8ffd9");
    shot.sourceAppName = QStringLiteral("Writer");
    controller->attachScreenshot(shot, std::nullopt);
    env.settle();
    EXPECT_EQ(controller->currentScreenshot(), shot);
    EXPECT_FALSE(vm().screenshotError());

    // Once the session is closed, a late one is dropped.
    controller->dismiss();
    env.settle();
    controller->attachScreenshot(shot, std::nullopt);
    EXPECT_FALSE(controller->currentScreenshot());
    EXPECT_FALSE(vm().screenshotError());
}

TEST_F(PopupControllerTest, ANewPresentationEndsTheOldSessionWithDismissed)
{
    auto first = present();
    env.advance(0.3);
    const qreal opacity = controller->panel()->windowOpacity();
    auto second = present(PopupMicBehavior::off, QPointF(500, 500));
    EXPECT_EQ(drain(first), Events{PopupEvent::dismissed()});
    EXPECT_TRUE(first.isFinished());
    // The visible pill is kept without a fade and moves to the new anchor.
    EXPECT_EQ(controller->panel()->windowOpacity(), opacity);
    EXPECT_EQ(controller->panel()->pillGeometry().x(), 500);
    controller->dismiss();
    env.settle();
    EXPECT_EQ(drain(second), Events{});
    EXPECT_TRUE(second.isFinished());
    EXPECT_FALSE(controller->panel()->isVisible());
    EXPECT_EQ(presence, (std::vector<bool>{true, true, false}));
}

// A request that failed (the backend out of reach, the weekly limit) is not
// lost: the next text pill opens with it selected, so Return sends it again
// and typing replaces it. It is kept as the user leaves it, and forgotten
// once a request goes through, when the user empties it, and at sign-out.
TEST_F(PopupControllerTest, AFailedRequestComesBackInTheNextPillUntilItGoesThrough)
{
    const auto field = [this] { return controller->pillPanel()->inputPill()->textField(); };
    const auto failOnce = [&](const QString &request, bool limit) {
        auto events = present();
        typeAndSubmit(request);
        ASSERT_EQ(drain(events), Events{PopupEvent::customSubmitted(request, PopupInputSource::typed)});
        controller->beginStream(std::nullopt);
        if (limit)
            controller->streamHitLimit(QStringLiteral("You've reached your weekly limit"));
        else
            controller->streamFailed(QStringLiteral("Solvane's backend isn't running."));
        controller->dismiss();
        env.settle();
    };

    failOnce(QStringLiteral("write a hello"), false);
    EXPECT_EQ(controller->unsentRequest(), std::optional<QString>("write a hello"));
    // A spoken session leaves it for the next text pill.
    present(PopupMicBehavior::autoRecord);
    EXPECT_EQ(vm().input(), "");
    controller->dismiss();
    env.settle();
    auto events = present();
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->text(), "write a hello");
    EXPECT_EQ(field()->selectedText(), "write a hello");
    QTest::keyClick(field(), Qt::Key_Return);
    env.settle();
    EXPECT_EQ(drain(events), Events{PopupEvent::customSubmitted("write a hello", PopupInputSource::typed)});
    controller->beginStream(std::nullopt);
    controller->appendDelta(QStringLiteral("Hello!"));
    controller->streamFinished();
    EXPECT_EQ(controller->unsentRequest(), std::nullopt);
    controller->dismiss();
    env.settle();
    present();
    EXPECT_EQ(field()->text(), "");
    controller->dismiss();
    env.settle();

    // Typing replaces it; the new request failing at the limit is kept.
    failOnce(QStringLiteral("first try"), true);
    events = present();
    QTest::keyClicks(field(), QStringLiteral("second try"));
    EXPECT_EQ(field()->text(), "second try");
    controller->dismiss();
    env.settle();
    EXPECT_EQ(controller->unsentRequest(), std::optional<QString>("second try")) << "kept as the user left it";

    // Emptied and put away: gone.
    present();
    field()->selectAll();
    QTest::keyClick(field(), Qt::Key_Backspace);
    controller->dismiss();
    env.settle();
    EXPECT_EQ(controller->unsentRequest(), std::nullopt);
    present();
    EXPECT_EQ(field()->text(), "");
    controller->dismiss();
    env.settle();

    // Signing out forgets it.
    failOnce(QStringLiteral("my pin is 4242"), false);
    controller->forgetUnsentRequest();
    present();
    EXPECT_EQ(field()->text(), "");
}

// A request held before it went (typed blind, or shaped like a password)
// and then failed comes back held: the next pill offers it with its note,
// masked when it is a password, and no Return sends it; Control+Return does.
// Escape drops it for good.
TEST_F(PopupControllerTest, AFailedRequestComesBackHeldWhenItWasHeld)
{
    const auto failed = [&](AsyncStream<PopupEvent> &events) {
        ASSERT_EQ(drain(events).size(), 1u);
        controller->beginStream(std::nullopt);
        controller->streamFailed(QStringLiteral("Solvane's backend isn't running."));
        controller->dismiss();
        env.settle();
    };
    const struct
    {
        const char *what;
        quint32 typedAt; // after the pill showed at 5000
        const char *request;
        ReturnCheck::Hold held;
        bool masked;
    } cases[] = {
        {"typed blind", 5100, "hunter", ReturnCheck::Hold::typedAhead, true},
        {"typed blind, with digits", 5100, "hunter2", ReturnCheck::Hold::typedAhead, true},
        {"shaped like a password", 7000, "Tr0ub4dor&3", ReturnCheck::Hold::passwordLike, true},
    };
    for (const auto &c : cases) {
        desktop->serverTime = 5000;
        auto events = present();
        const quint32 end = typeAt(c.typedAt, QString::fromUtf8(c.request));
        returnAt(end + 100);
        ASSERT_TRUE(returnAt(end + 2000, true)) << c.what;
        failed(events);
        ASSERT_EQ(controller->unsentRequest(), std::optional<QString>(QString::fromUtf8(c.request)));

        desktop->serverTime = 20000;
        events = present();
        EXPECT_EQ(vm().input(), QString::fromUtf8(c.request)) << c.what;
        EXPECT_EQ(controller->heldAs(), c.held) << c.what;
        env.settle();
        EXPECT_EQ(masked(), c.masked) << c.what;
        for (const quint32 at : {21500u, 23000u, 23150u})
            returnAt(at);
        EXPECT_TRUE(drain(events).empty()) << c.what;
        ASSERT_TRUE(returnAt(25000, true));
        failed(events);

        // Escape drops it.
        events = present();
        EXPECT_EQ(controller->heldAs(), c.held) << c.what;
        controller->escapeInPanel();
        env.settle();
        EXPECT_EQ(controller->unsentRequest(), std::nullopt) << c.what;
        events = present();
        EXPECT_EQ(vm().input(), QString()) << c.what;
        controller->dismiss();
        env.settle();
    }
}

// Keys the keyboard hold hands over come in a burst, the Return with them:
// the Return is judged before the field has taken the characters ahead of
// it. A password held so is masked as its characters come in.
TEST_F(PopupControllerTest, AHeldPasswordIsMaskedAlsoWhenItsCharactersComeInAfterTheReturn)
{
    const struct
    {
        const char *request;
        bool masked;
    } cases[] = {{"HUNTER", true}, {"4041#7!7&", true}, {"hunter", true}, {"amber fjord horse", true}};
    for (const auto &c : cases) {
        desktop->serverTime = 5000;
        auto events = present();
        const QString request = QString::fromUtf8(c.request);
        for (qsizetype i = 0; i < request.size(); ++i)
            desktop->keyReaches(std::nullopt);
        EXPECT_FALSE(desktop->returnReaches(std::nullopt)) << c.request;
        env.settle();
        typeAt(5100, request);
        EXPECT_EQ(vm().input(), request) << c.request;
        EXPECT_EQ(controller->heldAs(), ReturnCheck::Hold::typedAhead) << c.request;
        EXPECT_EQ(masked(), c.masked) << c.request;
        EXPECT_TRUE(drain(events).empty()) << c.request;
        controller->dismiss();
        env.settle();
    }
}

TEST_F(PopupControllerTest, AFinishedReplyWaitsForTheUserToComeBack)
{
    auto events = present();
    controller->beginStream(std::nullopt);
    controller->appendDelta("Dear ");
    controller->appendDelta("Robert");
    // In the target: at once.
    controller->streamFinished();
    EXPECT_EQ(drain(events), Events{PopupEvent::applyResult("Dear Robert")});

    // Elsewhere: held until the user is back, then within a poll.
    controller->beginStream(std::nullopt);
    controller->appendDelta("Later");
    desktop->activate(PopupDesktop::Application{99, 5, "Files", "files", {}});
    env.settle();
    controller->streamFinished();
    env.advance(1.0);
    EXPECT_EQ(drain(events), Events{});
    EXPECT_EQ(controller->occupancy(), PopupOccupancy::waiting("Later", "Writer"));
    desktop->activate(PopupDesktop::Application{4242, 0x400007, "Writer", "writer", {}});
    env.advance(0.25);
    EXPECT_EQ(drain(events), Events{PopupEvent::applyResult("Later")});
    EXPECT_FALSE(controller->isHoldingResult());
}

TEST_F(PopupControllerTest, AHeldReplyWhoseApplicationQuitIsCopied)
{
    auto events = present();
    controller->beginStream(std::nullopt);
    controller->appendDelta("Reply with sk-live-4eC39HqLyjWDarjtT1zdp7dc");
    desktop->activate(PopupDesktop::Application{99, 5, "Files", "files", {}});
    controller->streamFinished();
    env.advance(0.5);
    desktop->quit.insert(4242);
    env.advance(0.25);
    EXPECT_EQ(drain(events), Events{});
    EXPECT_EQ(vm().phase(), PopupPhase::readyToCopy("Reply with sk-live-4eC39HqLyjWDarjtT1zdp7dc"));
    EXPECT_EQ(clipboard->content().types().isEmpty(), false);
    ASSERT_TRUE(clipboard->content().data(PasteboardContent::textTypes().first()));
    EXPECT_EQ(QString::fromUtf8(*clipboard->content().data(PasteboardContent::textTypes().first())),
              "Reply with sk-live-4eC39HqLyjWDarjtT1zdp7dc");
    // A secret is kept out of clipboard histories.
    EXPECT_TRUE(clipboard->content().types().contains("x-kde-passwordManagerHint"));
    EXPECT_FALSE(vm().hiddenAway());
}

// A reply left on the clipboard for the editor's own key (its paste chord is
// a command): the keyboard is back in the editor and the pill goes once its
// sentence is read, as the status display's does; an Escape meant to put it
// away would reach the editor instead. A pill saying only "Copied" (the user
// went elsewhere) stays until closed, and a newer pill is not put away by
// the older one's wait.
TEST_F(PopupControllerTest, APillLeftSayingToPasteWithTheEditorsOwnKeyGoesOnceRead)
{
    const QString ownKey = RewriteHUDCopy::copiedForOwnKeys(QStringLiteral("Ctrl+Y"));
    const double readFor = toSeconds(RewriteHUDController::messageDuration(ownKey));
    const struct
    {
        const char *name;
        QString howToPaste;
        bool presentAgain;
        bool goes;
    } cases[] = {
        {"the editor's own key", ownKey, false, true},
        {"plain copied", QString(), false, false},
        {"a new pill meanwhile", ownKey, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto events = present();
        controller->showCopyFallback("Reply", c.howToPaste);
        env.advance(readFor - 0.5);
        EXPECT_TRUE(controller->isSessionOpen());
        if (c.presentAgain)
            events = present();
        env.advance(1.0);
        EXPECT_EQ(controller->isSessionOpen(), !c.goes);
        EXPECT_EQ(controller->panel()->isVisible(), !c.goes);
        EXPECT_EQ(drain(events), c.goes ? Events{PopupEvent::dismissed()} : Events{});
        controller->dismiss();
        env.settle();
    }
}

// An outside click closes a pill that is not at work; one that only says
// how a request ended is also replaced by the next tap.
TEST_F(PopupControllerTest, OutsideClicksCloseOnlyAnIdlePill)
{
    struct Case
    {
        const char *name;
        std::function<void(PopupController &)> setUp;
        bool closes;
        bool outcome;
    };
    const Case cases[] = {
        {"idle", [](PopupController &) {}, true, false},
        {"working", [](PopupController &c) { c.beginStream(std::nullopt); }, false, false},
        {"ready", [](PopupController &c) { c.viewModel().setPhase(PopupPhase::ready()); }, false, false},
        {"error", [](PopupController &c) { c.streamFailed("Network error."); }, true, true},
        {"limit", [](PopupController &c) { c.streamHitLimit("You've reached your weekly limit"); }, true, true},
        {"guidance", [](PopupController &c) { c.showFocusGuidance("Click into a text field"); }, true, false},
        {"readyToCopy", [](PopupController &c) { c.showCopyFallback("x"); }, true, true},
        {"apply failed while working",
         [](PopupController &c) {
             c.beginStream(std::nullopt);
             c.applyFailed("Left your original");
         },
         true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto events = present();
        c.setUp(*controller);
        env.settle();
        EXPECT_EQ(controller->showsOutcome(), c.outcome);
        // A press on the pill itself is not an outside click.
        desktop->press(controller->panel()->pillGeometry().center());
        env.settle();
        EXPECT_TRUE(controller->isSessionOpen());
        // Nor is one where another application's window lies over the
        // pill: that press is outside, whatever lies under it.
        desktop->press(controller->panel()->pillGeometry().center(), false);
        env.settle();
        EXPECT_EQ(controller->isSessionOpen(), !c.closes);
        EXPECT_EQ(drain(events), c.closes ? Events{PopupEvent::dismissed()} : Events{});
        controller->dismiss();
        env.settle();
    }
}

TEST_F(PopupControllerTest, RecordingIsNotClosedByAClickAndEscapeDiscardsIt)
{
    auto events = present(PopupMicBehavior::autoRecord);
    ASSERT_EQ(dictators->size(), 1u);
    EXPECT_FALSE(dictators->front()->autoStopOnSilence());
    EXPECT_EQ(controller->occupancy(), PopupOccupancy::recording());
    desktop->press(QPoint(5, 5));
    env.settle();
    EXPECT_TRUE(controller->isSessionOpen());

    // Escape reaching the window while recording discards the recording;
    // a spoken session then closes itself.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(controller->panel(), &escape);
    env.advance(0.1);
    EXPECT_NE(controller->occupancy(), PopupOccupancy::recording());
    EXPECT_EQ(drain(events), Events{PopupEvent::dismissed()});
}

// The microphone hint comes with a recording pill without moving its ×
// and send button from under the pointer, by an anchor (the hint over the
// row, off the field) or at the top centre (under it), and goes again the
// same way once the microphone hears. Return reaching the window sends the
// dictation, as the send button does; not recording, it is not the window's.
TEST_F(PopupControllerTest, TheMicHintLeavesThePillsButtonsInPlaceAndReturnSendsTheDictation)
{
    for (const std::optional<QPointF> anchor : {std::optional<QPointF>(QPointF(200, 400)), std::optional<QPointF>()}) {
        SCOPED_TRACE(anchor ? "by an anchor" : "at the top centre");
        const int focusAsked = desktop->ownFocusRequests;
        auto events = present(PopupMicBehavior::autoRecord, anchor);
        ASSERT_EQ(controller->occupancy(), PopupOccupancy::recording());
        // Recording, the pill asks for the keyboard, for its Return and Escape.
        EXPECT_GT(desktop->ownFocusRequests, focusAsked);
        EXPECT_EQ(desktop->focusedOwn, controller->panel()->windowHandle());
        auto *discard = named(QStringLiteral("Discard recording"));
        auto *sendButton = named(QStringLiteral("Send recording"));
        ASSERT_TRUE(discard && sendButton);
        const QRect before = controller->panel()->pillGeometry();
        const QRect discardAt = onScreen(discard);
        const QRect sendAt = onScreen(sendButton);
        env.advance(3.5);
        ASSERT_TRUE(vm().showMicHint());
        const QRect after = controller->panel()->pillGeometry();
        EXPECT_GT(after.height(), before.height()) << "no hint with the pill";
        discard = named(QStringLiteral("Discard recording"));
        sendButton = named(QStringLiteral("Send recording"));
        EXPECT_EQ(onScreen(discard), discardAt);
        EXPECT_EQ(onScreen(sendButton), sendAt);
        if (anchor) {
            EXPECT_LE(after.bottom() + 1, anchor->y() - PopupMetrics::anchorGap) << "over the field";
        }

        dictators->back()->send(DictationEvent::levelOf(0.5f));
        env.settle();
        ASSERT_FALSE(vm().showMicHint());
        EXPECT_EQ(controller->panel()->pillGeometry(), before);

        dictators->back()->setEventsOnStop({DictationEvent::final("make it shorter")});
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        EXPECT_TRUE(QApplication::sendEvent(controller->panel(), &enter));
        env.settle();
        EXPECT_EQ(drain(events),
                  Events{PopupEvent::customSubmitted("make it shorter", PopupInputSource::spoken)});
        EXPECT_FALSE(controller->returnInPanel()) << "a Return with nothing recording";
        controller->dismiss();
        env.settle();
    }
}

TEST_F(PopupControllerTest, EscapeReachingTheWindowWhileRecordingKeepsAWrittenSession)
{
    auto events = present();
    vm().setInput("typed before");
    vm().startLatchedDictation();
    env.settle();
    ASSERT_EQ(controller->occupancy(), PopupOccupancy::recording());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(controller->panel(), &escape);
    env.advance(0.3);
    EXPECT_TRUE(controller->isSessionOpen());
    EXPECT_EQ(drain(events), Events{});
    EXPECT_EQ(vm().dictationPhase(), DictationPhase::idle);
    EXPECT_EQ(vm().input(), "typed before");
    // Not recording: the same Escape closes the session.
    QApplication::sendEvent(controller->panel(), &escape);
    env.settle();
    EXPECT_EQ(drain(events), Events{PopupEvent::dismissed()});
}

TEST_F(PopupControllerTest, EscapeInThePillClosesTheSessionInAnyState)
{
    auto events = present();
    controller->beginStream(std::nullopt);
    env.settle();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(controller->pillPanel(), &escape);
    env.settle();
    EXPECT_EQ(drain(events), Events{PopupEvent::dismissed()});
    EXPECT_FALSE(controller->panel()->isVisible());
    EXPECT_EQ(presence, (std::vector<bool>{true, false}));
}

TEST_F(PopupControllerTest, WhileWritingThePillFollowsTheUser)
{
    auto events = present();
    env.advance(0.3);
    controller->beginStream(std::nullopt);
    env.settle();
    desktop->activate(PopupDesktop::Application{99, 5, "Files", "files", {}});
    env.advance(0.3);
    EXPECT_TRUE(vm().hiddenAway());
    EXPECT_TRUE(controller->panel()->isInputPassThrough());
    // Faded out, then unmapped, but the session's pill still counts as up.
    EXPECT_FALSE(controller->panel()->isVisible());
    EXPECT_EQ(controller->occupancy(), PopupOccupancy::working());
    EXPECT_FALSE(controller->isUpHere());
    desktop->activate(PopupDesktop::Application{4242, 0x400007, "Writer", "writer", {}});
    env.advance(0.3);
    EXPECT_FALSE(vm().hiddenAway());
    EXPECT_FALSE(controller->panel()->isInputPassThrough());
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(controller->panel()->windowOpacity(), 1.0);
    EXPECT_TRUE(controller->isUpHere());
}

TEST_F(PopupControllerTest, YieldingFocusFadesThePillAndFocusesTheTargetWindow)
{
    auto events = present();
    env.advance(0.3);
    // The pill has the focus.
    desktop->focusedOwn = controller->panel()->windowHandle();
    bool done = false;
    [](PopupController *c, bool *flag) -> QCoro::Task<void> {
        co_await c->yieldKeyFocusToTarget();
        *flag = true;
    }(controller.get(), &done);
    env.advance(0.2);
    EXPECT_EQ(controller->panel()->windowOpacity(), 0.0);
    EXPECT_TRUE(controller->isHandingOff());
    EXPECT_EQ(desktop->focusRequests, std::vector<quint32>{0x400007});
    EXPECT_FALSE(done);
    env.advance(0.2);
    EXPECT_TRUE(done);
    EXPECT_FALSE(controller->panel()->isVisible());
    // Following the user is paused meanwhile.
    controller->beginStream(std::nullopt);
    desktop->activate(PopupDesktop::Application{99, 5, "Files", "files", {}});
    env.settle();
    EXPECT_FALSE(vm().hiddenAway());
    // The copy fallback shows the pill again.
    controller->showCopyFallback("text");
    env.advance(0.3);
    EXPECT_FALSE(controller->isHandingOff());
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(controller->panel()->windowOpacity(), 1.0);
}

// The pill goes on the work area of the screens it is given, not the
// display's, and when the desktop says they changed, it is placed again if it
// is on none of them.
TEST_F(PopupControllerTest, ThePillIsPlacedOnTheGivenScreensAndAgainWhenItsScreenGoes)
{
    const ScreenArea left{QRect(0, 0, 1000, 700), QRect(0, 30, 1000, 670)};
    const ScreenArea right{QRect(1000, 0, 900, 600), QRect(1000, 50, 900, 550)};
    givenScreens = QList<ScreenArea>{left, right};
    // No anchor and no window known: the top centre of the pointer's screen.
    auto events = present(PopupMicBehavior::off, std::nullopt);
    const QRect first = controller->panel()->pillGeometry();
    EXPECT_NEAR(first.center().x(), left.workArea.center().x(), 1);
    EXPECT_EQ(first.y(), left.workArea.y() + PopupMetrics::topInset);

    // A change that leaves the pill on a screen does not move it.
    givenScreens = QList<ScreenArea>{ScreenArea{left.frame, QRect(0, 80, 1000, 620)}, right};
    emit desktop->screensChanged();
    env.settle();
    EXPECT_EQ(controller->panel()->pillGeometry(), first);

    // Its screen gone, the pill goes on the one left.
    givenScreens = QList<ScreenArea>{right};
    emit desktop->screensChanged();
    env.settle();
    const QRect moved = controller->panel()->pillGeometry();
    EXPECT_NEAR(moved.center().x(), right.workArea.center().x(), 1);
    EXPECT_EQ(moved.y(), right.workArea.y() + PopupMetrics::topInset);

    // Once the pill is gone, a change reaches nothing.
    controller->dismiss();
    env.settle();
    givenScreens = QList<ScreenArea>{left};
    emit desktop->screensChanged();
    env.settle();
    EXPECT_EQ(controller->panel()->pillGeometry(), moved);
}

TEST_F(PopupControllerTest, OccupancyAndPresence)
{
    EXPECT_EQ(controller->occupancy(), PopupOccupancy::free());
    controller->dismiss(); // never shown: nothing told
    EXPECT_TRUE(presence.empty());
    auto events = present();
    EXPECT_EQ(controller->occupancy(), PopupOccupancy::free());
    controller->beginStream(std::nullopt);
    controller->applyFailed("nope");
    // A failed apply does not count as processing.
    EXPECT_EQ(controller->occupancy(), PopupOccupancy::free());
    controller->dismiss();
    EXPECT_EQ(controller->occupancy(), PopupOccupancy::free());
}

TEST_F(PopupControllerTest, DragResizeAndSnapBack)
{
    auto events = present(PopupMicBehavior::off, QPointF(200, 400));
    const QRect start = controller->panel()->pillGeometry();
    auto *panel = controller->pillPanel();
    const QPoint press = panel->mapToGlobal(QPoint(5, 2));
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(5, 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(QPoint(35, 2)), QPointF(press + QPoint(30, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(35, 2));
    env.settle();
    EXPECT_EQ(controller->placement(), PopupController::Placement::dropped);
    QRect moved = controller->panel()->pillGeometry();
    EXPECT_EQ(moved.topLeft(), start.topLeft() + QPoint(30, 0));

    // A taller pill keeps its top-left corner.
    controller->streamFailed("A long failure sentence that wraps onto more than one line when it is shown in "
                             "the pill, so the pill grows taller");
    env.advance(0.3);
    const QRect grown = controller->panel()->pillGeometry();
    EXPECT_GT(grown.height(), moved.height());
    EXPECT_EQ(grown.topLeft(), moved.topLeft());

    // A double click puts it back by its anchor.
    QTest::mouseDClick(panel, Qt::LeftButton, {}, QPoint(5, 2));
    env.settle();
    EXPECT_EQ(controller->placement(), PopupController::Placement::anchored);
    EXPECT_EQ(controller->panel()->pillGeometry().x(), 200);
}

// Lines that come after the pill showed (the screenshot's chip, the note of
// a request held back) and go again leave the pill's row where it is on the
// screen: above its anchor they go over the row, off the field; over its
// anchor (no room above) or without one, under it. Where the preferred side
// has no room they go on the other; with room on neither, the pill stays on
// the work area. A pill at the work area's right edge keeps its lines on it
// too. Placed again at another anchor, the pill goes by where it is now.
TEST_F(PopupControllerTest, LinesThatComeLaterLeaveTheRowWhereItIs)
{
    const QRect frame(0, 0, 1000, 700);
    const QRect area(0, 30, 1000, 670);
    // Too short for the pill with its chip.
    const QRect strip(0, 600, 1000, 50);
    const int gap = int(PopupMetrics::anchorGap);
    const int h = InputPill::pillHeight;
    Screenshot shot;
    shot.jpegData = QByteArray::fromHex("ffd8ffd9");
    shot.sourceAppName = QStringLiteral("Writer");

    enum class Lines { above, below, onTheWorkArea };
    const struct
    {
        const char *name;
        QRect workArea;
        std::optional<QPointF> anchor;
        std::optional<QPointF> shownFirstAt; // a pill up already, placed again at `anchor`
        Lines lines;
    } cases[] = {
        {"above its anchor", area, QPointF(200, 400), std::nullopt, Lines::above},
        {"above its anchor at the work area's right edge", area, QPointF(995, 400), std::nullopt, Lines::above},
        {"at the work area's bottom, the anchor below it", area, QPointF(200, 750), std::nullopt, Lines::above},
        {"no room above: over its anchor", area, QPointF(200, 50), std::nullopt, Lines::below},
        {"room above for the row only", area, QPointF(200, area.top() + gap + h + 4), std::nullopt, Lines::below},
        {"at the work area's top, the row above its anchor", area, QPointF(200, area.top() + gap + h), std::nullopt,
         Lines::below},
        {"no room either side, the anchor on the work area", strip, QPointF(200, 640), std::nullopt, Lines::onTheWorkArea},
        {"no room either side, the anchor below the work area", strip, QPointF(200, 690), std::nullopt,
         Lines::onTheWorkArea},
        {"without an anchor", area, std::nullopt, std::nullopt, Lines::below},
        {"placed again above, from over an anchor", area, QPointF(200, 400), QPointF(300, 50), Lines::above},
        {"placed again over an anchor, from above", area, QPointF(200, 50), QPointF(300, 400), Lines::below},
    };
    const struct
    {
        const char *name;
        std::function<void(bool)> show;
        std::function<QWidget *()> line;
    } kinds[] = {
        {"the screenshot's chip",
         [&](bool on) { controller->attachScreenshot(on ? std::optional(shot) : std::nullopt, std::nullopt); },
         [&]() -> QWidget * { return controller->pillPanel()->inputPill()->screenshotChip(); }},
        {"the note of a request held back",
         [&](bool on) {
             vm().setInput(on ? QStringLiteral("Tr0ub4dor&3") : QString());
             vm().setHoldNote(on ? std::optional(PopupController::passwordNote()) : std::nullopt);
         },
         [&]() -> QWidget * {
             for (QLabel *label : controller->pillPanel()->findChildren<QLabel *>())
                 if (label->isVisible() && label->text() == PopupController::passwordNote())
                     return label->parentWidget();
             return nullptr;
         }},
    };
    for (const auto &kind : kinds) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            givenScreens = QList<ScreenArea>{ScreenArea{frame, c.workArea}};
            std::optional<AsyncStream<PopupEvent>> first;
            if (c.shownFirstAt)
                first = present(PopupMicBehavior::off, c.shownFirstAt);
            auto events = present(PopupMicBehavior::off, c.anchor);
            const QRect placed = controller->panel()->pillGeometry();
            ASSERT_EQ(placed.height(), h);
            const QRect row = rowOnScreen();
            const QRect button = onScreen(named(QStringLiteral("Speak instead")));

            kind.show(true);
            env.settle();
            const QRect grown = controller->panel()->pillGeometry();
            ASSERT_GT(grown.height(), placed.height()) << "no line with the pill";
            ASSERT_TRUE(kind.line());
            const QRect chip = onScreen(kind.line());
            const QRect speak = onScreen(named(QStringLiteral("Speak instead")));
            switch (c.lines) {
            case Lines::above:
                EXPECT_EQ(rowOnScreen(), row);
                EXPECT_EQ(speak, button) << "the button moved under the pointer";
                EXPECT_LT(chip.bottom(), row.top());
                EXPECT_LE(grown.bottom() + 1, c.anchor->y() - gap) << "over the field";
                EXPECT_TRUE(c.workArea.contains(grown));
                break;
            case Lines::below:
                EXPECT_EQ(rowOnScreen(), row);
                EXPECT_EQ(speak, button) << "the button moved under the pointer";
                EXPECT_GT(chip.top(), row.bottom());
                EXPECT_TRUE(c.workArea.contains(grown));
                break;
            case Lines::onTheWorkArea:
                EXPECT_EQ(grown.top(), c.workArea.top());
                break;
            }

            // The line gone, the pill is back where it was placed.
            kind.show(false);
            env.settle();
            EXPECT_EQ(controller->panel()->pillGeometry(), placed);
            controller->dismiss();
            env.settle();
        }
    }
}

// A pill opened by a line of text (the caret's, the selection's) never
// covers that line: above it when the pill with its lines fits there, else
// under it, on the work area either way; whether the screenshot's chip
// comes with the pill or after it.
TEST_F(PopupControllerTest, APillNeverCoversTheLineItWasOpenedBy)
{
    const QRect frame(0, 0, 1000, 700);
    const QRect area(0, 30, 1000, 670);
    const int gap = int(PopupMetrics::anchorGap);
    const int h = InputPill::pillHeight;
    const int lineHeight = 17;
    Screenshot shot;
    shot.jpegData = QByteArray::fromHex("ffd8ffd9");
    shot.sourceAppName = QStringLiteral("Writer");
    const struct
    {
        const char *name;
        int lineTop;
        bool above;
    } cases[] = {
        {"room above", 400, true},
        {"the line at the work area's top", area.top() + 2, false},
        {"the line above the work area", area.top() - 10, false},
        {"room above for the row only", area.top() + gap + h + 4, false},
    };
    for (const bool chipLater : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (chipLater ? ", the chip later" : ", the chip at once"));
            givenScreens = QList<ScreenArea>{ScreenArea{frame, area}};
            const QRect line(200, c.lineTop, 300, lineHeight);
            auto events = controller->present(QStringLiteral("Hello"), PopupMode::reply,
                                              chipLater ? std::nullopt : std::optional(shot), std::nullopt,
                                              ScreenAnchor(QPointF(line.topLeft()), lineHeight), PopupMicBehavior::off);
            env.settle();
            fadedIn();
            if (chipLater) {
                EXPECT_FALSE(controller->panel()->pillGeometry().intersects(line)) << "without its chip";
                controller->attachScreenshot(shot, std::nullopt);
                env.settle();
            }
            const QRect pill = controller->panel()->pillGeometry();
            ASSERT_TRUE(controller->pillPanel()->inputPill()->screenshotChip()->isVisible());
            EXPECT_GT(pill.height(), h) << "no chip with the pill";
            EXPECT_FALSE(pill.intersects(line)) << "the pill covers the line";
            EXPECT_TRUE(area.contains(pill));
            EXPECT_EQ(pill.left(), line.left());
            if (c.above)
                EXPECT_EQ(pill.bottom() + 1, line.top() - gap);
            else
                EXPECT_EQ(pill.top(), line.bottom() + 1 + gap);
            controller->dismiss();
            env.settle();
        }
    }
}

// The pill with its chip by a selected line at the top of the screen, in
// both appearances, over a page with that line selected, saved for people
// to look at (popup-gallery/popup-by-top-line-*.png in the build tree).
TEST_F(PopupControllerTest, ThePillByASelectedLineAtTheTopOfTheScreenInBothAppearances)
{
    const QRect frame(0, 0, 640, 200);
    givenScreens = QList<ScreenArea>{ScreenArea{frame, frame}};
    const QRect line(40, 6, 330, 17);
    Screenshot shot;
    shot.jpegData = QByteArray::fromHex("ffd8ffd9");
    shot.sourceAppName = QStringLiteral("Writer");
    const QString dir = QStringLiteral(SOLVANE_POPUP_GALLERY_DIR);
    QDir().mkpath(dir);
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const bool dark = appearance == Appearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        auto events = controller->present(QString(), PopupMode::reply, shot, std::nullopt,
                                          ScreenAnchor(QPointF(line.topLeft()), line.height()), PopupMicBehavior::off);
        env.settle();
        env.advance(1.0); // the fade and the reveal have run their course
        env.settle();
        const QRect pill = controller->panel()->pillGeometry();
        EXPECT_FALSE(pill.intersects(line));

        QImage image(frame.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(dark ? QColor(0x1E, 0x1F, 0x24) : QColor(0xFB, 0xFB, 0xFC));
        {
            QPainter p(&image);
            p.fillRect(line, dark ? QColor(0x2F, 0x5A, 0x9E) : QColor(0xB4, 0xD5, 0xFE));
            p.setPen(dark ? QColor(0xE6, 0xE6, 0xEA) : QColor(0x20, 0x20, 0x24));
            p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Selected words on the first line"));
            for (int y = line.bottom() + 18; y < frame.height(); y += 18)
                p.drawText(line.left(), y, QStringLiteral("the quick brown fox jumps over the lazy dog"));
            const QPixmap window = controller->panel()->grab();
            p.drawPixmap(controller->panel()->geometry().topLeft(), window);
        }
        const QString file = dir + QStringLiteral("/popup-by-top-line-%1.png").arg(dark ? "dark" : "light");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        controller->dismiss();
        env.settle();
    }
}

TEST_F(PopupControllerTest, WithoutAnAnchorThePillGoesToTheTopCentre)
{
    auto events = present(PopupMicBehavior::off, std::nullopt);
    QScreen *screen = QGuiApplication::screenAt(QPoint(300, 300));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    const QRect pill = controller->panel()->pillGeometry();
    EXPECT_EQ(controller->placement(), PopupController::Placement::topCenter);
    EXPECT_NEAR(pill.center().x(), area.center().x(), 1);
    EXPECT_EQ(pill.y(), area.y() + PopupMetrics::topInset);
    EXPECT_EQ(pointerAsked, 1) << "no window known: the pointer's screen";
    controller->dismiss();

    // The window the user works in decides the screen, not the pointer.
    PopupDesktop::Application editor{41, 7001, QStringLiteral("Editor"), QStringLiteral("org.example.editor"),
                                     QRect(area.x() + 40, area.y() + 60, 500, 300)};
    desktop->activate(editor);
    pointerAsked = 0;
    events = present(PopupMicBehavior::off, std::nullopt);
    EXPECT_EQ(pointerAsked, 0);
    EXPECT_EQ(QGuiApplication::screenAt(controller->panel()->pillGeometry().center()),
              QGuiApplication::screenAt(editor.frame.center()));
    EXPECT_NEAR(controller->panel()->pillGeometry().center().x(), area.center().x(), 1);
}

} // namespace

namespace {

// The pill with the keyboard hold a tap took: the keys typed since the tap
// go to the pill once it has the focus, or are dropped (and the pill says
// so) when the focus does not come. (Windows shown here get the focus at
// once; another window takes it back to keep the pill waiting.)
class PopupKeyboardHoldTest : public PopupControllerTest
{
protected:
    void SetUp() override
    {
        PopupController::Dependencies d;
        d.cursorPosition = [] { return QPoint(640, 400); };
        d.screens = [] { return test::liveScreenAreas(); };
        d.services = env.services();
        d.desktop = desktop;
        d.clipboard = clipboard;
        d.keyboardHold = hold;
        controller = std::make_unique<PopupController>(std::move(d));
    }

    QWindow *pillWindow() { return controller->panel()->windowHandle(); }

    // The window manager gives the pill the focus.
    void focusArrives()
    {
        pillWindow()->requestActivate();
        env.settle();
        ASSERT_EQ(QGuiApplication::focusWindow(), pillWindow());
    }

    // The user's application has the focus; the pill is up without it.
    void focusElsewhere()
    {
        elsewhere.resize(50, 50);
        elsewhere.show();
        elsewhere.requestActivate();
        env.settle();
        ASSERT_EQ(QGuiApplication::focusWindow(), &elsewhere);
    }

    std::shared_ptr<FakeKeyboardHold> hold = std::make_shared<FakeKeyboardHold>();
    QWindow elsewhere;
};

TEST_F(PopupKeyboardHoldTest, TheHeldKeysGoToThePillOnceItHasTheFocus)
{
    hold->take();
    auto events = present();
    EXPECT_GE(desktop->ownFocusRequests, 1);
    EXPECT_EQ(QGuiApplication::focusWindow(), pillWindow());
    EXPECT_EQ(hold->log, QStringList({"take", "handOver"}));
    EXPECT_EQ(hold->lastHandOverWindow, pillWindow());

    // A tap while the pill is up without the keyboard: handed over when it comes.
    focusElsewhere();
    hold->log.clear();
    hold->take();
    const int requests = desktop->ownFocusRequests;
    controller->takeKeyboard();
    EXPECT_GT(desktop->ownFocusRequests, requests);
    env.advance(0.5);
    EXPECT_EQ(hold->log, QStringList({"take"})) << "nothing before the focus comes";
    focusArrives();
    EXPECT_EQ(hold->log, QStringList({"take", "handOver"}));
    env.advance(3.0);
    EXPECT_EQ(hold->log, QStringList({"take", "handOver"}));
    EXPECT_FALSE(vm().keyboardNote());

    // Already focused: handed over at once.
    hold->log.clear();
    hold->take();
    controller->takeKeyboard();
    EXPECT_EQ(hold->log, QStringList({"take", "handOver"}));
}

// The keys typed since the tap come into the pill when it takes the
// keyboard, with their Return dropped: a Return typed on with them, even
// once they came in, sends nothing; one after a pause does.
TEST_F(PopupKeyboardHoldTest, AReturnTypedWithTheKeysTypedAheadSendsNothing)
{
    const auto pause = quint32(PopupController::runPause.count());
    hold->take();
    desktop->typed({4800, 4850, 4900});
    desktop->serverTime = 5000;
    auto events = present();
    ASSERT_EQ(controller->shownSince(), std::optional<quint32>(5000));
    ASSERT_EQ(hold->log, QStringList({"take", "handOver"}));
    // Pressed on with them, even once they came in; each is typing too.
    for (const quint32 pressed : {4950u, 5100u, 5500u})
        EXPECT_FALSE(desktop->returnReaches(pressed)) << "pressed at " << pressed << ", the keys typed ahead up to 4900";
    EXPECT_TRUE(desktop->returnReaches(5500 + pause));
}

TEST_F(PopupKeyboardHoldTest, WithoutTheFocusTheHeldKeysAreLetGoAndThePillSaysSo)
{
    auto events = present();
    focusElsewhere();
    hold->take();
    controller->takeKeyboard();
    env.advance(toSeconds(PopupController::keyboardLimit) - 0.1);
    EXPECT_TRUE(hold->isHolding());
    env.advance(0.2);
    EXPECT_EQ(hold->log, QStringList({"take", "release"}));
    EXPECT_EQ(vm().keyboardNote(), PopupController::keyboardNote());
    EXPECT_TRUE(pillSays(PopupController::keyboardNote()));
    // A click on the pill gives it the focus: the note goes.
    focusArrives();
    EXPECT_FALSE(vm().keyboardNote());
    env.advance(0.5); // the old view fades out
    EXPECT_FALSE(pillSays(PopupController::keyboardNote()));
}

TEST_F(PopupKeyboardHoldTest, ARefusedHoldFallsBackToAskingForTheFocus)
{
    hold->refuse = true;
    hold->take();
    ASSERT_TRUE(hold->failed());
    auto events = present();
    EXPECT_GE(desktop->ownFocusRequests, 1);
    EXPECT_EQ(hold->log, QStringList({"take"}));
    EXPECT_FALSE(vm().keyboardNote());

    // Refused, and the focus does not come either: the pill says so.
    focusElsewhere();
    hold->take();
    controller->takeKeyboard();
    env.advance(toSeconds(PopupController::keyboardLimit) + 0.1);
    EXPECT_EQ(vm().keyboardNote(), PopupController::keyboardNote());
    EXPECT_EQ(hold->log, QStringList({"take", "take"}));
}

TEST_F(PopupKeyboardHoldTest, APillClosedOrDeclinedBeforeTheFocusLetsGo)
{
    auto events = present();
    focusElsewhere();
    hold->take();
    controller->takeKeyboard();
    controller->escapeInPanel();
    EXPECT_EQ(hold->log, QStringList({"take", "release"}));

    // A tap whose request opens no pill.
    hold->log.clear();
    hold->take();
    controller->releaseKeyboard();
    EXPECT_EQ(hold->log, QStringList({"take", "release"}));
}

// A pill that only says how the last request ended (the reply left on the
// clipboard, the keyboard back in the editor) is put away by the next tap:
// the keys held since that tap are the new pill's, not the old one's, even
// once the old pill's text field has been built anew while it is hidden.
TEST_F(PopupKeyboardHoldTest, ATapThatReplacesAPillShowingAnOutcomeKeepsItsKeysForTheNewPill)
{
    auto events = present();
    controller->showCopyFallback("Reply");
    focusElsewhere();
    ASSERT_TRUE(controller->showsOutcome());
    hold->log.clear();
    hold->take();
    controller->dismiss();
    env.settle();
    EXPECT_EQ(hold->log, QStringList({"take"}));
    EXPECT_TRUE(hold->isHolding());

    events = present();
    env.settle();
    EXPECT_EQ(hold->log, QStringList({"take", "handOver"}));
    EXPECT_EQ(hold->lastHandOverWindow, pillWindow());
}

} // namespace

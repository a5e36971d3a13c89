/*
 * Tests that InputPill shows the right row and capsule for each view model state, and that it
 * handles dictation, submitting, chips, held notes, buttons, rendering in both appearances and
 * rebuilding the text pill mid-typing. The fixture builds a PopupViewModel on the fake
 * environment's clock and presents "Hello" in rewrite mode. It then builds an InputPill over that
 * model, with callbacks that record submitted texts, upgrade clicks and opened links. Each test
 * changes the model, advances virtual time with settle() or env.advance(), then inspects the
 * pill's row() and the widgets under current(). Dictators made by the fake factory collect in a
 * shared vector, newest last.
 */
#include "Popup/InputPill.h"

#include "AudioInput/FakeDictator.h"
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/ShapeButton.h"
#include "Popup/FloatingPanel.h"
#include "Popup/LimitPill.h"
#include "Popup/MessageCapsule.h"
#include "Popup/PillPanel.h"
#include "Popup/PopupController.h"
#include "Popup/PopupViewModel.h"
#include "Popup/PulsingDots.h"
#include "Popup/StatusCapsule.h"
#include "Popup/WaveformView.h"
#include "PopupTestSupport.h"
#include "RenderCheck.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::FakePillEnvironment;

namespace {

class InputPillTest : public ::testing::Test
{
protected:
    // The pill keeps a reference to *vm, so the model is built first. Because pill is declared
    // after vm, the pill is also destroyed before the model it refers to.
    void SetUp() override
    {
        vm = std::make_unique<PopupViewModel>(env.clock);
        // Each call appends a new FakeDictator to the shared dictators vector, which is how
        // record() and the tests reach the one just started through back().
        vm->dictatorFactory = [this] { return FakeDictator::factory(dictators)(false); };
        vm->present(QStringLiteral("Hello"), PopupMode::rewrite);
        pill = std::make_unique<InputPill>(
            *vm, env.services(), [this](const QString &text, bool) { submitted << text; }, [this] { ++upgrades; });
        // Links go to this list instead of being opened, so a test can check which URL a click
        // asked for.
        pill->openURL = [this](const QUrl &url) { opened << url; };
    }

    // Half a second of virtual time lets work scheduled on the fake clock run before the test
    // looks at the pill.
    void settle() { env.advance(0.5); }

    // Dictation running, as the pill's "Speak instead" starts it.
    FakeDictator &record()
    {
        vm->toggleDictation();
        // Settling lets the dictation start and its dictator be created. back() then needs at
        // least one dictator in the vector.
        env.settle();
        return *dictators->back();
    }

    // The texts of every label and capsule under the current view, in order.
    QStringList texts() const
    {
        QStringList out;
        // No visibility check is made, so hidden labels count too. A test that finds a text absent
        // therefore shows that no label holds it at all. Buttons with empty text are skipped.
        for (QObject *child : pill->current()->findChildren<QObject *>()) {
            if (auto *label = qobject_cast<QLabel *>(child))
                out << label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(child); button && !button->text().isEmpty())
                out << button->text();
        }
        return out;
    }

    FakePillEnvironment env;
    // Shared ownership lets the factory lambdas and the fixture see the same vector. The
    // FakeDictator reference returned by record() stays valid while its shared_ptr is kept there.
    std::shared_ptr<std::vector<std::shared_ptr<FakeDictator>>> dictators =
        std::make_shared<std::vector<std::shared_ptr<FakeDictator>>>();
    std::unique_ptr<PopupViewModel> vm;
    std::unique_ptr<InputPill> pill;
    QStringList submitted;
    QList<QUrl> opened;
    int upgrades = 0;
};

TEST_F(InputPillTest, WhatShowsForEachState)
{
    using Row = InputPill::Row;
    EXPECT_EQ(pill->row(), Row::textPill);
    ASSERT_TRUE(pill->textField());
    EXPECT_EQ(pill->textField()->placeholderText(), "or ask solvane...");

    struct Case
    {
        const char *name;
        std::function<void(PopupViewModel &)> set;
        Row row;
        QString text; // the capsule's text, when it is one
    };
    // Each case starts from a fresh present(), so "ready" calls streamFinished without any
    // beginStream and must still show the Writing row.
    const Case cases[] = {
        {"working", [](PopupViewModel &m) { m.beginStream(std::nullopt); }, Row::writing, "Writing"},
        {"ready shows Writing too", [](PopupViewModel &m) { m.streamFinished(); }, Row::writing, "Writing"},
        {"error", [](PopupViewModel &m) { m.streamFailed("Network error. Check your connection."); }, Row::error,
         "Network error. Check your connection."},
        {"limit", [](PopupViewModel &m) { m.streamHitLimit("You've reached your weekly limit"); }, Row::limit,
         "You've reached your weekly limit"},
        {"guidance", [](PopupViewModel &m) { m.setPhase(PopupPhase::guidance("Click into a text field", "mic.slash")); },
         Row::guidance, "Click into a text field"},
        {"copied never shows the text",
         [](PopupViewModel &m) { m.setPhase(PopupPhase::readyToCopy("secret reply")); }, Row::readyToCopy,
         "Copied — paste with Ctrl+V"},
        {"apply error outranks working",
         [](PopupViewModel &m) {
             // The stream starts first and the apply failure comes second. The expected applyError
             // row shows that the failure takes priority over the working phase, and is not just
             // the last phase set.
             m.beginStream(std::nullopt);
             m.applyFailed("Left your original — the rewrite dropped a secret.");
         },
         Row::applyError, "Left your original — the rewrite dropped a secret."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Presenting again before every case keeps one case's state from carrying into the next.
        vm->present(QStringLiteral("Hello"), PopupMode::rewrite);
        c.set(*vm);
        settle();
        EXPECT_EQ(pill->row(), c.row);
        EXPECT_FALSE(pill->textField());
        // The capsule types are tried in turn. A view that is none of the three fails the case
        // instead of passing silently.
        if (auto *status = qobject_cast<StatusCapsule *>(pill->current()))
            EXPECT_EQ(status->text(), c.text);
        else if (auto *message = qobject_cast<MessageCapsule *>(pill->current()))
            EXPECT_EQ(message->text(), c.text);
        else if (auto *limit = qobject_cast<LimitPill *>(pill->current()))
            EXPECT_EQ(limit->message(), c.text);
        else
            ADD_FAILURE() << "no capsule";
    }
    // The guidance shows its own symbol in the neutral tint.
    vm->present(QStringLiteral("Hello"), PopupMode::rewrite);
    vm->setPhase(PopupPhase::guidance("Click", "cursorarrow"));
    settle();
    EXPECT_EQ(qobject_cast<MessageCapsule *>(pill->current())->icon(), "cursorarrow");
}

TEST_F(InputPillTest, DictationRows)
{
    // A stream begins while dictation is recording, so the later Transcribing row shows the stop
    // outranking the working phase.
    FakeDictator &dictator = record();
    EXPECT_EQ(pill->row(), InputPill::Row::recording);
    EXPECT_TRUE(pill->current()->findChild<WaveformView *>());
    // Stopping shows "Transcribing" whatever the phase, unless an apply error is set.
    vm->beginStream(std::nullopt);
    // An empty list of stop events means stopping delivers nothing more, so the row stays on
    // transcribing through the checks that follow.
    dictator.setEventsOnStop({});
    vm->endPushToTalk();
    settle();
    EXPECT_EQ(pill->row(), InputPill::Row::transcribing);
    // Hiding away leaves the Transcribing text in place but pauses the capsule's dots.
    vm->setHiddenAway(true);
    settle();
    auto *status = qobject_cast<StatusCapsule *>(pill->current());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), "Transcribing");
    EXPECT_TRUE(status->dots()->isPaused());
    vm->applyFailed("nope");
    settle();
    EXPECT_EQ(pill->row(), InputPill::Row::applyError);
}

TEST_F(InputPillTest, TheRecordingPillShowsTheWordsAsTheyAreRecognised)
{
    // Text typed before recording must not leak into the transcript label checked below.
    vm->setInput(QStringLiteral("Typed first"));
    FakeDictator &dictator = record();
    ASSERT_EQ(pill->row(), InputPill::Row::recording);
    auto *waveform = pill->waveform();
    ASSERT_TRUE(waveform);
    // The width is taken with no words shown, as the baseline the narrower waveform is compared
    // against.
    const int fullWave = waveform->width();
    EXPECT_FALSE(pill->transcriptLabel() && pill->transcriptLabel()->isVisibleTo(pill->current()))
        << "no words yet, and not the typed ones";

    dictator.send(DictationEvent::partial(QStringLiteral("please write")));
    env.settle();
    ASSERT_EQ(pill->row(), InputPill::Row::recording) << "the words show in the recording pill itself";
    QLabel *words = pill->transcriptLabel();
    ASSERT_TRUE(words);
    EXPECT_TRUE(words->isVisibleTo(pill->current()));
    EXPECT_EQ(words->text(), "please write");
    EXPECT_EQ(words->textFormat(), Qt::PlainText);
    EXPECT_LT(pill->waveform()->width(), fullWave) << "the waveform makes room";
    EXPECT_GT(pill->waveform()->width(), 0);
    // The label and the shrunken waveform share the pill without overlapping.
    EXPECT_FALSE(words->geometry().intersects(pill->waveform()->geometry()));

    // A long transcript keeps its newest words in view.
    dictator.send(DictationEvent::partial(QStringLiteral("please write a short note to the team about the meeting")));
    env.settle();
    // The label ends with the newest word, fits its own width, and stays inside the pill, so it
    // shows the tail of a long transcript.
    EXPECT_TRUE(words->text().endsWith("meeting")) << words->text().toStdString();
    EXPECT_LE(words->fontMetrics().horizontalAdvance(words->text()), words->width());
    EXPECT_TRUE(QRect(QPoint(), pill->current()->size()).contains(words->geometry()));
}

TEST_F(InputPillTest, ReturnSubmitsTheTrimmedRequestAndLeavesTheInput)
{
    // Input that is only whitespace trims to nothing, and nothing is submitted.
    vm->setInput(QStringLiteral(" \n\t "));
    pill->submit();
    EXPECT_TRUE(submitted.isEmpty());

    vm->setInput(QStringLiteral("   make it formal\n"));
    settle();
    QTest::keyClick(pill->textField(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{"make it formal"});
    // Submitting sends a trimmed copy and leaves the view model's input as typed, leading spaces
    // and newline included.
    EXPECT_EQ(vm->input(), "   make it formal\n");

    // Typing writes the input on every keystroke.
    pill->textField()->clear();
    QTest::keyClicks(pill->textField(), QStringLiteral("hi"));
    EXPECT_EQ(vm->input(), "hi");
}

TEST_F(InputPillTest, ASubmitThatChangesTheViewLeavesTheFieldAliveUntilItsKeyPressIsDone)
{
    // As the controller does: submitting starts the "Writing" row at once.
    pill = std::make_unique<InputPill>(
        *vm, env.services(), [this](const QString &, bool) { vm->setPhase(PopupPhase::working()); }, [] {});
    pill->show();
    settle();
    vm->setInput(QStringLiteral("go"));
    // A QPointer becomes null when its widget is deleted, so it shows when the old field goes
    // away.
    QPointer<QLineEdit> field = pill->textField();
    ASSERT_TRUE(field);
    QTest::keyClick(field, Qt::Key_Return);
    // The field survives its own Return press even though the submit switched the phase, so the
    // old view is not deleted inside the event handler.
    EXPECT_TRUE(field) << "the text field was deleted inside its own key press";
    settle();
    // Flushing deferred deletions removes the replaced view. The field pointer going null shows it
    // was scheduled with deleteLater rather than kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pill->row(), InputPill::Row::writing);
    EXPECT_FALSE(field);
}

TEST_F(InputPillTest, ChipsUnderTheTextAndRecordingPills)
{
    vm->setScreenshotError(ScreenCaptureErrorMessage{
        QStringLiteral("Screenshots are turned off for this app. This message goes on long enough to need more "
                       "than two lines under the pill, so it is cut at two."),
        QUrl(QStringLiteral("settings://privacy"))});
    vm->setInput(QStringLiteral("typed"));
    // The microphone failure ends dictation and returns to the text pill, which shows the
    // dictation chip next to the screenshot notice.
    FakeDictator &failing = record();
    failing.end(DictationEvent::failed(DictationError::micDenied()));
    settle();
    ASSERT_EQ(pill->row(), InputPill::Row::textPill);
    // Screenshot chip first, then the dictation chip; only the first has a link.
    const QStringList shown = texts();
    // The three texts are the notice, its link button and the dictation message, in that tree
    // order.
    ASSERT_EQ(shown.size(), 3) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown[0].startsWith("Screenshots are turned off"));
    EXPECT_EQ(shown[1], "Settings →");
    EXPECT_EQ(shown[2], "No microphone found. Connect one and try again.");
    // With plain text format, markup-like characters in a message show literally.
    for (QLabel *label : pill->current()->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Two lines at most for the screenshot notice.
    auto *notice = pill->current()->findChildren<QLabel *>().first();
    // first() relies on the notice being the first label under the view. Its height is capped at
    // two line spacings.
    EXPECT_LE(notice->maximumHeight(), 2 * QFontMetrics(notice->font()).lineSpacing());

    QAbstractButton *link = nullptr;
    for (auto *button : pill->current()->findChildren<QAbstractButton *>())
        if (button->text() == "Settings →")
            link = button;
    ASSERT_TRUE(link);
    // The click goes to the fixture's openURL and changes neither row nor input.
    link->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("settings://privacy")});
    // Opening it leaves the session as it is.
    EXPECT_EQ(pill->row(), InputPill::Row::textPill);
    EXPECT_EQ(vm->input(), "typed");

    // The recording pill: the microphone hint (no link) before the
    // screenshot chip, and never the dictation chip.
    record();
    // Three and a half seconds of virtual time pass before the microphone hint is asserted.
    env.advance(3.5);
    ASSERT_EQ(pill->row(), InputPill::Row::recording);
    ASSERT_TRUE(vm->showMicHint());
    const QStringList recording = texts();
    ASSERT_EQ(recording.size(), 3) << recording.join(" | ").toStdString();
    // In the recording pill the hint comes before the screenshot chip, and the dictation chip is
    // absent.
    EXPECT_EQ(recording[0], "We can't hear you — check your mic.");
    EXPECT_TRUE(recording[1].startsWith("Screenshots are turned off"));
    EXPECT_EQ(recording[2], "Settings →");
}

// The note of a request a Return did not send shows under the text pill
// while the field holds a request: keys typed ahead may reach the field
// after the note was set, and an emptied field says nothing.
TEST_F(InputPillTest, TheNoteOfAHeldRequestShowsWhileTheFieldHoldsOne)
{
    const QString note = QStringLiteral("Typed before this showed — Return sends it, Escape drops it");
    vm->setHoldNote(note);
    settle();
    // The note is set while the field is empty, so no label holds it yet.
    EXPECT_FALSE(texts().contains(note)) << "shown over an empty field";
    vm->setInput(QStringLiteral("make it formal"));
    settle();
    EXPECT_TRUE(texts().contains(note));
    // A field of only spaces counts as empty for the note, the same way it does for submitting.
    vm->setInput(QStringLiteral("  "));
    settle();
    EXPECT_FALSE(texts().contains(note));
}

TEST_F(InputPillTest, ButtonsCallTheViewModel)
{
    // The search runs under the current view on every call, so it finds the new row's buttons
    // after a change. It returns nullptr when no button has that accessible name.
    auto button = [this](const char *name) -> QAbstractButton * {
        for (auto *b : pill->current()->findChildren<QAbstractButton *>())
            if (b->accessibleName() == name)
                return b;
        return nullptr;
    };
    ASSERT_TRUE(button("Speak instead"));
    // NoFocus keeps clicking the button from taking focus away from the text field.
    EXPECT_EQ(button("Speak instead")->focusPolicy(), Qt::NoFocus);
    vm->setInput("before");
    button("Speak instead")->click();
    env.settle();
    ASSERT_EQ(pill->row(), InputPill::Row::recording);
    ASSERT_TRUE(button("Discard recording"));
    button("Discard recording")->click();
    settle();
    EXPECT_EQ(pill->row(), InputPill::Row::textPill);
    // Discarding the recording restores the input typed before dictation began.
    EXPECT_EQ(vm->input(), "before");

    // "Send" while the dictation still starts stops it once recording begins.
    vm->dictatorFactory = [this] {
        return FakeDictator::factory(dictators, [](FakeDictator &d) { d.holdStart(); })(false);
    };
    button("Speak instead")->click();
    env.settle();
    ASSERT_EQ(vm->dictationPhase(), DictationPhase::starting);
    button("Send recording")->click();
    dictators->back()->releaseStart();
    settle();
    // Once the start is released, the earlier Send must still have stopped the dictator.
    EXPECT_GE(dictators->back()->stopCalls(), 1);

    // The limit pill's upgrade button.
    vm->present("x", PopupMode::reply);
    vm->streamHitLimit("You've reached your weekly limit");
    settle();
    auto *limit = qobject_cast<LimitPill *>(pill->current());
    ASSERT_TRUE(limit);
    static_cast<QAbstractButton *>(limit->upgradeButton())->click();
    EXPECT_EQ(upgrades, 1);
}

// The pill's states rendered as the user sees them, in both appearances,
// under popup-gallery/ in the build tree.
TEST_F(InputPillTest, Gallery)
{
    // The macro supplies the output folder, and mkpath creates it if missing.
    const QString dir = QStringLiteral(SOLVANE_POPUP_GALLERY_DIR);
    QDir().mkpath(dir);
    struct State
    {
        const char *name;
        std::function<void(PopupViewModel &)> set;
    };
    const State states[] = {
        {"text", [](PopupViewModel &) {}},
        {"text-typed", [](PopupViewModel &m) { m.setInput("make it more formal"); }},
        {"text-held-typed-ahead",
         [](PopupViewModel &m) {
             m.setInput("make it more formal");
             // The notes come from PopupController, so the gallery shows the texts the controller
             // sets.
             m.setHoldNote(PopupController::typedAheadNote());
         }},
        {"text-held-password",
         [](PopupViewModel &m) {
             m.setInput("Tr0ub4dor&3");
             m.setHoldNote(PopupController::passwordNote());
         }},
        {"text-held-not-sent",
         [](PopupViewModel &m) {
             m.setInput("make it more formal");
             m.setHoldNote(PopupController::notSentNote());
         }},
        {"text-chips",
         [](PopupViewModel &m) {
             m.setScreenshotError(ScreenCaptureErrorMessage{"Screenshots are turned off for this app.",
                                                            QUrl("settings://privacy")});
         }},
        {"writing", [](PopupViewModel &m) { m.beginStream(std::nullopt); }},
        {"error", [](PopupViewModel &m) { m.streamFailed("Nothing came back — try again"); }},
        {"limit", [](PopupViewModel &m) { m.streamHitLimit("You've reached your weekly limit"); }},
        {"copied", [](PopupViewModel &m) { m.setPhase(PopupPhase::readyToCopy("x")); }},
        {"guidance",
         [](PopupViewModel &m) { m.setPhase(PopupPhase::guidance("Click into a text field, then hold to talk.", "cursorarrow")); }},
        {"recording", [](PopupViewModel &m) { m.toggleDictation(); }},
        {"recording-words",
         [this](PopupViewModel &m) {
             m.toggleDictation();
             env.settle();
             dictators->back()->send(DictationEvent::partial("please write a short note to the team"));
         }},
    };
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QString suffix = appearance == Appearance::Dark ? "dark" : "light";
        QList<QImage> shots;
        for (const State &s : states) {
            // Every state gets its own model, palette and panel, so no state inherits another's
            // rows or timers.
            PopupViewModel model(env.clock);
            model.dictatorFactory = [this] { return FakeDictator::factory(dictators)(false); };
            model.present("Hello", PopupMode::rewrite);
            const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
            FloatingPanel panel(env.services(), FloatingPanel::Focus::onRequest);
            auto *root = new PillPanel(model, env.services(), {});
            panel.hostPill(root, {});
            // The state is set after hosting, so the pill reacts to it as it would live.
            s.set(model);
            env.advance(1.0);
            // The size is refreshed and the pill is placed at the origin before grabbing, so the
            // shot covers the whole pill.
            panel.refreshPillSize();
            panel.setPillGeometry(QRect(QPoint(0, 0), panel.pillSize()));
            // Shadows and blur depend on the reported surfaces, so the test waits for them and
            // lets another half second run.
            test::waitUntil([&] { return !panel.surfaces().isEmpty(); }, 1000);
            env.advance(0.5);
            const QPixmap window = panel.grab();
            QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
            // The grab keeps transparent pixels around the pill, so it is drawn over an opaque
            // backdrop matching the appearance.
            image.fill(appearance == Appearance::Dark ? QColor(0x1E, 0x1F, 0x24) : QColor(0xE9, 0xEA, 0xEE));
            QPainter(&image).drawPixmap(0, 0, window);
            // Copying the pixel ratio keeps the saved image at the grab's logical size.
            image.setDevicePixelRatio(window.devicePixelRatio());
            const QString file = dir + QStringLiteral("/input-pill-%1-%2.png").arg(s.name, suffix);
            const QStringList faults = test::renderFaults(panel, image);
            EXPECT_TRUE(faults.isEmpty()) << file.toStdString() << ":\n" << faults.join('\n').toStdString();
            // The lines with the pill are no wider than its row: one that
            // comes while the pill shows cannot push past the screen's edge.
            if (const auto note = model.holdNote()) {
                QWidget *chip = nullptr;
                for (QLabel *label : root->findChildren<QLabel *>())
                    if (label->isVisibleTo(&panel) && label->text() == *note)
                        chip = label->parentWidget();
                ASSERT_TRUE(chip) << file.toStdString() << ": no note";
                EXPECT_LE(chip->width(), InputPill::pillWidth) << file.toStdString();
            }
            EXPECT_TRUE(image.save(file));
            shots << image;
        }
        // The sheet is as wide as the widest shot and as tall as all shots stacked. Shots of
        // 300×80 and 280×60 give a 300×140 sheet.
        int width = 0, height = 0;
        for (const QImage &shot : shots) {
            width = std::max(width, shot.width());
            height += shot.height();
        }
        QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(appearance == Appearance::Dark ? QColor(0x1E, 0x1F, 0x24) : QColor(0xE9, 0xEA, 0xEE));
        QPainter p(&sheet);
        int y = 0;
        for (const QImage &shot : shots) {
            p.drawImage(0, y, shot);
            y += shot.height();
        }
        // Painting is ended before the sheet is saved.
        p.end();
        EXPECT_TRUE(sheet.save(dir + QStringLiteral("/input-pill-sheet-%1.png").arg(suffix)));
    }
}

} // namespace

// A chip that comes or goes under the text pill while the user types (the
// screenshot arriving after the pill opened, a notice, the × on the
// screenshot) builds the text pill anew: the typing goes on where it was,
// nothing typed is selected or replaced by the next key.
TEST_F(InputPillTest, TypingGoesOnWhereItWasWhenAChipComesOrGoes)
{
    Screenshot shot;
    shot.jpegData = QByteArray::fromHex("ffd8ffd9");
    shot.sourceAppName = QStringLiteral("Writer");
    // Each change has an optional setup step run before typing and the change applied mid-typing.
    const struct
    {
        const char *change;
        std::function<void(PopupViewModel &)> before;
        std::function<void(PopupViewModel &)> apply;
    } changes[] = {
        {"the screenshot's chip comes", {}, [&](PopupViewModel &vm) { vm.setAttachedScreenshot(shot); }},
        {"a screenshot notice comes", {},
         [](PopupViewModel &vm) {
             vm.setScreenshotError(ScreenCaptureErrorMessage{QStringLiteral("Screenshots are turned off for this app."), std::nullopt});
         }},
        {"a keyboard note comes", {}, [](PopupViewModel &vm) { vm.setKeyboardNote(QStringLiteral("Click the pill to type")); }},
        {"the screenshot's chip goes", [&](PopupViewModel &vm) { vm.setAttachedScreenshot(shot); },
         [](PopupViewModel &vm) { vm.removeScreenshot(); }},
    };
    // The pill is shown so focus and the window's focus widget can be checked.
    pill->show();
    for (const auto &change : changes) {
        SCOPED_TRACE(change.change);
        vm->present(QStringLiteral("Hello"), PopupMode::rewrite);
        if (change.before)
            change.before(*vm);
        settle();
        QLineEdit *field = pill->textField();
        ASSERT_TRUE(field);
        field->setFocus(Qt::OtherFocusReason);
        // "make formal" has 11 characters, so seven Left presses put the cursor at 4, just after
        // "make".
        QTest::keyClicks(field, QStringLiteral("make formal"));
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(field, Qt::Key_Left);
        // The chip change rebuilds the text pill while the cursor sits mid-text.
        change.apply(*vm);
        settle();
        ASSERT_NE(pill->textField(), field) << "the text pill was not built anew";
        field = pill->textField();
        EXPECT_EQ(field, pill->window()->focusWidget());
        EXPECT_FALSE(field->hasSelectedText());
        QTest::keyClicks(field, QStringLiteral(" it"));
        // The new field kept the text and the cursor at 4, so " it" lands between the words.
        EXPECT_EQ(field->text(), "make it formal");
        // A selection made with the keyboard stays one, its cursor where it was.
        QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
        // The keyboard note is toggled, clearing it if set and setting it otherwise, which forces
        // one more rebuild whatever the change left behind.
        vm->setKeyboardNote(vm->keyboardNote() ? std::nullopt : std::optional<QString>(QStringLiteral("Click the pill")));
        settle();
        field = pill->textField();
        EXPECT_EQ(field->selectedText(), "it");
        // A third Shift+Left grows the selection to " it", so the rebuild kept both the anchor and
        // the cursor's side.
        QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_EQ(field->selectedText(), " it");
        EXPECT_EQ(vm->input(), "make it formal");
    }
}

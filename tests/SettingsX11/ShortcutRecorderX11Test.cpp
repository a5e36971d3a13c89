// A combination recorded from real key presses is grabbed for real and
// delivers its action; one another X client holds already is refused with
// the inline message and nothing is stored.
#include "Foundation/InMemoryUserDefaults.h"
#include "Platform/HotKeys/X11HotKeyGrabber.h"
#include "Platform/HotKeys/X11KeyboardLayout.h"
#include "Platform/Keychain/FakeKeychain.h"
#include "Preferences/Preferences.h"
#include "Settings/ShortcutRecorder.h"
#include "Settings/ShortcutsViewModel.h"
#include "Shortcuts/ControlGesturing.h"
#include "Shortcuts/ShortcutRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <X11/keysym.h>

#include "TestSupport.h"

using namespace solvane;

namespace {

// Runs xdotool with `arguments` and returns its exit code. It returns -1 when the process fails to
// start within 5 s or ends abnormally, so every caller can simply assert the result is 0.
int xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return -1;
    // Polls for up to 15 s for the process to finish. If it is still running after that, the
    // status read below reflects a process that has not ended.
    test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 15000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A ControlGesturing whose start, stop and configure do nothing. The view model can drive its
// gesture watcher freely here without any global key monitoring getting in the way of the recorder
// or the grabs.
class QuietWatcher final : public ControlGesturing
{
public:
    void start() override {}
    void stop() override {}
    void configure(ModifierFlags, GestureKinds) override {}
};

class ShortcutRecorderX11Test : public ::testing::Test
{
protected:
    ShortcutRecorderX11Test()
    {
        recorder.setWindowTitle(QStringLiteral("Shortcut recorder test"));
        recorder.resize(200, 80);
        // Each capture from the recorder is handed to the view model. record() then detects it
        // through model.captured().
        recorder.onCaptured = [this](std::optional<KeyCombo> combo) { model.handleCaptured(combo); };
    }

    // Shows the recorder in front, with the keyboard focus, and types
    // `keys` into it.
    void record(const QString &keys)
    {
        recorder.show();
        recorder.activateWindow();
        // Typing before the recorder has focus would send the keys to some other window and the
        // capture would never come.
        ASSERT_TRUE(test::waitUntil([&] { return recorder.hasFocus(); }, 5000)) << "the recorder has the focus";
        // --clearmodifiers makes xdotool type the chord without any modifiers the session may
        // currently hold, so only the named ones reach the recorder.
        ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}), 0);
        ASSERT_TRUE(test::waitUntil([&] { return model.captured().has_value(); }, 5000)) << qPrintable(keys);
    }

    // Declaration order matters: members initialise top to bottom. model needs preferences and
    // registry already built, and recorder needs the address of layout.
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(
        std::make_shared<InMemoryUserDefaults>(),
        KeychainStore(QStringLiteral("io.solvane.test"), QStringLiteral("key"), std::make_shared<FakeKeychain>()));
    // A real X11 grabber, so saving a binding makes an actual X key grab on the display the test
    // runs against.
    std::shared_ptr<ShortcutRegistry> registry =
        std::make_shared<ShortcutRegistry>(std::make_shared<HotKeyCenter>(std::make_unique<X11HotKeyGrabber>()));
    ShortcutsViewModel model{preferences, registry, std::make_shared<QuietWatcher>()};
    X11KeyboardLayout layout;
    ShortcutRecorder recorder{&layout};
};

TEST_F(ShortcutRecorderX11Test, ARecordedCombinationIsGrabbedAndDeliversItsAction)
{
    // Without a valid layout the recorder cannot translate key presses into a combination.
    ASSERT_TRUE(layout.isValid());
    model.startRecording(ShortcutAction::popupPrompt);
    record(QStringLiteral("ctrl+alt+super+j"));
    // The expected modifiers show the translation the recorder must make: ctrl becomes control,
    // alt becomes option and super becomes command.
    const KeyCombo expected{38, KeyCombo::Modifiers(KeyCombo::Modifiers::control | KeyCombo::Modifiers::option
                                                    | KeyCombo::Modifiers::command)};
    EXPECT_EQ(model.captured(), expected);
    // Saving both stores the binding in preferences and grabs it through the registry. A failed
    // grab would set the inline error checked next.
    model.saveCurrentRecording();
    EXPECT_FALSE(model.inlineError());
    EXPECT_EQ(preferences->bindings().combo(ShortcutAction::popupPrompt), expected);
    // Hidden so that the next press goes to the X grab rather than to a focused recorder.
    recorder.hide();

    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+super+j")}), 0);
    std::optional<ShortcutAction> delivered;
    // Takes actions one at a time until the first one arrives. The grab's delivery is
    // asynchronous, so it can come some time after xdotool returns.
    ASSERT_TRUE(test::waitUntil([&] {
        if (auto action = registry->actions().tryNext())
            delivered = *action;
        return delivered.has_value();
    }, 5000));
    EXPECT_EQ(*delivered, ShortcutAction::popupPrompt);
}

TEST_F(ShortcutRecorderX11Test, ACombinationAnotherClientHoldsShowsTheInlineError)
{
    model.startRecording(ShortcutAction::popupPrompt);
    record(QStringLiteral("ctrl+alt+super+j"));
    // The test's own connection takes the keys before they are saved (while
    // another client holds them, their presses never reach the recorder).
    X11HotKeyGrabber other;
    // The callback ignores deliveries, because this grabber only exists to occupy the chord. The
    // grab below uses the same keysym and modifiers the recorder captured.
    ASSERT_TRUE(other.install([](uint32_t) {}).ok());
    ASSERT_TRUE(other.grab(1, HotKey{XK_j, ModifierFlag::control | ModifierFlag::alt | ModifierFlag::super}).ok());
    // The grab fails because `other` holds the chord. The model must then report the inline error
    // and leave the stored bindings unchanged.
    model.saveCurrentRecording();
    EXPECT_EQ(model.inlineError(), QString("Couldn't register this shortcut — another app may be using it."));
    EXPECT_EQ(preferences->bindings(), ShortcutBindings::defaultValue()) << "nothing stored";
    // Recording stays active for the same action, so the user can try another combination.
    EXPECT_EQ(model.recording(), ShortcutAction::popupPrompt);
    EXPECT_EQ(registry->registrationCount(), 3u) << "the previous bindings are grabbed again";
}

} // namespace

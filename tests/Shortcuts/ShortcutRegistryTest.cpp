/*
 * Tests the shortcut registry against a fake grabber. A combo is translated into a keysym and
 * desktop modifiers and grabbed through a shared hot key center, and presses come back as actions
 * on the registry's stream. RegistryRig lets the center own the fake while keeping a raw pointer,
 * so tests can press keys, refuse grabs and inspect grabs after ownership has moved. The tests
 * cover id numbering, what refusals leave behind, one handler install per center, and two
 * registries on one center seeing only their own presses. The last test checks the key code
 * translation table in both directions.
 */
#include "Platform/HotKeys/FakeHotKeyGrabber.h"
#include "Shortcuts/ShortcutRegistry.h"
#include "Platform/HotKeys/KeyCodeTranslation.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace solvane {
// Lets gtest print an action by its raw name in failure messages. It is found by
// argument-dependent lookup in the solvane namespace.
inline void PrintTo(ShortcutAction action, std::ostream *os)
{
    *os << ShortcutActions::rawValue(action).toStdString();
}
} // namespace solvane

using namespace solvane;

namespace {

using Kind = ShortcutRegistryError::Kind;

// These are the grabs that the instantRewrite and popupPrompt defaults translate to. Pressing them
// on the fake simulates the user pressing those defaults.
const HotKey ctrlAltSuperR{XK_r, ModifierFlag::control | ModifierFlag::alt | ModifierFlag::super};
const HotKey ctrlAltSuperK{XK_k, ModifierFlag::control | ModifierFlag::alt | ModifierFlag::super};

// Holds the center, which owns the fake grabber, plus a non-owning pointer to that grabber. The
// pointer is valid only while the center lives.
struct RegistryRig
{
    FakeHotKeyGrabber *grabber = nullptr;
    std::shared_ptr<HotKeyCenter> center;

    RegistryRig()
    {
        auto fake = std::make_unique<FakeHotKeyGrabber>();
        // The raw pointer must be taken before the move, because the unique_ptr is empty
        // afterwards.
        grabber = fake.get();
        center = std::make_shared<HotKeyCenter>(std::move(fake));
    }
};

// Pulls every action already queued without waiting. The loop ends when tryNext finds the queue
// empty.
std::vector<ShortcutAction> drain(ShortcutRegistry &registry)
{
    std::vector<ShortcutAction> out;
    while (auto action = registry.actions().tryNext())
        out.push_back(*action);
    return out;
}

KeyCombo defaultOf(ShortcutAction action)
{
    return ShortcutActions::defaultCombo(action);
}

} // namespace

TEST(ShortcutRegistryTest, RegisteredComboDeliversItsActionOnceAndHandlerIsInstalledOnce)
{
    RegistryRig rig;
    ShortcutRegistry registry(rig.center);
    ASSERT_TRUE(registry.registerAction(ShortcutAction::instantRewrite, defaultOf(ShortcutAction::instantRewrite)).ok());
    ASSERT_TRUE(registry.registerAction(ShortcutAction::popupPrompt, defaultOf(ShortcutAction::popupPrompt)).ok());
    // Two registrations lead to one handler install: the center installs its event handler on
    // first use only.
    EXPECT_EQ(rig.grabber->installCount(), 1);

    // Each press is drained before the next one, so every drain must hold exactly that press's
    // action.
    rig.grabber->press(ctrlAltSuperR);
    EXPECT_EQ(drain(registry), std::vector{ShortcutAction::instantRewrite});
    rig.grabber->press(ctrlAltSuperK);
    EXPECT_EQ(drain(registry), std::vector{ShortcutAction::popupPrompt});
}

TEST(ShortcutRegistryTest, StoredFormTranslatesToKeysymsAndDesktopModifiers)
{
    // Each stored combo must reach the grabber as this keysym and modifier set. The 0x100 bit has
    // no desktop modifier and is dropped, and code 74 with modifiers 4 becomes the mute key with
    // Ctrl alone.
    const struct
    {
        KeyCombo combo;
        HotKey expected;
    } cases[] = {
        {{15, KeyCombo::Modifiers(7)}, ctrlAltSuperR},
        {{1, KeyCombo::Modifiers(KeyCombo::Modifiers::shift)}, {XK_s, ModifierFlag::shift}},
        {{40, KeyCombo::Modifiers(KeyCombo::Modifiers::command | 0x100)}, {XK_k, ModifierFlag::super}}, // unknown bit dropped
        {{18, KeyCombo::Modifiers(KeyCombo::Modifiers::option)}, {XK_1, ModifierFlag::alt}},
        {{122, KeyCombo::Modifiers(KeyCombo::Modifiers::control)}, {XK_F1, ModifierFlag::control}},
        {{49, KeyCombo::Modifiers(0)}, {XK_space, 0}},
        // Keys beyond the ANSI layout: ISO, Japanese, keypad clear, menu, volume.
        {{10, KeyCombo::Modifiers(7)}, {XK_less, ctrlAltSuperR.modifiers}},
        {{93, KeyCombo::Modifiers(7)}, {XK_yen, ctrlAltSuperR.modifiers}},
        {{94, KeyCombo::Modifiers(7)}, {XK_underscore, ctrlAltSuperR.modifiers}},
        {{95, KeyCombo::Modifiers(7)}, {XK_KP_Separator, ctrlAltSuperR.modifiers}},
        {{102, KeyCombo::Modifiers(7)}, {XK_Eisu_toggle, ctrlAltSuperR.modifiers}},
        {{104, KeyCombo::Modifiers(7)}, {XK_Hiragana_Katakana, ctrlAltSuperR.modifiers}},
        {{71, KeyCombo::Modifiers(7)}, {XK_Clear, ctrlAltSuperR.modifiers}},
        {{110, KeyCombo::Modifiers(7)}, {XK_Menu, ctrlAltSuperR.modifiers}},
        {{74, KeyCombo::Modifiers(4)}, {XF86XK_AudioMute, ModifierFlag::control}},
    };
    // A fresh rig for each case leaves exactly one grab, so begin() is that case's grab.
    for (const auto &c : cases) {
        RegistryRig rig;
        ShortcutRegistry registry(rig.center);
        ASSERT_TRUE(registry.registerAction(ShortcutAction::instantRewrite, c.combo).ok()) << c.combo.keyCode;
        ASSERT_EQ(rig.grabber->grabs().size(), 1u);
        EXPECT_EQ(rig.grabber->grabs().begin()->second, c.expected) << c.combo.keyCode;
    }
}

TEST(ShortcutRegistryTest, UnknownKeyCodesAreRefusedBeforeAnyRegistration)
{
    RegistryRig rig;
    ShortcutRegistry registry(rig.center);
    // Codes that name no key, modifier keys alone, and codes out of range.
    for (int64_t code : {int64_t(-1), int64_t(52), int64_t(56), int64_t(63), int64_t(66), int64_t(108), int64_t(127),
                         int64_t(128), int64_t(4294967295), int64_t(1) << 40}) {
        // Each code here must be refused before it reaches the center. Afterwards no handler is
        // installed, no id is taken (the next id is still 1) and no registration is counted.
        const auto result = registry.registerAction(ShortcutAction::instantRewrite, {code, KeyCombo::Modifiers(7)});
        ASSERT_FALSE(result.ok()) << code;
        EXPECT_EQ(result.error().kind, Kind::unsupportedKeyCode) << code;
    }
    EXPECT_EQ(rig.grabber->installCount(), 0);
    EXPECT_EQ(rig.center->nextHotKeyID(), 1u); // no id used
    EXPECT_EQ(registry.registrationCount(), 0u);
}

TEST(ShortcutRegistryTest, SameActionTwiceDeliversFromBothCombos)
{
    RegistryRig rig;
    ShortcutRegistry registry(rig.center);
    // One action can be bound to two combos, and each combo delivers it.
    ASSERT_TRUE(registry.registerAction(ShortcutAction::screenshotPopup, defaultOf(ShortcutAction::instantRewrite)).ok());
    ASSERT_TRUE(registry.registerAction(ShortcutAction::screenshotPopup, defaultOf(ShortcutAction::popupPrompt)).ok());
    rig.grabber->press(ctrlAltSuperR);
    rig.grabber->press(ctrlAltSuperK);
    EXPECT_EQ(drain(registry), (std::vector{ShortcutAction::screenshotPopup, ShortcutAction::screenshotPopup}));
}

TEST(ShortcutRegistryTest, UnregisterAllSilencesCombosAndIdsKeepCounting)
{
    RegistryRig rig;
    ShortcutRegistry registry(rig.center);
    ASSERT_TRUE(registry.registerAction(ShortcutAction::instantRewrite, defaultOf(ShortcutAction::instantRewrite)).ok());
    ASSERT_TRUE(registry.registerAction(ShortcutAction::popupPrompt, defaultOf(ShortcutAction::popupPrompt)).ok());
    // Releasing every grab must also drop a later press of a released combo and a direct press of
    // the old id 1.
    registry.unregisterAll();
    EXPECT_TRUE(rig.grabber->grabs().empty());
    rig.grabber->press(ctrlAltSuperR);
    rig.grabber->pressID(1); // a press that raced with the ungrab
    EXPECT_TRUE(drain(registry).empty());

    // Ids 1 and 2 were used before, so the new grab gets 3: ids are not reused after
    // unregistering. The handler is not installed again, and the stream is still open.
    ASSERT_TRUE(registry.registerAction(ShortcutAction::instantRewrite, defaultOf(ShortcutAction::instantRewrite)).ok());
    EXPECT_EQ(rig.grabber->grabs().begin()->first, 3u);
    EXPECT_EQ(rig.grabber->installCount(), 1);
    EXPECT_FALSE(registry.actions().isFinished());
}

TEST(ShortcutRegistryTest, RefusalsReportTheStatusAndLeaveTheRegistryAsItWas)
{
    RegistryRig rig;
    ShortcutRegistry registry(rig.center);
    ASSERT_TRUE(registry.registerAction(ShortcutAction::instantRewrite, defaultOf(ShortcutAction::instantRewrite)).ok());

    // The refused grab still uses up id 2, and its error carries the grabber's status. The
    // registration made before it keeps delivering.
    rig.grabber->refuseNextGrab(HotKeyStatus::badAccess);
    const auto refused = registry.registerAction(ShortcutAction::popupPrompt, defaultOf(ShortcutAction::popupPrompt));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), (ShortcutRegistryError{Kind::carbonStatusFailure, HotKeyStatus::badAccess}));
    EXPECT_EQ(registry.registrationCount(), 1u);
    rig.grabber->press(ctrlAltSuperR); // earlier registration still in force
    EXPECT_EQ(drain(registry), std::vector{ShortcutAction::instantRewrite});

    ASSERT_TRUE(registry.registerAction(ShortcutAction::popupPrompt, defaultOf(ShortcutAction::popupPrompt)).ok());
    EXPECT_EQ(rig.grabber->grabs().rbegin()->first, 3u); // id 2 was used up by the refusal
}

TEST(ShortcutRegistryTest, UnreachableDisplayIsAnInstallFailureAndTakesNoId)
{
    RegistryRig rig;
    // With the display unreachable, the install fails with its own kind and the grabber's status.
    // No id is drawn, so the next id stays 1.
    rig.grabber->refuseInstall(HotKeyStatus::noDisplay);
    ShortcutRegistry registry(rig.center);
    const auto result = registry.registerAction(ShortcutAction::instantRewrite, defaultOf(ShortcutAction::instantRewrite));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), (ShortcutRegistryError{Kind::eventHandlerInstallFailed, HotKeyStatus::noDisplay}));
    EXPECT_EQ(rig.center->nextHotKeyID(), 1u);
}

TEST(ShortcutRegistryTest, RegistriesReceiveOnlyTheirOwnPressesAndNothingAfterRelease)
{
    RegistryRig rig;
    ShortcutRegistry first(rig.center);
    // The second registry is held on the heap so it can be destroyed partway through the test.
    auto second = std::make_unique<ShortcutRegistry>(rig.center);
    ASSERT_TRUE(first.registerAction(ShortcutAction::instantRewrite, defaultOf(ShortcutAction::instantRewrite)).ok());
    ASSERT_TRUE(second->registerAction(ShortcutAction::popupPrompt, defaultOf(ShortcutAction::popupPrompt)).ok());
    rig.grabber->press(ctrlAltSuperR);
    rig.grabber->press(ctrlAltSuperK);
    EXPECT_EQ(drain(first), std::vector{ShortcutAction::instantRewrite});
    EXPECT_EQ(drain(*second), std::vector{ShortcutAction::popupPrompt});

    // Its stream is moved out before destruction. After the reset its grab is gone, a press of its
    // id 2 reaches neither registry, and the moved stream reports finished.
    AsyncStream<ShortcutAction> secondActions = std::move(second->actions());
    second.reset();
    EXPECT_EQ(rig.grabber->grabs().size(), 1u); // its grab was released
    rig.grabber->pressID(2);
    EXPECT_TRUE(drain(first).empty());
    EXPECT_TRUE(secondActions.isFinished());
}

TEST(KeyCodeTranslationTest, KeysymsTranslateBackToTheirStoredCodes)
{
    // Every stored code from 0 to 127 that has a keysym must map back to the same code, and more
    // than 100 codes must be known. Letters map back in either case. Modifier keys and unlisted
    // keysyms such as '!' have no code.
    int known = 0;
    for (int64_t code = 0; code < 128; ++code) {
        const auto keysym = keysymForKeyCode(code);
        if (!keysym)
            continue;
        ++known;
        EXPECT_EQ(keyCodeForKeysym(*keysym), code) << code;
    }
    EXPECT_GT(known, 100);
    // Letters in either case; modifier keys and unknown keysyms have no code.
    EXPECT_EQ(keyCodeForKeysym(XK_J), 38);
    EXPECT_EQ(keyCodeForKeysym(XK_j), 38);
    EXPECT_EQ(keyCodeForKeysym(XK_Control_L), std::nullopt);
    EXPECT_EQ(keyCodeForKeysym(XK_Super_L), std::nullopt);
    EXPECT_EQ(keyCodeForKeysym(XK_exclam), std::nullopt);

    // Qt keys also map to keysyms: Backtab to Tab, PageDown to XK_Next, and a bare modifier key to
    // nothing.
    EXPECT_EQ(keysymForQtKey(Qt::Key_A), uint32_t(XK_a));
    EXPECT_EQ(keysymForQtKey(Qt::Key_1), uint32_t(XK_1));
    EXPECT_EQ(keysymForQtKey(Qt::Key_Backtab), uint32_t(XK_Tab));
    EXPECT_EQ(keysymForQtKey(Qt::Key_F20), uint32_t(XK_F20));
    EXPECT_EQ(keysymForQtKey(Qt::Key_PageDown), uint32_t(XK_Next));
    EXPECT_EQ(keysymForQtKey(Qt::Key_Control), std::nullopt);
}

/*
 * Checks the shortcut registry against a real X server through the X11 grabber, with keys typed by
 * xdotool. Each registry gets its own center and so its own connection, which lets two registries
 * act as separate clients that compete for one grab. Actions are read after a fixed wait, and each
 * test ends by unregistering what it still holds.
 */
#include "Platform/HotKeys/HotKey.h"
#include "Platform/HotKeys/X11HotKeyGrabber.h"
#include "Shortcuts/ShortcutRegistry.h"
#include "XdoTool.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

namespace solvane {
// Lets gtest print an action by its raw name in failure messages.
inline void PrintTo(ShortcutAction action, std::ostream *os)
{
    *os << ShortcutActions::rawValue(action).toStdString();
}
} // namespace solvane

using namespace solvane;

namespace {

std::shared_ptr<HotKeyCenter> ownCenter()
{
    // A connection of its own: to the X server, another client.
    return std::make_shared<HotKeyCenter>(std::make_unique<X11HotKeyGrabber>());
}

// Types the keys, runs the event loop for 300 ms, then takes every queued action without waiting.
// An action delivered later than that is not returned.
std::vector<ShortcutAction> actionsAfter(ShortcutRegistry &registry, const QString &keys)
{
    EXPECT_EQ(test::xdotool(keys.split(u' ')), 0) << qPrintable(keys);
    test::spin(300);
    std::vector<ShortcutAction> out;
    while (auto action = registry.actions().tryNext())
        out.push_back(*action);
    return out;
}

// Runs xset q and looks for a Num Lock line reading on. If the run fails or times out there is no
// output, and the result reads as off.
bool numLockOn()
{
    QProcess xset;
    xset.start(QStringLiteral("xset"), {QStringLiteral("q")});
    xset.waitForFinished(5000);
    return QString::fromLatin1(xset.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Num Lock:\\s+on")));
}

} // namespace

TEST(ShortcutRegistryX11Test, BoundHotKeyIsDeliveredWithAndWithoutNumLock)
{
    ShortcutRegistry registry(ownCenter());
    ASSERT_TRUE(registry.registerAction(ShortcutAction::instantRewrite,
                                        ShortcutActions::defaultCombo(ShortcutAction::instantRewrite)).ok());
    // A second binding with a different modifier set: code 40 shows as K, here with Ctrl and
    // Shift.
    ASSERT_TRUE(registry.registerAction(ShortcutAction::popupPrompt, {40, KeyCombo::Modifiers(KeyCombo::Modifiers::control | KeyCombo::Modifiers::shift)}).ok());

    EXPECT_EQ(actionsAfter(registry, QStringLiteral("key ctrl+alt+super+r")), std::vector{ShortcutAction::instantRewrite});
    EXPECT_EQ(actionsAfter(registry, QStringLiteral("key ctrl+shift+k")), std::vector{ShortcutAction::popupPrompt});
    // Only some of the bound modifiers must not match.
    EXPECT_TRUE(actionsAfter(registry, QStringLiteral("key ctrl+alt+r")).empty()); // a different combination
    // Held down past the keyboard's auto-repeat delay: still one press.
    EXPECT_EQ(actionsAfter(registry, QStringLiteral("keydown ctrl+alt+super+r sleep 1.2 keyup ctrl+alt+super+r")),
              std::vector{ShortcutAction::instantRewrite});

    // Num Lock must start off. It is then switched on so both grabs are shown to match with the
    // lock modifier set, and is switched off again afterwards.
    ASSERT_FALSE(numLockOn());
    test::xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
    ASSERT_TRUE(numLockOn());
    EXPECT_EQ(actionsAfter(registry, QStringLiteral("key ctrl+alt+super+r")), std::vector{ShortcutAction::instantRewrite});
    // Caps Lock is toggled on around the press and off after it, so the grab must also match with
    // that lock set.
    EXPECT_EQ(actionsAfter(registry, QStringLiteral("key Caps_Lock key ctrl+shift+k key Caps_Lock")),
              std::vector{ShortcutAction::popupPrompt});
    test::xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});

    // After unregistering, the same keys must no longer deliver.
    registry.unregisterAll();
    EXPECT_TRUE(actionsAfter(registry, QStringLiteral("key ctrl+alt+super+r")).empty());
}

// Keys beyond the ANSI layout that this keyboard has: the ISO key beside the
// left Shift and the context-menu key. The ISO key is pressed by its key code
// (94): "<" is also Shift+comma, which is another combination.
TEST(ShortcutRegistryX11Test, IsoAndMenuKeysAreGrabbed)
{
    ShortcutRegistry registry(ownCenter());
    const KeyCombo::Modifiers ctrlAltSuper(7);
    // In the translation table, code 10 maps to the key typed as "<" and 110 to the menu key.
    ASSERT_TRUE(registry.registerAction(ShortcutAction::instantRewrite, {10, ctrlAltSuper}).ok());
    ASSERT_TRUE(registry.registerAction(ShortcutAction::popupPrompt, {110, ctrlAltSuper}).ok());

    EXPECT_EQ(actionsAfter(registry, QStringLiteral("key ctrl+alt+super+94")), std::vector{ShortcutAction::instantRewrite});
    EXPECT_EQ(actionsAfter(registry, QStringLiteral("key ctrl+alt+super+Menu")), std::vector{ShortcutAction::popupPrompt});
    registry.unregisterAll();
}

TEST(ShortcutRegistryX11Test, CombinationHeldByAnotherClientIsReportedAsAnError)
{
    // The other registry holds the grab on its own connection, so the X server refuses ours with
    // badAccess. The refusal must leave no registration counted.
    ShortcutRegistry other(ownCenter());
    ASSERT_TRUE(other.registerAction(ShortcutAction::popupPrompt, ShortcutActions::defaultCombo(ShortcutAction::popupPrompt)).ok());

    ShortcutRegistry ours(ownCenter());
    const auto refused = ours.registerAction(ShortcutAction::popupPrompt, ShortcutActions::defaultCombo(ShortcutAction::popupPrompt));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), (ShortcutRegistryError{ShortcutRegistryError::Kind::carbonStatusFailure, HotKeyStatus::badAccess}));
    EXPECT_EQ(ours.registrationCount(), 0u);
    // The press still belongs to the other client.
    EXPECT_EQ(actionsAfter(other, QStringLiteral("key ctrl+alt+super+k")), std::vector{ShortcutAction::popupPrompt});

    // Once it lets go, nothing of the refused attempt lingers and the grab succeeds.
    other.unregisterAll();
    // Once the other client has released the grab, the same request succeeds and presses reach
    // ours.
    ASSERT_TRUE(ours.registerAction(ShortcutAction::popupPrompt, ShortcutActions::defaultCombo(ShortcutAction::popupPrompt)).ok());
    EXPECT_EQ(actionsAfter(ours, QStringLiteral("key ctrl+alt+super+k")), std::vector{ShortcutAction::popupPrompt});
}

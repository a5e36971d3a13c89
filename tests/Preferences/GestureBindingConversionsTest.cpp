/*
 * Checks the helpers that turn gesture bindings into watcher modifiers, a set of enabled kinds, a
 * comma-separated kind list and a modifier label, starting from the default bindings.
 */
#include "Preferences/GestureBindingConversions.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

TEST(GestureBindingConversionsTest, LabelsKindsAndFlags)
{
    GestureBindings bindings = GestureBindings::defaultValue();
    EXPECT_EQ(watcherModifiers(bindings), ModifierFlag::control);
    EXPECT_EQ(enabledKinds(bindings), GestureKinds::all());
    EXPECT_EQ(kindNames(enabledKinds(bindings)), "quickRewrite,audio,text");
    bindings.modifiers = GestureModifiers(GestureModifiers::control | GestureModifiers::shift | GestureModifiers::fn);
    EXPECT_EQ(modifierLabel(bindings), "Ctrl+Shift+Fn");
    bindings.modifiers = GestureModifiers();
    // With no modifiers the label is an em dash, not empty text.
    EXPECT_EQ(modifierLabel(bindings), "—");
    bindings.quickRewrite = bindings.audio = bindings.text = false;
    EXPECT_FALSE(anyEnabled(bindings));
}

} // namespace

/*
 * Checks that UI text written with Mac wording is rewritten for Linux while other text passes
 * unchanged. ⌘ shortcuts become Ctrl, and "System Settings" and "Mac" become "Settings" and
 * "computer". It also checks that the synthetic-input marker stays set for a tail period after its
 * scope ends.
 */
#include "Foundation/PlatformText.h"
#include "Foundation/SyntheticInputMarker.h"

#include <gtest/gtest.h>
#include <thread>

using namespace solvane;

TEST(PlatformTextTest, MacWordsBecomeLinuxWordsAndTheRestStays)
{
    EXPECT_EQ(platformText(QStringLiteral("Copied — paste with ⌘V")), QStringLiteral("Copied — paste with Ctrl+V"));
    EXPECT_EQ(platformText(QStringLiteral("Rewritten · ⌘Z to undo")), QStringLiteral("Rewritten · Ctrl+Z to undo"));
    EXPECT_EQ(platformText(QStringLiteral("Open System Settings on your Mac.")),
              QStringLiteral("Open Settings on your computer."));
    EXPECT_EQ(platformText(QStringLiteral("Nothing came back — try again")), QStringLiteral("Nothing came back — try again"));
    // Each modifier symbol becomes its Linux name, joined with "+". A label without symbols comes
    // back as is.
    EXPECT_EQ(platformShortcutLabel(QStringLiteral("⌃⌥⇧⌘A")), QStringLiteral("Ctrl+Alt+Shift+Super+A"));
    EXPECT_EQ(platformShortcutLabel(QStringLiteral("#18")), QStringLiteral("#18"));
}

TEST(SyntheticInputMarkerTest, MarksTheInjectionAndItsTail)
{
    EXPECT_FALSE(SyntheticInputMarker::isInjecting());
    {
        // The scope marks injection while it is alive and for 30 ms after it ends. The 60 ms sleep
        // below outlasts that tail.
        SyntheticInputMarker::Scope scope(std::chrono::milliseconds(30));
        EXPECT_TRUE(SyntheticInputMarker::isInjecting());
    }
    EXPECT_TRUE(SyntheticInputMarker::isInjecting());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(SyntheticInputMarker::isInjecting());
}

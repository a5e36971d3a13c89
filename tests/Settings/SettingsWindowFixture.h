#pragma once

// What the tests of the settings window and its panes share: fakes for the
// window's services, a virtual clock, the root view shown offscreen, and the
// fences and virtual time that bring loads and springs to their end.
#include "Account/ScriptedAccountService.h"
#include "Fence.h"
#include "Foundation/TestClock.h"
#include "Platform/DesktopEffects/FakeMotionPreference.h"
#include "Settings/RecordingUrlOpener.h"
#include "Settings/SettingsBannerStore.h"
#include "Settings/SettingsDeepLink.h"
#include "Settings/SettingsNavigation.h"
#include "Settings/SettingsRootView.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace solvane::test {

// Where the PNG renders of the window go, for people to look at.
inline QString settingsGalleryDir()
{
    static const QString dir = [] {
        const QString path = QStringLiteral(SOLVANE_SETTINGS_GALLERY_DIR);
        QDir().mkpath(path);
        return path;
    }();
    return dir;
}

// What a screen reader says of the control with the keyboard focus.
inline QString focusName()
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return QStringLiteral("(no focus)");
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(focused);
    return face ? face->text(QAccessible::Name) : QString();
}

// A key pressed where the keyboard is, as a user presses it.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : QApplication::activeWindow(), key, modifiers);
}

// Tab (or Shift+Tab) pressed until the focus is back where it started: the
// names of the stops met. Every stop lies in `layer`, has a name and shows
// that it has the focus.
inline QStringList walkRound(QWidget *layer, bool forward)
{
    QStringList names;
    QWidget *start = QApplication::focusWidget();
    for (int i = 0; i < 40; ++i) {
        press(forward ? Qt::Key_Tab : Qt::Key_Backtab);
        QWidget *focused = QApplication::focusWidget();
        if (!focused || !layer->isAncestorOf(focused)) {
            ADD_FAILURE() << "Tab " << i + 1 << " went out of the layer, to "
                          << (focused ? focused->metaObject()->className() : "nothing") << " after "
                          << names.join(", ").toStdString();
            return names;
        }
        const QString name = focusName();
        EXPECT_FALSE(name.isEmpty()) << "a stop without a name: " << focused->metaObject()->className();
        names << name;
        const QImage ringed = focused->grab().toImage();
        focused->clearFocus();
        EXPECT_NE(ringed, focused->grab().toImage()) << name.toStdString() << " shows no focus";
        focused->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        if (focused == start)
            return names;
    }
    ADD_FAILURE() << "Tab never came back to where it started: " << names.join(", ").toStdString();
    return names;
}

class SettingsWindowFixture : public ::testing::Test
{
protected:
    explicit SettingsWindowFixture(bool reduceMotion = false)
        : motion(reduceMotion)
    {
        account->session = ScriptedAccountService::confirmed();
    }

    // The services every window gets; a test adds those its panes need.
    virtual SettingsServices services()
    {
        SettingsServices s;
        s.account = account;
        s.urlOpener = opener;
        s.clock = clock;
        s.motion = &motion;
        s.deepLink = &deepLink;
        s.bannerStore = &banner;
        return s;
    }

    // A root view over services() and `panes`, shown and settled; a sign-out
    // from it counts in `signedOut`.
    std::unique_ptr<SettingsRootView> showRoot(const SettingsPaneFactory &panes)
    {
        auto root = std::make_unique<SettingsRootView>(services(), panes, [this] { ++signedOut; });
        root->show();
        settle();
        return root;
    }

    // `root`'s window active, with the settings open on `pane`.
    static void openSettingsOn(SettingsRootView &root, SettingsPane pane)
    {
        root.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
        root.navigation().openSettingsFromMenu();
        root.navigation().setModalSelection(pane);
    }

    // What a click or a load posted, and what that posted in turn, with no
    // time passing.
    static void turn() { fence(); }

    // Runs the loads and the springs to their end: what is posted, then a
    // second of virtual time (the clock drains posted events after each
    // sleeper it wakes), then what the last wake-up posted.
    void settle()
    {
        fence();
        clock->advance(seconds(1));
        fence();
    }

    std::shared_ptr<ScriptedAccountService> account = std::make_shared<ScriptedAccountService>();
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    FakeMotionPreference motion;
    SettingsDeepLink deepLink;
    SettingsBannerStore banner;
    int signedOut = 0;
};

} // namespace solvane::test

// The settings window's navigation without widgets: the taking of the
// destination flags, the modals' precedence, the panes and the icon paths.
#include "Settings/SettingsBannerStore.h"
#include "Settings/SettingsDeepLink.h"
#include "Settings/SettingsNavigation.h"
#include "Settings/SettingsPane.h"
#include "Settings/SettingsSpring.h"
#include "Settings/SettingsSymbols.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// Copies the navigation's visible state at one moment, so the home-link test can check everything
// after the link fires.
struct Snapshot
{
    SettingsPane selection;
    std::optional<SettingsPane> modalPane;
    bool menuOpen;
    bool changePassword;
    bool deleteAccount;
    bool upgrade;
};

Snapshot snap(const SettingsNavigation &nav)
{
    return {nav.selection(),          nav.modalPane(),         nav.menuOpen(),
            nav.showChangePassword(), nav.showDeleteAccount(), nav.showUpgrade()};
}

// True only when the deep link has no pending upgrade, settings or home request left, meaning the
// navigation took every request.
bool noFlag(const SettingsDeepLink &link)
{
    return !link.pendingUpgrade() && !link.pendingSettings() && !link.pendingHome();
}

} // namespace

TEST(SettingsNavigationTest, PendingUpgradeShowsPlanAndUpgradeOnTheFirstFrame)
{
    // The upgrade request is raised before any navigation exists and waits on the link until
    // appear() takes it.
    SettingsDeepLink link;
    link.requestUpgrade();
    SettingsNavigation nav(&link);
    // The spy is attached before appear(), so it records the changes made while the first frame is
    // set up.
    QSignalSpy changes(&nav, &SettingsNavigation::changed);
    nav.appear();

    EXPECT_EQ(nav.modalPane(), SettingsPane::planBilling);
    EXPECT_EQ(nav.modalSelection(), SettingsPane::planBilling);
    EXPECT_TRUE(nav.showUpgrade());
    EXPECT_EQ(nav.activeModal(), SettingsModalKind::upgrade);
    EXPECT_EQ(nav.selection(), SettingsPane::howToUse);
    EXPECT_TRUE(noFlag(link));
    ASSERT_FALSE(changes.isEmpty());
    for (const auto &change : changes)
        EXPECT_FALSE(change.at(0).toBool()) << "the first frame is not animated";
}

TEST(SettingsNavigationTest, PendingDestinationsOnAppear)
{
    struct Case
    {
        const char *name;
        bool upgrade, settings, home;
        std::optional<SettingsPane> modalPane;
        bool showUpgrade;
    };
    // Within each case the requests are raised in the order upgrade, settings, home. That order
    // decides the expected outcome, as the case comments show.
    const Case cases[] = {
        {"nothing", false, false, false, std::nullopt, false},
        {"settings", false, true, false, SettingsPane::profile, false},
        {"home", false, false, true, std::nullopt, false},
        // Upgrade first, then home closes the settings modal and the upgrade
        // modal that belongs to it.
        {"upgrade and home", true, false, true, std::nullopt, false},
        // Settings after upgrade keeps the open modal on Plan & billing.
        {"upgrade and settings", true, true, false, SettingsPane::planBilling, true},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh link and navigation, so no flag or modal state carries over
        // between cases.
        SCOPED_TRACE(c.name);
        SettingsDeepLink link;
        if (c.upgrade)
            link.requestUpgrade();
        if (c.settings)
            link.requestSettings();
        if (c.home)
            link.requestHome();
        SettingsNavigation nav(&link);
        nav.appear();
        EXPECT_EQ(nav.selection(), SettingsPane::howToUse);
        EXPECT_EQ(nav.modalPane(), c.modalPane);
        EXPECT_EQ(nav.showUpgrade(), c.showUpgrade);
        EXPECT_FALSE(nav.menuOpen());
        EXPECT_TRUE(noFlag(link));
    }
}

TEST(SettingsNavigationTest, FlagsRaisedWhileOpenNavigateAtOnceAndAnimated)
{
    SettingsDeepLink link;
    SettingsNavigation nav(&link);
    nav.appear();
    // The spy is attached after appear(), so it records only changes caused by requests made while
    // the window is open. Every one of those must be animated.
    QSignalSpy changes(&nav, &SettingsNavigation::changed);

    // Settings link while the modal shows Account keeps Account.
    nav.openSettingsFromMenu();
    nav.setModalSelection(SettingsPane::account);
    link.requestSettings();
    EXPECT_EQ(nav.modalPane(), SettingsPane::account);
    EXPECT_FALSE(link.pendingSettings());

    // Closed, it opens on Profile.
    nav.closeSettingsModal();
    // The closing modal keeps the Account pane. A settings request after the close still opens on
    // Profile.
    EXPECT_EQ(nav.shownPane(), SettingsPane::account) << "the closing modal keeps its pane";
    link.requestSettings();
    EXPECT_EQ(nav.modalPane(), SettingsPane::profile);
    EXPECT_FALSE(link.pendingSettings());

    for (const auto &change : changes)
        EXPECT_TRUE(change.at(0).toBool());
}

TEST(SettingsNavigationTest, HomeLinkClosesTheModalWithItsSmallModalsAndLeavesTheMenu)
{
    SettingsDeepLink link;
    SettingsNavigation nav(&link);
    nav.appear();
    // Every kind of state is set up first: a home pane, a modal pane, two small modals and an open
    // menu. This shows what a home request clears and what it leaves alone.
    nav.select(SettingsPane::communication);
    nav.setModalSelection(SettingsPane::privacy);
    nav.setShowUpgrade(true);
    nav.setShowDeleteAccount(true);
    nav.setMenuOpen(true);

    link.requestHome();

    const Snapshot s = snap(nav);
    EXPECT_EQ(s.selection, SettingsPane::howToUse);
    EXPECT_EQ(s.modalPane, std::nullopt);
    // The home request leaves the user menu open.
    EXPECT_TRUE(s.menuOpen);
    // A small modal belongs to the settings modal: none outlives it.
    EXPECT_FALSE(s.upgrade);
    EXPECT_FALSE(s.deleteAccount);
    EXPECT_FALSE(s.changePassword);
    EXPECT_EQ(nav.activeModal(), std::nullopt);
    EXPECT_FALSE(link.pendingHome());
}

TEST(SettingsNavigationTest, ClosingSettingsOrEscapeClosesTheSmallModal)
{
    SettingsDeepLink link;
    SettingsNavigation nav(&link);
    nav.appear();
    nav.setModalSelection(SettingsPane::account);
    // The change-password modal is open when the settings modal closes.
    nav.setShowChangePassword(true);
    nav.closeSettingsModal();
    // Closing the settings modal takes the change-password modal with it, so nothing is left
    // shown.
    EXPECT_EQ(nav.activeModal(), std::nullopt);
    EXPECT_FALSE(nav.isAnyModalShown());

    // Escape closes the top small modal only, the settings modal stays.
    nav.setModalSelection(SettingsPane::account);
    nav.setShowDeleteAccount(true);
    // With delete-account and change-password both open, change-password is on top. Each Escape
    // removes one, and the settings modal stays on Account throughout.
    nav.setShowChangePassword(true);
    EXPECT_TRUE(nav.closeActiveModal());
    EXPECT_EQ(nav.activeModal(), SettingsModalKind::deleteAccount);
    EXPECT_TRUE(nav.closeActiveModal());
    EXPECT_EQ(nav.activeModal(), std::nullopt);
    EXPECT_EQ(nav.modalPane(), SettingsPane::account);
    // With no small modal left, Escape reports false and closes nothing.
    EXPECT_FALSE(nav.closeActiveModal());
}

TEST(SettingsNavigationTest, SameFlagRaisedTwiceBeforeTheWindowGivesOneNavigation)
{
    SettingsDeepLink link;
    link.requestUpgrade();
    // Two identical requests before any window leave a single pending flag. The first appear()
    // therefore shows one modal, numbered 1.
    link.requestUpgrade();
    EXPECT_TRUE(link.pendingUpgrade());
    SettingsNavigation nav(&link);
    nav.appear();
    const quint64 instance = nav.modalInstance();
    EXPECT_EQ(instance, 1u);
    EXPECT_TRUE(noFlag(link));

    // Nothing more happens afterwards: the flag is down.
    nav.setShowUpgrade(false);
    EXPECT_EQ(nav.activeModal(), std::nullopt);
    // Hiding the upgrade modal must not lead to a second navigation; the instance number stays at
    // 1.
    EXPECT_EQ(nav.modalInstance(), instance);
}

TEST(SettingsNavigationTest, FlagsWaitForAWindowAndEachWindowTakesThemOnce)
{
    SettingsDeepLink link;
    {
        // A navigation that never appeared takes nothing.
        SettingsNavigation idle(&link);
        link.requestSettings();
        EXPECT_TRUE(link.pendingSettings());
        EXPECT_EQ(idle.modalPane(), std::nullopt);
    }
    SettingsNavigation first(&link);
    first.appear();
    // The first navigation to appear takes the waiting settings request and opens on Profile.
    EXPECT_EQ(first.modalPane(), SettingsPane::profile);
    EXPECT_TRUE(noFlag(link));
    // A second appear() finds no flag. After closing, the modal stays closed.
    first.appear();
    first.closeSettingsModal();
    EXPECT_EQ(first.modalPane(), std::nullopt) << "a second appear takes nothing";
}

TEST(SettingsNavigationTest, ModalPrecedenceAndFreshModels)
{
    SettingsDeepLink link;
    SettingsNavigation nav(&link);
    nav.appear();
    EXPECT_EQ(nav.activeModal(), std::nullopt);
    EXPECT_FALSE(nav.isAnyModalShown());

    // Small modals have a fixed order of precedence: change-password above delete-account above
    // upgrade, whatever order they were opened in.
    nav.setShowUpgrade(true);
    EXPECT_EQ(nav.activeModal(), SettingsModalKind::upgrade);
    nav.setShowDeleteAccount(true);
    EXPECT_EQ(nav.activeModal(), SettingsModalKind::deleteAccount);
    nav.setShowChangePassword(true);
    EXPECT_EQ(nav.activeModal(), SettingsModalKind::changePassword);
    // modalInstance numbers the small modals as they appear.
    const quint64 shown = nav.modalInstance();

    nav.setShowChangePassword(false);
    EXPECT_EQ(nav.activeModal(), SettingsModalKind::deleteAccount);
    nav.setShowDeleteAccount(false);
    nav.setShowUpgrade(false);
    EXPECT_FALSE(nav.isAnyModalShown());

    // Reopened, the change-password modal is a new one.
    nav.setShowChangePassword(true);
    // Opening the change-password modal again gives a higher number than the one shown before, so
    // a fresh modal is made.
    EXPECT_GT(nav.modalInstance(), shown);
    EXPECT_TRUE(nav.isAnyModalShown());
}

TEST(SettingsNavigationTest, UserMenuAndModalSidebar)
{
    SettingsDeepLink link;
    SettingsNavigation nav(&link);
    nav.appear();
    nav.toggleMenu();
    EXPECT_TRUE(nav.menuOpen());
    nav.toggleMenu();
    EXPECT_FALSE(nav.menuOpen());

    nav.setMenuOpen(true);
    // Opening settings from the menu closes the menu and starts the modal on Profile.
    nav.openSettingsFromMenu();
    EXPECT_FALSE(nav.menuOpen());
    EXPECT_EQ(nav.modalPane(), SettingsPane::profile);
    nav.setModalSelection(SettingsPane::system);
    nav.closeSettingsModal();
    // Closing keeps the modal's last selection but leaves the home selection untouched.
    EXPECT_EQ(nav.modalSelection(), SettingsPane::system);
    EXPECT_EQ(nav.selection(), SettingsPane::howToUse) << "the modal never changes the home pane";

    // Reopened through the menu, it shows Profile again.
    nav.openSettingsFromMenu();
    // Reopening through the menu resets the selection to Profile, even though System was shown
    // last.
    EXPECT_EQ(nav.modalSelection(), SettingsPane::profile);
}

TEST(SettingsDeepLinkTest, ClearAllDropsEveryFlag)
{
    SettingsDeepLink link;
    QSignalSpy changes(&link, &SettingsDeepLink::changed);
    link.requestUpgrade();
    link.requestSettings();
    link.requestHome();
    link.requestHome();
    // Four requests give four signals, including the repeated home request: a request is announced
    // even when its flag is already raised.
    EXPECT_EQ(changes.count(), 4) << "every assignment is announced";
    link.clearAll();
    EXPECT_TRUE(noFlag(link));
}

TEST(SettingsPaneTest, IdsTitlesAndLists)
{
    const std::pair<SettingsPane, const char *> titles[] = {
        {SettingsPane::howToUse, "How to use"},       {SettingsPane::profile, "Profile"},
        {SettingsPane::communication, "Writing style"}, {SettingsPane::planBilling, "Plan & billing"},
        {SettingsPane::privacy, "Privacy & Data"},    {SettingsPane::system, "System"},
        {SettingsPane::account, "Account"},
    };
    ASSERT_EQ(SettingsPanes::allCases.size(), std::size(titles));
    for (size_t i = 0; i < std::size(titles); ++i) {
        EXPECT_EQ(SettingsPanes::allCases[i], titles[i].first);
        EXPECT_EQ(SettingsPanes::title(titles[i].first), QString::fromUtf8(titles[i].second));
        EXPECT_EQ(SettingsPanes::fromRaw(SettingsPanes::id(titles[i].first)), titles[i].first);
    }
    // fromRaw accepts pane ids, not titles. A title such as "Profile" and the empty string give
    // nullopt, while "planBilling" gives the pane.
    EXPECT_EQ(SettingsPanes::fromRaw(QStringLiteral("Profile")), std::nullopt);
    EXPECT_EQ(SettingsPanes::fromRaw(QStringLiteral("planBilling")), SettingsPane::planBilling);
    EXPECT_EQ(SettingsPanes::fromRaw(QString()), std::nullopt);
    // The modal sidebar and the home list each hold a fixed subset of the panes in a fixed order.
    const std::array<SettingsPane, 5> modal{SettingsPane::profile, SettingsPane::planBilling, SettingsPane::system,
                                            SettingsPane::privacy, SettingsPane::account};
    EXPECT_EQ(SettingsPanes::modal, modal);
    const std::array<SettingsPane, 2> home{SettingsPane::howToUse, SettingsPane::communication};
    EXPECT_EQ(SettingsPanes::home, home);
}

TEST(SettingsBannerStoreTest, SetAndClear)
{
    SettingsBannerStore store;
    QSignalSpy changes(&store, &SettingsBannerStore::changed);
    EXPECT_EQ(store.providerModelBanner(), std::nullopt);
    store.setProviderModelBanner(QStringLiteral("Pick a model"));
    EXPECT_EQ(store.providerModelBanner(), QStringLiteral("Pick a model"));
    store.setProviderModelBanner(QStringLiteral("Pick a model"));
    store.clearProviderModelBanner();
    EXPECT_EQ(store.providerModelBanner(), std::nullopt);
    // Setting, setting the same text again and clearing give three signals, so every assignment is
    // announced even when it changes nothing.
    EXPECT_EQ(changes.count(), 3);
}

TEST(SettingsSymbolsTest, CheckAndCrossInTwelveByTwelve)
{
    // A 12 by 12 frame maps the icon grid one to one, so the points can be read as grid
    // coordinates.
    const QRectF frame(0, 0, 12, 12);
    const QPainterPath check = SettingsSymbols::lucideCheck(frame);
    // The check is a single stroke of three points. The cross is two separate strokes, each
    // starting with its own move.
    ASSERT_EQ(check.elementCount(), 3);
    EXPECT_TRUE(check.elementAt(0).isMoveTo());
    EXPECT_EQ(QPointF(check.elementAt(0)), QPointF(10, 3));
    EXPECT_EQ(QPointF(check.elementAt(1)), QPointF(4.5, 8.5));
    EXPECT_EQ(QPointF(check.elementAt(2)), QPointF(2, 6));

    const QPainterPath cross = SettingsSymbols::lucideX(frame);
    ASSERT_EQ(cross.elementCount(), 4);
    EXPECT_TRUE(cross.elementAt(0).isMoveTo());
    EXPECT_EQ(QPointF(cross.elementAt(0)), QPointF(9, 3));
    EXPECT_EQ(QPointF(cross.elementAt(1)), QPointF(3, 9));
    EXPECT_TRUE(cross.elementAt(2).isMoveTo());
    EXPECT_EQ(QPointF(cross.elementAt(2)), QPointF(3, 3));
    EXPECT_EQ(QPointF(cross.elementAt(3)), QPointF(9, 9));

    // Offset rectangles map the grid onto themselves.
    EXPECT_EQ(QPointF(SettingsSymbols::lucideCheck(QRectF(10, 20, 24, 48)).elementAt(0)), QPointF(30, 32));
}

TEST(SettingsSpringTest, CriticallyDampedAndEndsOnOne)
{
    // Both springs start at exactly 0 and end at exactly 1 at their settle time. Ten even samples
    // in between must rise strictly and never exceed 1.
    for (double response : {SettingsSpring::menuResponse, SettingsSpring::modalResponse}) {
        EXPECT_EQ(SettingsSpring::value(response, Duration::zero()), 0.0);
        EXPECT_EQ(SettingsSpring::value(response, SettingsSpring::settleTime(response)), 1.0);
        double last = 0;
        for (int i = 1; i <= 10; ++i) {
            const double v = SettingsSpring::value(response, SettingsSpring::settleTime(response) * i / 10);
            EXPECT_GT(v, last) << "never overshoots or stalls";
            EXPECT_LE(v, 1.0);
            last = v;
        }
    }
    // Halfway through its response time the modal spring has covered most
    // of the way: 1 − (1 + π)e^(−π) ≈ 0.82.
    EXPECT_NEAR(SettingsSpring::value(0.35, seconds(0.175)), 0.82, 0.01);
}

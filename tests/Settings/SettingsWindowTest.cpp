// The settings window offscreen, with fakes for every service: the
// controller's window life, the root view's layers and chrome, the modal
// shells, the form controls, and PNG renders of the window to look at.
#include "Account/ScriptedAccountService.h"
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/ShapeButton.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"
#include "Settings/AccountPaneViewModel.h"
#include "Settings/ModalShell.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsDivider.h"
#include "Settings/SettingsModal.h"
#include "Settings/SettingsNavigation.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsRow.h"
#include "Settings/SettingsSegmented.h"
#include "Settings/SettingsSelect.h"
#include "Settings/SettingsSwitch.h"
#include "Settings/SettingsText.h"
#include "Settings/SettingsTextField.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/SidebarItem.h"
#include "Settings/UserChip.h"
#include "Settings/UserMenu.h"
#include "DesignSystem/RoomyWindowChrome.h"
#include "DesignSystem/WindowButton.h"
#include "DesignSystem/WindowTitleBar.h"
#include <QGraphicsOpacityEffect>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "RenderCheck.h"
#include "SettingsWindowFixture.h"
#include "TestSupport.h"

using namespace solvane;
using solvane::test::ScriptedAccountService;

namespace {

using test::settingsGalleryDir;

// Sends a click to whatever widget of `root` is at `pos`, as a real click
// would land.
void clickAt(QWidget *root, QPoint pos)
{
    // childAt finds the deepest visible child under `pos`, given in `root`'s coordinates. It
    // passes over widgets marked transparent for mouse events, so a layer set that way lets the
    // click reach what lies beneath it. The title-bar test relies on this.
    QWidget *target = root->childAt(pos);
    // Null when `pos` lies on `root` itself, with no child there, so the click then goes to
    // `root`.
    if (!target)
        target = root;
    // mapFrom turns the point into `target`'s own coordinates, so the click lands on the same spot
    // of the screen that `pos` names in `root`.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(root, pos));
}

// The centre of `child`, in `root`'s coordinates; `child` must lie inside `root` for mapTo.
// Example: a 200×36 child at (100, 40) has rect().center() (99, 17), since QRect's centre rounds
// down over its inclusive edges, so the result is (199, 57).
QPoint centreIn(QWidget *root, QWidget *child)
{
    return child->mapTo(root, child->rect().center());
}

// The fixture, plus what only the window controller needs: a compositor fake, two fake screens,
// and a pane factory that a test fills in before it makes a view.
class SettingsWindowTest : public test::SettingsWindowFixture
{
protected:
    // A closed window is deleted on a later turn of the event loop: it goes
    // here, while the desktop fakes it follows are still alive.
    ~SettingsWindowTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Reads `panes` as it stands at the call, so a test sets panes.pane or panes.modal first.
    // showRoot also shows and settles the view.
    std::unique_ptr<SettingsRootView> makeRoot() { return showRoot(panes); }

    // The controller's content: a fresh root view each time, the last one
    // made kept in `root`.
    SettingsWindowController::ContentFactory rootsInto(QPointer<SettingsRootView> &root)
    {
        // Captures `root` by reference, so the QPointer must outlive the controller. It goes null
        // by itself once the view is deleted with its window. Each call makes a new view, and this
        // view's sign-out callback does nothing, so `signedOut` never counts for controller
        // windows.
        return [this, &root]() -> QWidget * {
            // A raw pointer handed to the controller; the test's QPointer only watches it.
            root = new SettingsRootView(services(), panes, [] {});
            return root;
        };
    }

    // One compositor fake, built with false, shared by every controller test here.
    FakeCompositorStatus compositor{false};
    // Two screens side by side, the pointer on the second, whose panel takes
    // its top 32 pixels.
    DesktopScreens screens{[] {
                               // Each ScreenArea is the full screen, then its work area. The
                               // second spans x 1280..3199, so the pointer's x of 2000 picks it,
                               // and its work area is the full screen less 32 rows at the top.
                               return QList<ScreenArea>{{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)},
                                                        {QRect(1280, 0, 1920, 1080), QRect(1280, 32, 1920, 1048)}};
                           },
                           [] { return QPoint(2000, 500); }};
    // Empty until a test sets pane or modal. Because makeRoot and rootsInto read it on each call,
    // a change reaches only views made after it.
    SettingsPaneFactory panes;
};

} // namespace

// The window's life: nothing is built before the first show, a second show reuses the window, and
// a close deletes the window and its content. The next show builds a fresh view that starts at
// home.
TEST_F(SettingsWindowTest, ControllerBuildsOneWindowAndAFreshOneAfterClose)
{
    // Counts calls to the factory, which proves the controller builds content only on show.
    int made = 0;
    QPointer<SettingsRootView> lastRoot;
    // Written out here rather than through rootsInto, so each call can be counted.
    SettingsWindowController controller([&]() -> QWidget * {
        ++made;
        auto *root = new SettingsRootView(services(), panes, [] {});
        lastRoot = root;
        return root;
    },
                                        compositor, screens);
    // tearDown on a controller that was never shown must call no factory and leave no window.
    controller.tearDown();
    EXPECT_EQ(made, 0) << "tearDown before any show does nothing";
    EXPECT_FALSE(controller.isVisible());

    controller.show();
    // A show while the window is up makes nothing new, so `made` stays 1.
    controller.show();
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(controller.window());
    EXPECT_TRUE(controller.isVisible());
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Solvane"));
    // Equal minimum and maximum sizes fix the window's size.
    EXPECT_EQ(controller.window()->minimumSize(), controller.window()->maximumSize()) << "fixed size";
    // Centred on the work area of the screen under the pointer: the second one.
    const QRect second(1280, 32, 1920, 1048);
    // The work area's centre is ((1280+3199)/2, (32+1079)/2) = (2239, 555). For a window w×h, the
    // expected top-left is (2239 − w/2, 555 − h/2).
    EXPECT_EQ(controller.window()->pos(),
              second.center() - QPoint(controller.window()->width() / 2, controller.window()->height() / 2));
    ASSERT_TRUE(lastRoot);
    // The content inside the window is 960×708, whatever the chrome around it adds.
    EXPECT_EQ(lastRoot->size(), QSize(960, 708));

    // Moved away from home, then closed by the window manager.
    lastRoot->navigation().select(SettingsPane::communication);
    // QPointers go null when their objects are deleted, which is how the test sees the deletion.
    QPointer<QWidget> first = controller.window();
    QPointer<SettingsRootView> firstRoot = lastRoot;
    // Deletion comes on a later turn of the event loop, so the checks below poll with waitUntil
    // instead of checking at once.
    first->close();
    ASSERT_TRUE(test::waitUntil([&] { return !controller.window(); }));
    EXPECT_FALSE(controller.isVisible());
    // Both the window and the view it held must be gone, not just hidden.
    ASSERT_TRUE(test::waitUntil([&] { return !first && !firstRoot; })) << "window and content are deleted";

    controller.show();
    // After a close, show calls the factory again.
    EXPECT_EQ(made, 2);
    ASSERT_TRUE(lastRoot);
    // The fresh view is back on howToUse with the modal shut, even though the old one was on
    // communication.
    EXPECT_EQ(lastRoot->navigation().selection(), SettingsPane::howToUse);
    EXPECT_FALSE(lastRoot->navigation().isSettingsModalOpen());
    controller.tearDown();
    // A second tearDown must do nothing.
    controller.tearDown();
}

TEST_F(SettingsWindowTest, WindowButtonsFadeOutUnderAModalAndBack)
{
    QPointer<SettingsRootView> root;
    SettingsWindowController controller(rootsInto(root), compositor, screens);
    controller.show();
    settle();
    WindowTitleBar *bar = RoomyWindowChrome::titleBar(controller.window());
    ASSERT_TRUE(bar);
    const QList<WindowButton *> buttons = bar->buttons();
    ASSERT_FALSE(buttons.isEmpty());
    // A hidden button counts as 0. A button with no opacity effect counts as fully opaque, 1.
    // Otherwise the effect's own opacity is used.
    auto opacity = [](QWidget *button) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
        return button->isHidden() ? 0.0 : effect ? effect->opacity() : 1.0;
    };
    // At rest every button is fully shown, with no effect holding it partly faded.
    for (QWidget *button : buttons)
        EXPECT_EQ(opacity(button), 1.0);

    root->navigation().openSettingsFromMenu();
    // After 0.2 s of virtual time the fade is under way, strictly between 0 and 1. After a further
    // 0.2 s, 0.4 s in all, every button is hidden.
    clock->advance(seconds(0.2));
    EXPECT_GT(opacity(buttons.first()), 0.0);
    EXPECT_LT(opacity(buttons.first()), 1.0);
    clock->advance(seconds(0.2));
    for (QWidget *button : buttons)
        EXPECT_TRUE(button->isHidden());

    // A small modal over the settings modal keeps them away; closing both
    // brings them back.
    root->navigation().setShowUpgrade(true);
    // Opened and closed with no time passing, so no spring of the upgrade modal has a chance to
    // run.
    root->navigation().setShowUpgrade(false);
    root->navigation().closeSettingsModal();
    // 0.1 s after the settings modal closes, the buttons are shown again but still fading in.
    clock->advance(seconds(0.1));
    EXPECT_FALSE(buttons.first()->isHidden());
    EXPECT_LT(opacity(buttons.first()), 1.0);
    // settle runs a full second of virtual time, enough for the fade-in to end at 1.
    settle();
    for (QWidget *button : buttons)
        EXPECT_EQ(opacity(button), 1.0);
    // Closes the window now; the fixture's destructor then deletes it while the compositor and
    // screen fakes still exist.
    controller.tearDown();
}

// The title bar lies over the top of the body. With its buttons faded away
// under the settings modal it must take no clicks, however often the window
// lays it out again (a dialog of the window, a change of activation), or the
// modal's close button under it stops working; once they are back, they
// take clicks again.
TEST_F(SettingsWindowTest, TitleBarWithItsButtonsFadedLeavesTheModalsCloseButtonClickable)
{
    QPointer<SettingsRootView> root;
    SettingsWindowController controller(rootsInto(root), compositor, screens);
    controller.show();
    settle();
    QWidget *window = controller.window();
    WindowTitleBar *bar = RoomyWindowChrome::titleBar(window);
    ASSERT_TRUE(bar && root);
    QAbstractButton *close = root->settingsModal()->closeButton();
    // The test proves something only if the close button's centre lies inside the bar. The bar's
    // geometry is in its parent's coordinates, which this compares with the window's.
    ASSERT_TRUE(bar->geometry().contains(centreIn(window, close))) << "the close button lies under the title bar";

    // Each thing that may lay the bar out again runs in its own round, and SCOPED_TRACE names it
    // on failure.
    const struct
    {
        const char *relayout;
        std::function<void()> run;
    } relayouts[] = {
        {"a dialog of the window opened and accepted", [&] {
             // WA_DeleteOnClose lets the dialog delete itself once accepted, so no round leaks a
             // dialog.
             auto *dialog = new QDialog(window);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->open();
             // Lets the dialog show before it is accepted, so the window really goes through the
             // open and the close.
             QCoreApplication::processEvents();
             dialog->accept();
         }},
        {"the window activated again", [&] {
             // A synthetic ActivationChange, sent straight to the window and handled before
             // sendEvent returns.
             QEvent activation(QEvent::ActivationChange);
             QCoreApplication::sendEvent(window, &activation);
         }},
    };
    for (const auto &relayout : relayouts) {
        SCOPED_TRACE(relayout.relayout);
        // Each round opens the settings anew, because the previous round closed them.
        root->navigation().openSettingsFromMenu();
        settle();
        ASSERT_TRUE(root->navigation().isSettingsModalOpen());
        for (QWidget *button : bar->buttons())
            ASSERT_TRUE(button->isHidden());
        relayout.run();
        // Runs any layout posted by the relayout before the click is aimed.
        QCoreApplication::processEvents();

        // clickAt goes through childAt, so if the bar still takes mouse events it gets the click,
        // and the modal stays open.
        clickAt(window, centreIn(window, close));
        EXPECT_FALSE(root->navigation().isSettingsModalOpen()) << "the click went to the title bar";
        // Closes the modal whatever the click did, so the next round starts from a closed state.
        root->navigation().closeSettingsModal();
        settle();
        WindowButton *minimize = bar->minimizeButton();
        ASSERT_FALSE(minimize->isHidden());
        // The widget found at the button's centre must be the button itself, so once shown again
        // the bar takes clicks.
        EXPECT_EQ(window->childAt(centreIn(window, minimize)), minimize) << "the window buttons take no clicks";
    }
    controller.tearDown();
}

TEST_F(SettingsWindowTest, HomeShowsHowToUseAndTheSidebarSwitchesPanes)
{
    auto root = makeRoot();
    ASSERT_EQ(root->homeItems().size(), 2);
    EXPECT_TRUE(root->homeItems()[0]->isActive());
    // The active item's label is neutral950 and the other is neutral600, both resolved against the
    // view so its palette applies.
    EXPECT_EQ(root->homeItems()[0]->labelColor(), DSColor::neutral950.resolve(root.get()));
    EXPECT_EQ(root->homeItems()[1]->labelColor(), DSColor::neutral600.resolve(root.get()));
    ASSERT_TRUE(root->homeContent());
    EXPECT_EQ(root->homeContent()->objectName(), QStringLiteral("pane-howToUse"));
    // Only the direct parent is checked: how to use sits straight in its slot.
    EXPECT_FALSE(root->homeContent()->parentWidget()->inherits("QScrollArea")) << "how to use does not scroll";

    clickAt(root.get(), centreIn(root.get(), root->homeItems()[1]));
    EXPECT_EQ(root->navigation().selection(), SettingsPane::communication);
    EXPECT_TRUE(root->homeItems()[1]->isActive());
    EXPECT_FALSE(root->homeItems()[0]->isActive());
    ASSERT_TRUE(root->homeContent());
    // static_cast assumes the communication pane is a SettingsCard; its heading identifies it.
    EXPECT_EQ(static_cast<SettingsCard *>(root->homeContent())->heading(), QStringLiteral("Writing style"));
    // Walks every ancestor, because a scroll area holds its content through a viewport, so the
    // scroll area is never the direct parent.
    QWidget *ancestor = root->homeContent();
    bool scrolls = false;
    while ((ancestor = ancestor->parentWidget()))
        scrolls = scrolls || ancestor->inherits("QScrollArea");
    EXPECT_TRUE(scrolls);
}

TEST_F(SettingsWindowTest, ChipShowsProfileNameElseEmailElseDash)
{
    // The email is removed before the view is built. The inner block destroys that view before the
    // next one is made.
    account->session->email.reset();
    {
        auto root = makeRoot();
        EXPECT_EQ(root->userChip()->name(), QStringLiteral("—"));
    }
    // A fresh confirmed session brings the email back.
    account->session = ScriptedAccountService::confirmed();
    auto root = makeRoot();
    EXPECT_EQ(root->userChip()->name(), QStringLiteral("ada@example.com"));
    // name() returns the text unchanged, tags included.
    root->setProfileName(QStringLiteral("Ada <b>Lovelace</b>"));
    EXPECT_EQ(root->userChip()->name(), QStringLiteral("Ada <b>Lovelace</b>"));
    // An empty profile name counts as none, so the chip falls back to the email.
    root->setProfileName(QString());
    EXPECT_EQ(root->userChip()->name(), QStringLiteral("ada@example.com"));
}

TEST_F(SettingsWindowTest, UserMenuSitsAboveTheChipAndClosesOnAnyClickOutside)
{
    auto root = makeRoot();
    UserChip *chip = root->userChip();
    clickAt(root.get(), centreIn(root.get(), chip));
    // Lets the menu's spring finish, which is why the progress below is exactly 1.
    settle();
    ASSERT_TRUE(root->navigation().menuOpen());
    EXPECT_TRUE(chip->isFilled()) << "the chip stays grey while its menu is open";
    UserMenu *menu = root->userMenu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->size(), QSize(200, 96));
    const QRect chipRect(chip->mapTo(root.get(), QPoint(0, 0)), chip->size());
    const QRect menuRect(menu->mapTo(root.get(), QPoint(0, 0)), menu->size());
    EXPECT_EQ(menuRect.left(), chipRect.left());
    // QRect::bottom is inclusive, so bottom()+1 is the first row below the menu, and the gap to
    // the chip is 8 rows. Example: a chip top at 600 puts the menu on rows 496..591.
    EXPECT_EQ(menuRect.bottom() + 1, chipRect.top() - 8);
    EXPECT_EQ(menu->rowColor(menu->logOutRow()), DSColor::destructive.resolve(menu));
    EXPECT_EQ(menu->settingsRow()->height(), 40);
    EXPECT_EQ(menu->logOutRow()->height(), 36);
    EXPECT_DOUBLE_EQ(root->userMenuProgress(), 1.0);

    // A click on the chip goes to the menu's ground and closes it.
    clickAt(root.get(), centreIn(root.get(), chip));
    settle();
    EXPECT_FALSE(root->navigation().menuOpen());
    EXPECT_FALSE(root->userMenuLayer()->isVisible());

    // So does a click anywhere else, and it does nothing more.
    root->navigation().setMenuOpen(true);
    settle();
    clickAt(root.get(), centreIn(root.get(), root->homeItems()[1]));
    EXPECT_FALSE(root->navigation().menuOpen());
    // The click that closed the menu is swallowed: the home selection stays on howToUse.
    EXPECT_EQ(root->navigation().selection(), SettingsPane::howToUse);

    // "Settings" opens the settings modal on Profile.
    root->navigation().setMenuOpen(true);
    settle();
    // The settings row is clicked through clickAt, as a user would click it.
    clickAt(root.get(), centreIn(root.get(), menu->settingsRow()));
    settle();
    EXPECT_FALSE(root->navigation().menuOpen());
    // Opened from the menu, the modal starts on Profile.
    EXPECT_EQ(root->navigation().modalPane(), SettingsPane::profile);
}

TEST_F(SettingsWindowTest, ScrimsAreInertAndTheClosedModalPassesClicksThrough)
{
    auto root = makeRoot();
    EXPECT_FALSE(root->settingsModalLayer()->isVisible());
    // Closed: a click on the home sidebar reaches it.
    clickAt(root.get(), centreIn(root.get(), root->homeItems()[1]));
    EXPECT_EQ(root->navigation().selection(), SettingsPane::communication);

    root->navigation().openSettingsFromMenu();
    settle();
    ASSERT_TRUE(root->settingsModalLayer()->isVisible());
    EXPECT_DOUBLE_EQ(root->settingsModalProgress(), 1.0);
    SettingsModal *modal = root->settingsModal();
    EXPECT_EQ(modal->size(), QSize(900, 700));
    EXPECT_EQ(modal->closeButton()->accessibleName(), QStringLiteral("Close settings"));
    // Five modal panes; index 4 is Account, as the click below shows.
    ASSERT_EQ(modal->sidebarItems().size(), 5);
    // The scrim beside the card takes the click and nothing changes.
    clickAt(root.get(), QPoint(5, 5));
    EXPECT_EQ(root->navigation().modalPane(), SettingsPane::profile);
    EXPECT_EQ(root->navigation().selection(), SettingsPane::communication);

    clickAt(root.get(), centreIn(root.get(), modal->sidebarItems()[4]));
    EXPECT_EQ(root->navigation().modalPane(), SettingsPane::account);
    EXPECT_TRUE(modal->sidebarItems()[4]->isActive());

    // The small modal's scrim is inert too.
    root->navigation().setShowChangePassword(true);
    ASSERT_TRUE(root->currentModal());
    ASSERT_TRUE(root->modalLayer()->isVisible());
    clickAt(root.get(), QPoint(5, 5));
    EXPECT_TRUE(root->navigation().showChangePassword());
    // qobject_cast gives null if the small modal is not a ModalShell, and the ASSERT stops the
    // test there.
    auto *shell = qobject_cast<ModalShell *>(root->currentModal());
    ASSERT_TRUE(shell);
    clickAt(root.get(), centreIn(root.get(), shell->closeButton()));
    EXPECT_FALSE(root->navigation().showChangePassword());
    EXPECT_FALSE(root->modalLayer()->isVisible());
    EXPECT_EQ(root->navigation().modalPane(), SettingsPane::account) << "back on Account";

    clickAt(root.get(), centreIn(root.get(), modal->closeButton()));
    // The pane is cleared at once, but the layer is hidden only after the closing spring, hence
    // the settle.
    EXPECT_EQ(root->navigation().modalPane(), std::nullopt);
    settle();
    EXPECT_FALSE(root->settingsModalLayer()->isVisible());
    EXPECT_EQ(root->navigation().selection(), SettingsPane::communication) << "home pane kept";
}

TEST_F(SettingsWindowTest, ASmallModalClosesWithEscapeAndWithTheSettingsItBelongsTo)
{
    auto root = makeRoot();
    openSettingsOn(*root, SettingsPane::account);
    root->navigation().setShowChangePassword(true);
    settle();
    ASSERT_TRUE(root->currentModal());
    // Escape is sent to the view itself, which handles it for the topmost layer.
    QTest::keyClick(root.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(root->navigation().showChangePassword());
    EXPECT_FALSE(root->modalLayer()->isVisible());
    EXPECT_EQ(root->navigation().modalPane(), SettingsPane::account) << "Escape closes the small modal only";

    // Settings closed from elsewhere (the tray's Open Solvane) takes its
    // small modal along.
    root->navigation().setShowChangePassword(true);
    settle();
    ASSERT_TRUE(root->modalLayer()->isVisible());
    // A home request from outside closes the settings modal and the small modal with it.
    deepLink.requestHome();
    settle();
    EXPECT_FALSE(root->modalLayer()->isVisible());
    EXPECT_EQ(root->currentModal(), nullptr);
    EXPECT_FALSE(root->settingsModalLayer()->isVisible());
}

TEST_F(SettingsWindowTest, ModalOpensWithASpringAndAtOnceUnderReducedMotion)
{
    auto root = makeRoot();
    root->navigation().openSettingsFromMenu();
    // Delivers what opening posted before the clock moves, so the spring has started when time
    // passes.
    QCoreApplication::processEvents();
    // 50 ms in, the spring is partway: above 0 and below 1.
    clock->advance(seconds(0.05));
    const double early = root->settingsModalProgress();
    EXPECT_GT(early, 0.0);
    EXPECT_LT(early, 1.0);
    // The modal's y partway through, compared once the spring ends. A smaller y means higher on
    // screen.
    const int risen = root->settingsModal()->y();
    settle();
    EXPECT_DOUBLE_EQ(root->settingsModalProgress(), 1.0);
    EXPECT_LT(root->settingsModal()->y(), risen) << "the modal rises into place";

    // The preference is read at each transition, so turning it on after opening makes the close
    // jump, with no time passing, to progress 0 and a hidden layer.
    motion.setReduceMotion(true);
    root->navigation().closeSettingsModal();
    EXPECT_DOUBLE_EQ(root->settingsModalProgress(), 0.0);
    EXPECT_FALSE(root->settingsModalLayer()->isVisible());
}

TEST_F(SettingsWindowTest, UpgradeLinkWhileOpenShowsPlanWithTheUpgradeModal)
{
    auto root = makeRoot();
    deepLink.requestUpgrade();
    // The open view takes the request at once, so nothing is left pending.
    EXPECT_FALSE(deepLink.pendingUpgrade());
    settle();
    EXPECT_EQ(root->navigation().modalPane(), SettingsPane::planBilling);
    EXPECT_EQ(root->settingsModal()->shownPane(), SettingsPane::planBilling);
    ASSERT_TRUE(root->currentModal());
    EXPECT_TRUE(root->modalLayer()->isVisible());
    // Remembers the first upgrade modal, so the next one can be told apart from it.
    QPointer<QWidget> first = root->currentModal();

    // Closing the upgrade modal leaves Plan & billing; a new one is new.
    root->navigation().setShowUpgrade(false);
    // Closing the upgrade modal leaves the settings modal on Plan & billing.
    EXPECT_EQ(root->navigation().modalPane(), SettingsPane::planBilling);
    deepLink.requestUpgrade();
    ASSERT_TRUE(root->currentModal());
    // A new request builds a new widget rather than showing the old one again.
    EXPECT_NE(root->currentModal(), first.data());
}

TEST_F(SettingsWindowTest, PaneFactoryFillsTheSlotsWithTheRootsModels)
{
    QList<SettingsPane> asked;
    // Records each pane the view asks for and returns null for every pane but Account. The label
    // built from the view's account model shows that the callback gets the view.
    panes.pane = [&](SettingsPane pane, SettingsRootView &root) -> QWidget * {
        asked << pane;
        if (pane != SettingsPane::account)
            return nullptr;
        auto *label = new QLabel(root.accountModel().email());
        label->setObjectName(QStringLiteral("accountPane"));
        return label;
    };
    int modals = 0;
    // The callback must pass `onClose` on to the shell, or the small modal could not close itself.
    panes.modal = [&](SettingsModalKind kind, SettingsRootView &, std::function<void()> onClose) -> QWidget * {
        ++modals;
        EXPECT_EQ(kind, SettingsModalKind::deleteAccount);
        return new ModalShell(350, 350, onClose, new QLabel(QStringLiteral("Delete")));
    };
    auto root = makeRoot();
    // setModalSelection opens the settings modal straight on Account.
    root->navigation().setModalSelection(SettingsPane::account);
    settle();
    ASSERT_TRUE(root->settingsModal()->paneView());
    EXPECT_EQ(root->settingsModal()->paneView()->objectName(), QStringLiteral("accountPane"));
    // howToUse is asked for by home.
    EXPECT_TRUE(asked.contains(SettingsPane::howToUse));
    root->navigation().setShowDeleteAccount(true);
    // The modal factory runs once, at the moment the flag is set.
    EXPECT_EQ(modals, 1);
    ASSERT_TRUE(root->currentModal());
    // The shell adds 48 in each direction to its 350×350 card: 398×398, as ModalShellTest shows
    // for its own sizes.
    EXPECT_EQ(root->currentModal()->size(), QSize(350 + 48, 350 + 48));
}

TEST_F(SettingsWindowTest, LogOutRunsOnceAndSignsOutHereEvenWhenTheServerFails)
{
    auto root = makeRoot();
    // hold keeps the signOut call pending until release.
    account->hold(QStringLiteral("signOut"));
    root->navigation().setMenuOpen(true);
    settle();
    clickAt(root.get(), centreIn(root.get(), root->userMenu()->logOutRow()));
    // A second logOut, made while the first is still pending, must not call the service again, so
    // the count stays 1.
    root->logOut();
    EXPECT_EQ(account->calls.count(QStringLiteral("signOut")), 1);
    EXPECT_TRUE(root->accountModel().isSigningOut());
    EXPECT_FALSE(root->navigation().menuOpen());

    // The session is gone from this computer whatever the server says.
    account->failures.insert_or_assign(QStringLiteral("signOut"), AccountError::network());
    account->release(QStringLiteral("signOut"));
    // The result arrives asynchronously, and showRoot's callback counts it in `signedOut`.
    ASSERT_TRUE(test::waitUntil([&] { return signedOut == 1; }));
    EXPECT_FALSE(root->accountModel().isSigningOut());
    // A failed server sign-out shows no error, since the session here is gone anyway.
    EXPECT_TRUE(root->signOutErrorText()->isHidden());
    root->logOut();
    // fence flushes anything the extra logOut posted before the counts are checked.
    test::fence();
    EXPECT_EQ(account->calls.count(QStringLiteral("signOut")), 1);
    EXPECT_EQ(signedOut, 1);
}

TEST(ModalShellTest, KeepsAGivenHeightElseFollowsItsContent)
{
    auto *tall = new QWidget;
    tall->setMinimumSize(100, 600);
    // 300 is a fixed card height, which holds against content 600 tall.
    ModalShell fixed(350, 300, [] {}, tall);
    EXPECT_EQ(fixed.cardRect().size(), QSize(350, 300));
    // The outside is the card plus 48 each way: 350+48 = 398 and 300+48 = 348.
    EXPECT_EQ(fixed.size(), QSize(398, 348));

    auto *content = new QWidget;
    content->setFixedSize(200, 120);
    int closed = 0;
    // With no height given, the card follows its content: 120 + 48 = 168.
    ModalShell free(350, std::nullopt, [&] { ++closed; }, content);
    EXPECT_EQ(free.cardRect().size(), QSize(350, 120 + 48));
    // Shown, so the layout places the close button before its geometry is read.
    free.show();
    const QRect card = free.cardRect();
    const QRect close = free.closeButton()->geometry();
    EXPECT_EQ(close.size(), QSize(24, 24));
    EXPECT_EQ(close.top(), card.top() + 16);
    // right() is inclusive, so the button's right edge sits 16 pixels in from the card's.
    EXPECT_EQ(close.right(), card.right() - 16);
    // (12, 12) is the centre of the 24×24 button.
    QTest::mouseClick(free.closeButton(), Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(closed, 1);
}

TEST(SettingsControlsTest, ChipsWriteOnEveryClickAlsoTheChosenOne)
{
    std::optional<QString> value;
    QStringList writes;
    SettingsSegmented chips({QStringLiteral("Short"), QStringLiteral("Medium")},
                            {[&] { return value; },
                             [&](const std::optional<QString> &v) {
                                 value = v;
                                 writes << v.value_or(QStringLiteral("-"));
                             }});
    chips.show();
    ASSERT_EQ(chips.chips().size(), 2);
    for (QAbstractButton *chip : chips.chips())
        EXPECT_EQ(chips.outlineColor(chip->text()), DSColor::neutral200.resolve(&chips)) << "nothing chosen";
    QAbstractButton *medium = chips.chips()[1];
    QTest::mouseClick(medium, Qt::LeftButton, {}, medium->rect().center());
    QTest::mouseClick(medium, Qt::LeftButton, {}, medium->rect().center());
    // A click on the chip already chosen calls the setter again, even though the value is
    // unchanged.
    EXPECT_EQ(writes, QStringList({QStringLiteral("Medium"), QStringLiteral("Medium")}));
    EXPECT_TRUE(chips.isChosen(QStringLiteral("Medium")));
    EXPECT_EQ(chips.outlineColor(QStringLiteral("Medium")), DSColor::neutral950.resolve(&chips));
    EXPECT_EQ(medium->height(), 32);
    EXPECT_EQ(medium->accessibleName(), QStringLiteral("Medium"));

    // An empty option list makes no chips. stored() gives a binding that keeps its own value.
    SettingsSegmented none({}, SettingsBinding<std::optional<QString>>::stored());
    EXPECT_TRUE(none.chips().isEmpty());
}

// The focused chip and the chosen one never look alike: the chosen chip's
// edge is its dark rim, the focus ring lies inside the rim with the chip's
// fill between them.
TEST(SettingsControlsTest, TheFocusedChipAndTheChosenOneLookApart)
{
    QWidget window;
    takeKeyboardFocusIn(&window);
    auto *column = new QVBoxLayout(&window);
    auto *chosen = new SettingsSegmented({QStringLiteral("Casual")},
                                         SettingsBinding<std::optional<QString>>::stored(QStringLiteral("Casual")));
    auto *focused = new SettingsSegmented({QStringLiteral("Casual")}, SettingsBinding<std::optional<QString>>::stored());
    column->addWidget(chosen);
    column->addWidget(focused);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // refresh re-reads the binding, so the chosen chip is drawn chosen before it is grabbed.
    chosen->refresh();
    QAbstractButton *chip = focused->chips().constFirst();
    chip->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(chip->hasFocus());
    const QImage ringed = chip->grab().toImage();
    const QImage marked = chosen->chips().constFirst()->grab().toImage();
    chip->clearFocus();
    const QImage plain = chip->grab().toImage();
    const int x = ringed.width() / 2;
    const qreal ratio = ringed.devicePixelRatio();
    // Samples the middle column at logical row y, scaled to device pixels. At ratio 2, y 5 reads
    // pixel row 10.
    auto at = [&](const QImage &image, int y) { return image.pixelColor(x, int(y * ratio)); };
    EXPECT_EQ(at(ringed, 0), at(plain, 0)) << "the ring lies on the rim, where the chosen chip marks its choice";
    EXPECT_NE(at(marked, 0), at(ringed, 0));
    EXPECT_EQ(at(ringed, 2), at(plain, 2)) << "no gap of the fill between the rim and the ring";
    EXPECT_NE(at(ringed, 5), at(plain, 5)) << "no ring";
}

TEST(SettingsControlsTest, SelectWritesThenClosesAndMarksOnlyAnOption)
{
    std::optional<QString> value = QStringLiteral("French");
    int writes = 0;
    SettingsSelect select(QStringLiteral("Choose"),
                          {[&] { return value; },
                           [&](const std::optional<QString> &v) {
                               value = v;
                               ++writes;
                           }},
                          {QStringLiteral("English"), QStringLiteral("French")});
    select.show();
    // The select's face is 332×36.
    EXPECT_EQ(select.size(), QSize(332, 36));
    EXPECT_EQ(select.valueText(), QStringLiteral("French"));
    EXPECT_EQ(select.valueColor(), DSColor::neutral950.resolve(&select));

    // The chosen row, clicked again, writes again and closes.
    QTest::mouseClick(select.face(), Qt::LeftButton, {}, select.face()->rect().center());
    ASSERT_TRUE(select.isOpen());
    ASSERT_EQ(select.rows().size(), 2);
    // The list is 260 wide, narrower than the face.
    EXPECT_EQ(select.list()->width(), 260);
    EXPECT_TRUE(select.isMarked(QStringLiteral("French")));
    QAbstractButton *french = select.rows()[1];
    QTest::mouseClick(french, Qt::LeftButton, {}, french->rect().center());
    EXPECT_EQ(writes, 1);
    // The click wrote once and closed the list.
    EXPECT_FALSE(select.isOpen());

    // Escape closes without writing.
    select.open();
    // Escape, sent to the open list, closes it and leaves `writes` at 1.
    QTest::keyClick(select.list(), Qt::Key_Escape);
    EXPECT_FALSE(select.isOpen());
    EXPECT_EQ(writes, 1);

    // A value outside the options shows dark with no row marked.
    value = QStringLiteral("Klingon");
    // refresh re-reads the binding, so the value from outside shows.
    select.refresh();
    EXPECT_EQ(select.valueText(), QStringLiteral("Klingon"));
    EXPECT_EQ(select.valueColor(), DSColor::neutral950.resolve(&select));
    EXPECT_FALSE(select.isMarked(QStringLiteral("English")));
    EXPECT_FALSE(select.isMarked(QStringLiteral("French")));
    // The empty text is a value, not the placeholder.
    value = QString();
    // No refresh here: valueText reads the binding afresh each time.
    EXPECT_EQ(select.valueText(), QString());
    EXPECT_EQ(select.valueColor(), DSColor::neutral950.resolve(&select));
    value.reset();
    EXPECT_EQ(select.valueText(), QStringLiteral("Choose"));
    // Only a missing value shows the placeholder, in the lighter neutral500.
    EXPECT_EQ(select.valueColor(), DSColor::neutral500.resolve(&select));

    // A click outside closes it.
    QWidget outside;
    outside.show();
    select.open();
    // The list closes on a click in another window too.
    QTest::mouseClick(&outside, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(select.isOpen());

    SettingsSelect empty(QStringLiteral("None"), SettingsBinding<std::optional<QString>>::stored(), {});
    empty.show();
    empty.open();
    // With no options, the list still opens, empty.
    EXPECT_TRUE(empty.isOpen());
    EXPECT_TRUE(empty.rows().isEmpty());
    empty.close();
}

TEST(SettingsControlsTest, TextFieldWritesOnEveryEditAndSwitchOnEveryFlip)
{
    QStringList writes;
    QString text;
    SettingsTextField field({[&] { return text; },
                             [&](const QString &v) {
                                 text = v;
                                 writes << v;
                             }},
                            QStringLiteral("Your name"));
    field.show();
    EXPECT_EQ(field.size(), QSize(332, 36));
    EXPECT_EQ(field.lineEdit()->placeholderText(), QStringLiteral("Your name"));
    QTest::keyClicks(field.lineEdit(), QStringLiteral("Ada"));
    QTest::keyClick(field.lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    // Each keystroke writes the whole text, and Return writes nothing more: three letters and one
    // backspace make four writes.
    EXPECT_EQ(writes, QStringList({QStringLiteral("A"), QStringLiteral("Ad"), QStringLiteral("Ada"),
                                   QStringLiteral("Ad")}));
    // Set from outside, it shows the text and writes nothing back.
    text = QStringLiteral("Grace");
    // refresh shows the new text, and the setter must not fire for it, so `writes` stays at 4.
    field.refresh();
    EXPECT_EQ(field.lineEdit()->text(), QStringLiteral("Grace"));
    EXPECT_EQ(writes.size(), 4);

    bool on = false;
    int flips = 0;
    SettingsSwitch toggle({[&] { return on; },
                           [&](const bool &v) {
                               on = v;
                               ++flips;
                           }});
    toggle.show();
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.rect().center());
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.rect().center());
    // Each click flips and writes, so two clicks bring it back to off.
    EXPECT_EQ(flips, 2);
    EXPECT_FALSE(on);
    // The keyboard: the focus shows, Space flips it.
    toggle.activateWindow();
    // The window must be active before the focus and the Space key reach the switch.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&toggle));
    const QImage plain = toggle.grab().toImage();
    toggle.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(toggle.hasFocus());
    EXPECT_NE(toggle.grab().toImage(), plain) << "the switch shows no focus";
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_TRUE(on);
}

TEST(SettingsControlsTest, RowReadsItsControlOutByTheLabel)
{
    auto *toggle = new SettingsSwitch(SettingsBinding<bool>::stored(true));
    SettingsRow row(QStringLiteral("Show in taskbar"), std::nullopt, toggle);
    // The row names its control after the label, so a screen reader reads the label with it.
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show in taskbar"));
    EXPECT_EQ(row.descriptionText(), nullptr);
    // A null control is accepted; only the description is checked here.
    SettingsRow described(QStringLiteral("Delete account"), QStringLiteral("Permanently delete your account and data."),
                          nullptr);
    ASSERT_TRUE(described.descriptionText());
    EXPECT_EQ(described.descriptionText()->currentColor(), DSColor::neutral500.resolve(&described));
}

TEST_F(SettingsWindowTest, RendersInBothAppearances)
{
    // A pane built from every control, so the renders show them.
    panes.pane = [](SettingsPane pane, SettingsRootView &) -> QWidget * {
        if (pane != SettingsPane::profile)
            return nullptr;
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        column->addWidget(new SettingsRow(QStringLiteral("Name"), std::nullopt,
                                          new SettingsTextField(SettingsBinding<QString>::stored(QStringLiteral("Ada")),
                                                                QStringLiteral("Your name"))));
        column->addWidget(new SettingsDivider);
        column->addWidget(new SettingsRow(
            QStringLiteral("Language"), QStringLiteral("The language you write in."),
            new SettingsSelect(QStringLiteral("Choose"), SettingsBinding<std::optional<QString>>::stored(),
                               {QStringLiteral("English (US)"), QStringLiteral("French")})));
        column->addWidget(new SettingsDivider);
        column->addWidget(new SettingsRow(
            QStringLiteral("Tone"), std::nullopt,
            new SettingsSegmented({QStringLiteral("Casual"), QStringLiteral("Professional")},
                                  SettingsBinding<std::optional<QString>>::stored(QStringLiteral("Casual")))));
        column->addWidget(new SettingsDivider);
        column->addWidget(new SettingsRow(QStringLiteral("Show in taskbar"), std::nullopt,
                                          new SettingsSwitch(SettingsBinding<bool>::stored(true))));
        return new SettingsCard(QStringLiteral("Profile"), body);
    };
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QString suffix = appearance == Appearance::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The palette holds until the end of this round; the view is made inside the round so it
        // picks the palette up.
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        auto root = makeRoot();
        settle();
        // Settles, grabs the view, checks the size and the render faults, then writes
        // `<name>-<light|dark>.png` to the gallery directory.
        auto save = [&](const QString &name) {
            settle();
            const QImage image = root->grab().toImage();
            // 960×708 logical pixels, times the device pixel ratio.
            EXPECT_EQ(image.size(), QSize(960, 708) * image.devicePixelRatio());
            const QStringList faults = test::renderFaults(*root, image);
            EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << "-" << suffix.toStdString() << ":\n"
                                          << faults.join('\n').toStdString();
            EXPECT_TRUE(image.save(settingsGalleryDir() + QStringLiteral("/%1-%2.png").arg(name, suffix)));
        };
        save(QStringLiteral("home"));
        root->navigation().setMenuOpen(true);
        save(QStringLiteral("user-menu"));
        root->navigation().setMenuOpen(false);
        // One render per modal pane, each saved under the pane's id.
        for (SettingsPane pane : SettingsPanes::modal) {
            root->navigation().setModalSelection(pane);
            save(QStringLiteral("modal-") + SettingsPanes::id(pane));
        }
        // The upgrade modal, over the last modal pane.
        root->navigation().setShowUpgrade(true);
        save(QStringLiteral("modal-upgrade"));
    }
}

// The window as a keyboard user meets it: Tab reaches the buttons, the one
// in focus shows a ring, Return presses it; Escape closes what is on top,
// the window last.
TEST_F(SettingsWindowTest, TheKeyboardWalksTheWindowAndEscapeClosesIt)
{
    QPointer<SettingsRootView> root;
    SettingsWindowController controller(rootsInto(root), compositor, screens);
    controller.show();
    QPointer<QWidget> window = controller.window();
    ASSERT_TRUE(window && root);
    // Key events go to the focus widget, so the window must be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    settle();

    QStringList stops;
    // Six Tab presses, each stop named by its accessible name, or else its object name. Unlike
    // walkRound, this does not check that Tab comes back round.
    for (int i = 0; i < 6; ++i) {
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window.data(), Qt::Key_Tab);
        focused = QApplication::focusWidget();
        ASSERT_TRUE(focused && window->isAncestorOf(focused)) << "Tab " << i + 1 << " left the window";
        const QString name = focused->accessibleName().isEmpty() ? focused->objectName() : focused->accessibleName();
        stops << name;
        const QImage ringed = focused->grab().toImage();
        focused->clearFocus();
        EXPECT_NE(ringed, focused->grab().toImage()) << name.toStdString() << " shows no focus";
        // Gives the focus back with the Tab reason, so the next Tab goes on from this stop.
        focused->setFocus(Qt::TabFocusReason);
    }
    // The home sidebar's communication item must be among the first six stops.
    EXPECT_TRUE(stops.contains(SettingsPanes::title(SettingsPane::communication))) << stops.join(", ").toStdString();

    auto *item = root->findChild<QWidget *>(QStringLiteral("home-communication"));
    ASSERT_TRUE(item);
    item->setFocus(Qt::TabFocusReason);
    // Return presses the focused item, just as a click does.
    QTest::keyClick(item, Qt::Key_Return);
    EXPECT_EQ(root->navigation().selection(), SettingsPane::communication);

    root->navigation().setMenuOpen(true);
    settle();
    // Escape goes to whatever has the focus while the menu is open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(root->navigation().menuOpen()) << "Escape leaves the user menu open";
    root->navigation().openSettingsFromMenu();
    settle();
    ASSERT_TRUE(root->navigation().isSettingsModalOpen());
    // Falls back to the window when nothing has the focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(root->navigation().isSettingsModalOpen()) << "Escape leaves the settings modal open";
    // The window must survive this Escape: one key closes only the topmost thing.
    ASSERT_TRUE(controller.window()) << "one Escape closed two things";
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(), Qt::Key_Escape);
    // The window goes on a later turn of the event loop, so the test waits up to 2000 ms for it.
    EXPECT_TRUE(test::waitUntil([&] { return !controller.window(); }, 2000)) << "Escape leaves the window open";
}

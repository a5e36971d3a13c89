#include "MenubarUI/MenubarController.h"

#include "Foundation/TestClock.h"
#include "MenubarUI/ToastView.h"
#include "DesignSystem/DSAppearance.h"
#include "Contrast.h"
#include "RenderCheck.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

class MenubarControllerTest : public ::testing::Test
{
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    MenubarController controller{{"1.0", "abc"}, clock, DesktopScreens{}, false};

    QStringList titles() const
    {
        QStringList out;
        for (QAction *action : controller.menu()->actions())
            out << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return out;
    }

    QMenu *microphoneMenu() const { return controller.microphoneItem()->menu(); }

    std::optional<MenubarAction> nextAction()
    {
        return test::awaitWithin(controller.actions().next(), 1000);
    }
};

TEST_F(MenubarControllerTest, TheMenuListsItsItemsInOrderWithTheirStartingVisibility)
{
    EXPECT_EQ(titles(), (QStringList{"Sign in…", "Open Solvane", "Check for Updates…", "Settings…", "Microphone",
                                     "Communication language", "Show Onboarding…", "—", "Talk to support",
                                     "Share feedback", "—", "About Solvane", "Quit Solvane"}));
    EXPECT_FALSE(controller.signInItem()->isVisible());
    EXPECT_FALSE(controller.microphoneItem()->isVisible());
    EXPECT_FALSE(controller.languageItem()->isVisible());
    EXPECT_FALSE(controller.onboardingItem()->isVisible());
    EXPECT_EQ(controller.openSettingsItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
}

TEST_F(MenubarControllerTest, LockingGreysFiveItemsAndShowsSignIn)
{
    controller.setMenuSources(MenubarMicrophoneSource{}, MenubarLanguageSource{});
    controller.setOnboardingItemVisible(true);
    for (int round = 0; round < 2; ++round) { // twice in a row changes nothing further
        controller.setLocked(true);
        EXPECT_TRUE(controller.signInItem()->isVisible());
        for (QAction *item : {controller.openSolvaneItem(), controller.openSettingsItem(), controller.microphoneItem(),
                              controller.languageItem(), controller.onboardingItem()}) {
            EXPECT_TRUE(item->isVisible()) << item->text().toStdString();
            EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
        }
        EXPECT_TRUE(controller.updateItem()->isEnabled());
    }
    controller.setLocked(false);
    controller.setLocked(false);
    EXPECT_FALSE(controller.signInItem()->isVisible());
    EXPECT_TRUE(controller.openSettingsItem()->isEnabled());
    EXPECT_TRUE(controller.onboardingItem()->isEnabled());
}

TEST_F(MenubarControllerTest, EveryActionableItemYieldsItsAction)
{
    controller.signInItem()->trigger();
    EXPECT_EQ(nextAction(), MenubarAction::signIn);
    controller.updateItem()->trigger();
    EXPECT_EQ(nextAction(), MenubarAction::updateClicked);
    controller.menu()->actions().last()->trigger();
    EXPECT_EQ(nextAction(), MenubarAction::quit);
    controller.openSettingsItem()->trigger();
    EXPECT_EQ(nextAction(), MenubarAction::openSettings);
}

TEST_F(MenubarControllerTest, UpdateTitlesFollowTheState)
{
    controller.setUpdateState(MenubarController::UpdateState::available);
    EXPECT_EQ(controller.updateItem()->text(), "Update available");
    controller.setUpdateState(MenubarController::UpdateState::ready);
    EXPECT_EQ(controller.updateItem()->text(), "Update ready, restart now?");
    controller.setUpdateState(MenubarController::UpdateState::none);
    EXPECT_EQ(controller.updateItem()->text(), "Check for Updates…");
}

TEST_F(MenubarControllerTest, MicrophonesWithTheSameNameAreNumberedAndPickTheirOwnDevice)
{
    std::optional<QString> selected;
    QList<MenubarMicrophoneSource::Device> devices{{"a", "USB Mic"}, {"b", "USB Mic"}, {"c", "Desk"}, {"d", "USB Mic"},
                                                   {"e", "Desk %1 Mic"}, {"f", "Desk %1 Mic"}};
    controller.setMenuSources(MenubarMicrophoneSource{[&] { return devices; }, [&] { return selected; },
                                                      [&](std::optional<QString> uid) { selected = uid; }},
                              std::nullopt);
    controller.menuWillOpen();
    QStringList names;
    QList<bool> checks;
    for (QAction *entry : microphoneMenu()->actions()) {
        names << entry->text();
        checks << entry->isChecked();
    }
    EXPECT_EQ(names, (QStringList{"Default microphone", "USB Mic", "USB Mic (2)", "Desk", "USB Mic (3)", "Desk %1 Mic",
                                  "Desk %1 Mic (2)"}));
    EXPECT_EQ(checks, (QList<bool>{true, false, false, false, false, false, false}));

    microphoneMenu()->actions().at(2)->trigger();
    EXPECT_EQ(selected, QString("b"));
    controller.menuWillOpen();
    checks.clear();
    for (QAction *entry : microphoneMenu()->actions())
        checks << entry->isChecked();
    EXPECT_EQ(checks, (QList<bool>{false, false, true, false, false, false, false}));

    selected = QString("gone");
    controller.menuWillOpen();
    for (QAction *entry : microphoneMenu()->actions())
        EXPECT_FALSE(entry->isChecked()) << entry->text().toStdString();

    microphoneMenu()->actions().at(0)->trigger();
    EXPECT_EQ(selected, std::nullopt);
    EXPECT_FALSE(controller.languageItem()->isVisible());
}

TEST_F(MenubarControllerTest, LanguagesAreCheckedByExactTextAndNoSourceMeansNoCall)
{
    QString chosen = "English";
    int calls = 0;
    controller.setMenuSources(std::nullopt, MenubarLanguageSource{{"English", "German", "english"},
                                                                  [&] {
                                                                      ++calls;
                                                                      return std::optional<QString>(chosen);
                                                                  },
                                                                  [&](const QString &option) { chosen = option; }});
    controller.menuWillOpen();
    QMenu *languages = controller.languageItem()->menu();
    ASSERT_EQ(languages->actions().size(), 3);
    EXPECT_TRUE(languages->actions().at(0)->isChecked());
    EXPECT_FALSE(languages->actions().at(2)->isChecked());
    languages->actions().at(1)->trigger();
    EXPECT_EQ(chosen, "German");

    controller.setMenuSources(std::nullopt, std::nullopt);
    EXPECT_FALSE(controller.languageItem()->isVisible());
    const int before = calls;
    controller.menuWillOpen();
    EXPECT_EQ(calls, before);
}

TEST_F(MenubarControllerTest, AnErrorIconRevertsThreeSecondsAfterTheLastError)
{
    controller.setStatus(MenubarStatus::error);
    clock->advance(seconds(2));
    controller.setStatus(MenubarStatus::error);
    clock->advance(seconds(2.9));
    EXPECT_EQ(controller.currentStatus(), MenubarStatus::error);
    clock->advance(seconds(0.1));
    EXPECT_EQ(controller.currentStatus(), MenubarStatus::idle);

    controller.setStatus(MenubarStatus::error);
    controller.setStatus(MenubarStatus::idle);
    EXPECT_EQ(clock->pendingSleeps(), 0);
    EXPECT_EQ(controller.currentStatus(), MenubarStatus::idle);
}

TEST(MenubarVersionLineTest, VersionAndBuild)
{
    EXPECT_EQ(MenubarController::versionLine("123", "dev"), "123");
    EXPECT_EQ(MenubarController::versionLine("123", "a1b2c3d"), "123 · a1b2c3d");
    EXPECT_EQ(MenubarController::versionLine("123", ""), "123");
    EXPECT_EQ(MenubarController::versionLine("", "a1b2c3d"), "—");
}

TEST_F(MenubarControllerTest, ToastsAreShownForTheirTimeAndAnErrorIconIsDrawn)
{
    controller.present(ToastSeverity::error, "Couldn't save — Check your connection.");
    ASSERT_TRUE(controller.toastPanel().isVisible());
    EXPECT_EQ(controller.toastPanel().view()->toast().severity, MenubarUI::ToastSeverity::error);
    clock->advance(seconds(4));
    EXPECT_FALSE(controller.toastPanel().isVisible());
    EXPECT_FALSE(controller.currentIcon().isNull());
}

// Without a tray the warning is the only way to learn how to open Solvane:
// it stays however long the desktop takes to start, until it is clicked.
TEST_F(MenubarControllerTest, TheNoTrayWarningStaysUntilClicked)
{
    controller.sayTrayIsMissing();
    clock->advance(seconds(600));
    ASSERT_TRUE(controller.toastPanel().isVisible());
    EXPECT_EQ(controller.toastPanel().view()->toast().severity, MenubarUI::ToastSeverity::warning);
    EXPECT_EQ(controller.toastPanel().view()->toast().message,
              "Your desktop shows no tray icons. Launch Solvane again to open it.");
    QTest::mouseClick(controller.toastPanel().view(), Qt::LeftButton, {}, QPoint(40, 26));
    EXPECT_FALSE(controller.toastPanel().isVisible());
}

// Renders the menu and a toast of each severity, in light and dark, for
// looking at (build/renders/menubar).
TEST_F(MenubarControllerTest, RendersForReview)
{
    const QString dir = QDir::current().absoluteFilePath("renders/menubar");
    QDir().mkpath(dir);
    controller.setMenuSources(MenubarMicrophoneSource{[] { return QList<MenubarMicrophoneSource::Device>{{"a", "Desk Mic"}}; },
                                                      [] { return std::optional<QString>(); }, [](auto) {}},
                              MenubarLanguageSource{{"English"}, [] { return std::optional<QString>("English"); }, [](auto) {}});
    controller.setOnboardingItemVisible(true);
    controller.menu()->adjustSize();
    EXPECT_TRUE(controller.menu()->grab().save(dir + "/menu.png"));
    controller.setLocked(true);
    EXPECT_TRUE(controller.menu()->grab().save(dir + "/menu-locked.png"));

    const std::pair<MenubarUI::ToastSeverity, const char *> kinds[] = {
        {MenubarUI::ToastSeverity::info, "info"},
        {MenubarUI::ToastSeverity::warning, "warning"},
        {MenubarUI::ToastSeverity::error, "error"},
        {MenubarUI::ToastSeverity::success, "success"}};
    for (const char *appearance : {"light", "dark"}) {
        QImage sheet(340, 4 * 62 + 10, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QString(appearance) == "dark" ? QColor(40, 40, 40) : QColor(200, 200, 205));
        QPainter p(&sheet);
        int y = 10;
        for (const auto &[severity, name] : kinds) {
            std::optional<MenubarUI::ToastAction> action;
            if (severity == MenubarUI::ToastSeverity::warning)
                action = MenubarUI::ToastAction{"Upgrade", [] {}};
            const test::ScopedApplicationPalette palette(
                DSAppearance::palette(QString(appearance) == "dark" ? Appearance::Dark : Appearance::Light));
            MenubarUI::ToastView view(MenubarUI::Toast(severity, QString("A %1 toast that says what happened and what to do next, "
                                                                       "long enough to wrap")
                                                                   .arg(name),
                                                       action),
                                      {});
            QImage own(view.size(), QImage::Format_ARGB32_Premultiplied);
            own.fill(sheet.pixelColor(0, 0));
            view.render(&own, QPoint(), QRegion(), QWidget::DrawChildren);
            const QStringList faults = test::renderFaults(view, own);
            EXPECT_TRUE(faults.isEmpty()) << name << "-" << appearance << ":\n" << faults.join('\n').toStdString();
            p.drawImage(10, y, own);
            y += 62;
        }
        p.end();
        EXPECT_TRUE(sheet.save(QString("%1/toasts-%2.png").arg(dir, appearance)));
    }
}

// The menu's edge shows on a desktop as light or as dark as the menu, and
// against the menu's own fill, in either appearance; so do the separators
// between its groups of items (renders under build/renders/menubar).
TEST_F(MenubarControllerTest, TheMenusEdgeAndSeparatorsShowOnADesktopOfItsLightness)
{
    const QString dir = QDir::current().absoluteFilePath("renders/menubar");
    QDir().mkpath(dir);
    const std::pair<Appearance, QList<QColor>> cases[] = {
        {Appearance::Light, {QColor(Qt::white), QColor(0xf0, 0xf0, 0xf0), QColor(0xd8, 0xd8, 0xd8)}},
        {Appearance::Dark, {QColor(Qt::black), QColor(0x1e, 0x1e, 0x1e), QColor(0x30, 0x30, 0x30)}},
    };
    for (const auto &[appearance, desktops] : cases) {
        const char *name = appearance == Appearance::Dark ? "dark" : "light";
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        QMenu *menu = controller.menu();
        menu->setPalette(DSAppearance::palette(appearance));
        menu->adjustSize();
        const QImage shown = menu->grab().toImage();
        EXPECT_TRUE(shown.save(QStringLiteral("%1/menu-%2.png").arg(dir, QLatin1String(name))));
        const QColor fill = shown.pixelColor(4, shown.height() / 2);
        // Every side's outermost pixel, halfway along it.
        const QPoint sides[] = {{0, shown.height() / 2}, {shown.width() - 1, shown.height() / 2},
                                {shown.width() / 2, 0}, {shown.width() / 2, shown.height() - 1}};
        for (const QPoint &side : sides) {
            const QColor edge = shown.pixelColor(side);
            EXPECT_GE(test::contrastRatio(edge, fill), 3.0) << name << ": the edge against the menu";
            for (const QColor &desktop : desktops)
                EXPECT_GE(test::contrastRatio(edge, desktop), 3.0)
                    << name << ": the edge " << edge.name().toStdString() << " on a desktop of "
                    << desktop.name().toStdString();
        }
        int separators = 0;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                continue;
            ++separators;
            const QRect place = menu->actionGeometry(action);
            const QColor line = shown.pixelColor(place.center());
            EXPECT_GE(test::contrastRatio(line, fill), 3.0)
                << name << ": the separator " << line.name().toStdString() << " at y " << place.center().y()
                << " against the menu's " << fill.name().toStdString();
        }
        EXPECT_GE(separators, 2);
        menu->setPalette(QPalette());
    }
}

// The about box is wide enough for a window manager's title bar to show
// "About Solvane" whole beside its buttons, in the larger bold faces title
// bars use (the box's own content is much narrower).
TEST_F(MenubarControllerTest, TheAboutBoxLeavesItsTitleRoomInTheTitleBar)
{
    controller.showAbout();
    QWidget *box = controller.aboutBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Solvane"));
    QFont bar = box->font();
    bar.setBold(true);
    bar.setPointSizeF(bar.pointSizeF() * 1.25);
    const int title = QFontMetrics(bar).horizontalAdvance(box->windowTitle());
    // An icon and three buttons, 24 pixels or more each, and the bar's margins.
    EXPECT_GE(box->width(), title + 4 * 24 + 32) << "title " << title;
    box->close();
}

// A screen reader walks the accessible tree from the application down; the
// open tray menu and its items are on that road, under their names.
TEST_F(MenubarControllerTest, AnOpenTrayMenuIsInTheApplicationsAccessibleTree)
{
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(application);
    const auto findMenu = [&]() -> QAccessibleInterface * {
        for (int i = 0; i < application->childCount(); ++i)
            if (QAccessibleInterface *child = application->child(i); child && child->object() == controller.menu())
                return child;
        return nullptr;
    };
    EXPECT_FALSE(findMenu()) << "a closed menu is not listed";

    controller.menu()->popup(QPoint(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return controller.menu()->isVisible(); }, 2000));
    QAccessibleInterface *menu = findMenu();
    ASSERT_TRUE(menu) << "the open menu is a child of the application";
    EXPECT_EQ(application->indexOfChild(menu), application->childCount() - 1);
    EXPECT_EQ(menu->parent()->object(), qApp);
    QAccessibleInterface *quit = nullptr;
    for (int i = 0; i < menu->childCount() && !quit; ++i)
        if (menu->child(i)->text(QAccessible::Name) == QStringLiteral("Quit Solvane"))
            quit = menu->child(i);
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->role(), QAccessible::MenuItem);
    controller.menu()->hide();
    EXPECT_FALSE(findMenu());
}

} // namespace

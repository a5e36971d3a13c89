// The how-to-use, privacy and system panes and the shortcut recorder
// offscreen: what they show, what they enable, what clicks and keys do, and
// PNG renders in both appearances to look at.
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/FakeVideoPlayer.h"
#include "DesignSystem/HowToUseVideo.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/NotificationCenter.h"
#include "Platform/Audio/FakeAudioDevices.h"
#include "Platform/DesktopEffects/FakeWindowOcclusion.h"
#include "Platform/Keychain/FakeKeychain.h"
#include "Preferences/AudioInputPreferences.h"
#include "Preferences/PolicyNotifications.h"
#include "Preferences/Preferences.h"
#include "Settings/ApplicationListModel.h"
#include "Settings/ApplicationPickerDialog.h"
#include "Settings/DevicePanes.h"
#include "Settings/HowToUsePane.h"
#include "Settings/MicrophoneViewModel.h"
#include "Settings/PaneButton.h"
#include "Settings/PrivacyPane.h"
#include "Settings/PrivacyPaneViewModel.h"
#include "Settings/SettingsNavigation.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsModal.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsScrollBar.h"
#include "Settings/SettingsSelect.h"
#include "Settings/SettingsSwitch.h"
#include "Settings/SettingsText.h"
#include "Settings/ShortcutRecorder.h"
#include "Settings/SystemPane.h"
#include "Settings/SystemPaneViewModel.h"

#include <QAbstractButton>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "Contrast.h"
#include "QtPrinters.h"
#include "RenderCheck.h"
#include "SettingsWindowFixture.h"

#include "TestSupport.h"

using namespace solvane;

namespace {

using test::settingsGalleryDir;

// Builds the preferences store over the given defaults, with a keychain store backed by a fake
// keychain, so anything the panes write as a secret stays in memory for the test.
std::shared_ptr<Preferences> makePreferences(std::shared_ptr<UserDefaults> defaults)
{
    return std::make_shared<Preferences>(std::move(defaults), KeychainStore(QStringLiteral("io.solvane.test"),
                                                                            QStringLiteral("key"),
                                                                            std::make_shared<FakeKeychain>()));
}

// Application directory for the panes and the picker. Names and the installed list come from apps.
// Reading an entry file records the path and answers with fileEntry. Every icon is an empty image.
class FakeApplications final : public ApplicationDirectory
{
public:
    // Linear search by exact, case-sensitive id. An id not in apps comes back unchanged, which is
    // how the privacy pane can show an uninstalled app such as "org.gone.App" by its id.
    QString displayName(const QString &id) const override
    {
        for (const auto &app : apps) {
            if (app.id == id)
                return app.name;
        }
        return id;
    }
    QCoro::Task<QList<InstalledApplication>> applications() override
    {
        // A copy: g++ 12 moves a member named in co_return.
        QList<InstalledApplication> copy = apps;
        co_return copy;
    }
    // The path is appended to readPaths before anything is awaited, so it is recorded even when
    // fileEntry is empty and the file turns out to be no entry.
    QCoro::Task<std::optional<InstalledApplication>> readEntryFile(QString path) override
    {
        readPaths << path;
        // fileEntry is handed over by value at the moment of the call, so setting fileEntry later
        // does not change a read already started.
        return answer(fileEntry);
    }
    // Taking the entry by value keeps it in the coroutine frame instead of referring back to the
    // member.
    static QCoro::Task<std::optional<InstalledApplication>> answer(std::optional<InstalledApplication> entry)
    {
        co_return entry;
    }
    // Every icon is a null QImage, so no check here depends on icon pixels.
    QCoro::Task<QImage> icon(QString, int) override { co_return QImage(); }

    // Installed apps as id, name and a third field left empty. Both displayName and applications
    // read this list.
    QList<InstalledApplication> apps;
    // The answer for any entry file. Empty means the chosen file is not an entry.
    std::optional<InstalledApplication> fileEntry;
    QStringList readPaths;
};

// The fixture builds settings panes over in-memory defaults, fake audio devices, fake applications
// and a local notification center. It records dock-policy posts, picker calls and the clip's
// player, so tests can check what the panes did.
class LocalPanesViewTest : public test::SettingsWindowFixture
{
protected:
    LocalPanesViewTest()
    {
        // Ids and names sort differently. By id, "Org.Example.Mail" < "com.example.Notes" <
        // "org.example.Zed", because uppercase 'O' sorts before lowercase 'c' and 'o'. By name,
        // "Alpha Editor" would come first. The privacy test uses this to tell the two orders
        // apart.
        applications->apps = {{"org.example.Zed", "Alpha Editor", ""}, {"Org.Example.Mail", "Mail", ""},
                              {"com.example.Notes", "Notes", ""}};
        // Each dock-policy notification appends its showInDock value to docks, in post order. The
        // token is kept in observer for the fixture's whole life.
        observer = center.addObserver(PolicyNotifications::solvaneDockPolicyChanged(), [this](const Notification &n) {
            docks << n.userInfo.value(PolicyNotifications::showInDockKey()).toBool();
        });
    }

    // Returns the base services with this fixture's preferences put in, so the root view and the
    // panes read and write the same store the tests inspect.
    SettingsServices services() override
    {
        SettingsServices s = SettingsWindowFixture::services();
        s.preferences = preferences;
        return s;
    }

    // Wires the device panes to the fixture's fakes. devices serves both as the device list and as
    // its change source, which is why plugging a device rebuilds the microphone options.
    DevicePaneServices deviceServices()
    {
        DevicePaneServices s;
        s.defaults = defaults;
        s.audioDevices = devices;
        s.audioDeviceChanges = devices;
        s.applications = applications;
        s.notifications = &center;
        // The clip as the application builds it, over a player that shows
        // nothing: the poster is what a user sees until frames come.
        s.makeClip = [this] {
            auto player = std::make_unique<FakeVideoPlayer>();
            // clipPlayer is a QPointer, so it turns null if the player is destroyed. Each new clip
            // overwrites it with its own player.
            clipPlayer = player.get();
            return new HowToUseVideo(HowToUseVideo::Clip::settings, std::move(player), motion, occlusion);
        };
        // Every request counts in picks. chosen is called only when nextPick is set, so an unset
        // nextPick behaves like a picker closed without a choice.
        s.pickApplication = [this](QWidget *, std::function<void(const QString &)> chosen) {
            ++picks;
            if (nextPick)
                chosen(*nextPick);
        };
        return s;
    }

    // Builds and shows a root whose factory makes every pane from one set of services. The lambda
    // copies that set once, but its callbacks still capture this, so all panes share the fixture's
    // counters and fakes.
    std::unique_ptr<SettingsRootView> makeRoot()
    {
        SettingsPaneFactory panes;
        panes.pane = [s = deviceServices()](SettingsPane pane, SettingsRootView &root) {
            return DevicePanes::build(s, pane, root);
        };
        return showRoot(panes);
    }

    // Returns the last visible pane of that type among all the root's descendants, or null if none
    // is visible. Panes kept hidden from an earlier selection are skipped.
    template<typename Pane>
    Pane *shownPane(SettingsRootView &root)
    {
        Pane *found = nullptr;
        for (Pane *pane : root.findChildren<Pane *>()) {
            if (pane->isVisible())
                found = pane;
        }
        return found;
    }

    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // The preferences sit over the same defaults that the microphone card and
    // AudioInputPreferences use, so everything the panes write lands in one store.
    std::shared_ptr<Preferences> preferences = makePreferences(defaults);
    // Two devices share the name "USB Mic". The system test expects the second to be listed as
    // "USB Mic (2)".
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>(std::vector<AudioInputDevice>{
        FakeAudioDevices::device("u1", "USB Mic"), FakeAudioDevices::device("u2", "USB Mic"),
        FakeAudioDevices::device("u3", "Built-in")});
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    FakeWindowOcclusion occlusion;
    QPointer<FakeVideoPlayer> clipPlayer;
    NotificationCenter center;
    ObserverToken observer;
    // The showInDock value of every dock-policy post, oldest first.
    QList<bool> docks;
    // How many times a pane asked for the application picker.
    int picks = 0;
    // The id the picker answers with; the raw string is passed on exactly as set.
    std::optional<QString> nextPick;
};

TEST_F(LocalPanesViewTest, PrivacyPaneListsByIdentifierAndEditsAfterItsLoad)
{
    auto record = preferences->privacy();
    // One id has no installed app, so its row can only show the id itself.
    record.excludedAppBundleIDs = {"org.example.Zed", "Org.Example.Mail", "org.gone.App"};
    preferences->setPrivacy(record);

    PrivacyPaneViewModel model(preferences);
    // Leading spaces and a trailing newline are passed as they are; the stored list below expects
    // the bare id, so the pane must trim it.
    nextPick = QStringLiteral("  com.example.Notes\n");
    // The pane is built but not yet shown, so its load has not run: Add is disabled, and pickApp
    // must not reach the picker.
    PrivacyPane pane(model, opener, applications, deviceServices().pickApplication);
    EXPECT_FALSE(pane.addButton()->isEnabled()) << "nothing can be added before the load";
    pane.pickApp();
    EXPECT_EQ(picks, 0);

    pane.resize(700, 800);
    pane.show();
    // One event-loop turn lets the load finish after show.
    turn();
    EXPECT_TRUE(pane.addButton()->isEnabled());
    // Ordered by identifier, not by name; an unknown one shows its id.
    EXPECT_EQ(pane.rowNames(), (QStringList{"Mail", "Alpha Editor", "org.gone.App"}));
    EXPECT_FALSE(pane.emptyText()->isVisible());

    // The click goes through the picker, which answers with nextPick. The new row falls into place
    // by id, between Mail and Alpha Editor.
    QTest::mouseClick(pane.addButton(), Qt::LeftButton, {}, pane.addButton()->rect().center());
    turn();
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(pane.rowNames(), (QStringList{"Mail", "Notes", "Alpha Editor", "org.gone.App"}));
    // The stored list keeps the same id order as the rows.
    EXPECT_EQ(preferences->privacy().excludedAppBundleIDs,
              (QStringList{"Org.Example.Mail", "com.example.Notes", "org.example.Zed", "org.gone.App"}));

    // Each pass asks for the buttons again and clicks the first one, so the loop ends only when
    // every row is gone.
    while (!pane.removeButtons().isEmpty()) {
        PaneButton *remove = pane.removeButtons().first();
        EXPECT_EQ(remove->toolTip(), "Remove");
        QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
        turn();
    }
    EXPECT_TRUE(pane.emptyText()->isVisible());
    EXPECT_EQ(pane.emptyText()->text(), "No apps excluded.");
    EXPECT_TRUE(preferences->privacy().excludedAppBundleIDs.isEmpty());

    // The link opens exactly one address through the fixture's opener.
    QTest::mouseClick(pane.privacyLink(), Qt::LeftButton, {}, pane.privacyLink()->rect().center());
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened[0], QUrl("https://solvane.app/legal/privacy"));
    EXPECT_EQ(pane.privacyLink()->title(), "Learn more about privacy →");
}

TEST_F(LocalPanesViewTest, ALongPrivacyPaneScrollsByTheWindowsOwnBarBesideTheCards)
{
    auto record = preferences->privacy();
    // Eight more rows make the pane taller than the window, so it must scroll.
    for (int i = 0; i < 8; ++i)
        record.excludedAppBundleIDs << QStringLiteral("org.example.App%1").arg(i);
    preferences->setPrivacy(record);
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        auto root = makeRoot();
        root->setPalette(DSAppearance::palette(appearance));
        root->navigation().setModalSelection(SettingsPane::privacy);
        settle();
        auto *pane = shownPane<PrivacyPane>(*root);
        ASSERT_NE(pane, nullptr);
        // Walks up the parents to the nearest QScrollArea; the pane itself is not expected to
        // scroll.
        QWidget *ancestor = pane;
        while (ancestor && !qobject_cast<QScrollArea *>(ancestor))
            ancestor = ancestor->parentWidget();
        auto *scroll = qobject_cast<QScrollArea *>(ancestor);
        ASSERT_NE(scroll, nullptr);
        // qobject_cast returns null for a plain QScrollBar, so this checks that the window
        // installed its own bar class.
        auto *bar = qobject_cast<SettingsScrollBar *>(scroll->verticalScrollBar());
        ASSERT_NE(bar, nullptr) << "a native scroll bar";
        ASSERT_TRUE(bar->isVisible());
        ASSERT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->width(), SettingsScrollBar::barWidth);
        // Rectangles are mapped into root coordinates, so the bar and cards with different parents
        // can be compared.
        const QRect barRect(bar->mapTo(root.get(), QPoint(0, 0)), bar->size());
        for (SettingsCard *card : pane->findChildren<SettingsCard *>()) {
            const QRect cardRect(card->mapTo(root.get(), QPoint(0, 0)), card->size());
            EXPECT_FALSE(cardRect.intersects(barRect)) << "the bar covers a card";
            // No card may reach past the viewport's right edge, which is where the bar begins.
            EXPECT_LE(cardRect.right(), scroll->viewport()->mapTo(root.get(), scroll->viewport()->rect().topRight()).x());
        }

        // The handle is dragged to the end, and a press at the top brings it back.
        const QPoint grip = bar->handleRect().center();
        // Press on the handle's centre, drag to the bar's last pixel row and release. The value
        // must reach maximum, with the handle's bottom on that last row.
        QTest::mousePress(bar, Qt::LeftButton, {}, grip);
        QTest::mouseMove(bar, QPoint(grip.x(), bar->height() - 1));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(grip.x(), bar->height() - 1));
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_EQ(bar->handleRect().bottom(), bar->height() - 1);
        settle();
        EXPECT_TRUE(root->grab().toImage().save(settingsGalleryDir() + QStringLiteral("/pane-privacy-scrolled-%1.png")
                                                                          .arg(appearance == Appearance::Dark
                                                                                   ? QStringLiteral("dark")
                                                                                   : QStringLiteral("light"))));
        // After the drag the handle sits at the bottom, so y = 1 is above it. A press there must
        // take the value all the way back to minimum.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(grip.x(), 1));
        EXPECT_EQ(bar->value(), bar->minimum());
    }
}

TEST_F(LocalPanesViewTest, SystemPaneSwitchPostsAndTheMicrophoneCardWritesAtOnce)
{
    SystemPaneViewModel model(preferences, center);
    SystemPane pane(model, std::make_unique<MicrophoneViewModel>(defaults, devices, devices));
    // The switch stays disabled until the model has loaded, which needs show and a turn.
    EXPECT_FALSE(pane.taskbarSwitch()->isEnabled());
    pane.resize(700, 600);
    pane.show();
    turn();
    ASSERT_TRUE(pane.taskbarSwitch()->isEnabled());
    EXPECT_EQ(pane.taskbarSwitch()->accessibleName(), "Show app in taskbar");

    // The click posts synchronously: docks holds true before any turn. The stored preference is
    // checked after one.
    QTest::mouseClick(pane.taskbarSwitch(), Qt::LeftButton, {}, pane.taskbarSwitch()->rect().center());
    EXPECT_EQ(docks, QList<bool>{true});
    turn();
    EXPECT_TRUE(preferences->system().showInDock);

    SettingsSelect *select = pane.microphoneSelect();
    EXPECT_EQ(select->valueText(), "Default microphone");
    select->open();
    // Three devices give four rows. Row 2 is the second "USB Mic", numbered to tell the two apart.
    ASSERT_EQ(select->rows().size(), 4);
    QAbstractButton *second = select->rows()[2];
    EXPECT_EQ(second->text(), "USB Mic (2)");
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    turn();
    // AudioInputPreferences over the same defaults reads what the card wrote.
    AudioInputPreferences audio(defaults);
    EXPECT_EQ(audio.selectedInputUID(), QString("u2"));
    EXPECT_EQ(pane.microphoneSelect()->valueText(), "USB Mic (2)");

    // A device list change rebuilds the options; the choice stays.
    devices->plug(FakeAudioDevices::device("u4", "Headset"));
    turn();
    pane.microphoneSelect()->open();
    // Five rows after a fourth device is plugged in, while the selected value survives the
    // rebuild.
    EXPECT_EQ(pane.microphoneSelect()->rows().size(), 5);
    pane.microphoneSelect()->close();
    EXPECT_EQ(pane.microphoneSelect()->valueText(), "USB Mic (2)");

    // The switch starts on. A click writes false to the defaults at once, with no turn in between.
    EXPECT_TRUE(pane.lowerMusicSwitch()->isOn());
    QTest::mouseClick(pane.lowerMusicSwitch(), Qt::LeftButton, {}, pane.lowerMusicSwitch()->rect().center());
    EXPECT_FALSE(audio.lowerMusicWhileSpeaking());
}

// The settings' own panes by keyboard: Tab goes through the System pane in
// the order it is drawn, the microphone's drop-down between the two
// switches, every stop named, also after a new device list rebuilds the
// drop-down; the Privacy pane's "Add app" is reached too.
TEST_F(LocalPanesViewTest, TabGoesThroughThePanesInTheOrderTheyAreDrawn)
{
    auto root = makeRoot();
    openSettingsOn(*root, SettingsPane::system);
    settle();
    // Walks the Tab stops round the modal and drops those before the taskbar switch. The first
    // four are then the pane's three stops and the modal's close button. If the switch is never
    // reached, the whole walk is returned and the comparison fails.
    const auto paneStops = [&] {
        QStringList stops = test::walkRound(root->settingsModal(), true);
        const qsizetype first = stops.indexOf(QStringLiteral("Show app in taskbar"));
        return first < 0 ? stops : stops.mid(first);
    };
    const QStringList drawn{"Show app in taskbar", "Select a microphone", "Lower music while speaking", "Close settings"};
    EXPECT_EQ(paneStops().mid(0, 4), drawn);
    devices->plug(FakeAudioDevices::device("u4", "Headset"));
    turn();
    EXPECT_EQ(paneStops().mid(0, 4), drawn) << "after the drop-down was built anew";

    root->navigation().setModalSelection(SettingsPane::privacy);
    settle();
    const QStringList privacy = test::walkRound(root->settingsModal(), true);
    EXPECT_TRUE(privacy.contains(QStringLiteral("Add app"))) << privacy.join(", ").toStdString();
}

TEST_F(LocalPanesViewTest, HowToUseCapsuleTakesClicksOnlyInside)
{
    HowToUsePane pane(new QWidget, opener);
    pane.resize(700, 560);
    pane.show();
    turn();
    QWidget *link = pane.learnMore();
    // The capsule is 123 by 38 and sits 48 in from the right and bottom edges. In a 700 by 560
    // pane that puts it at x = 529, y = 474.
    EXPECT_EQ(link->geometry(), QRect(700 - 48 - 123, 560 - 48 - 38, 123, 38));
    EXPECT_EQ(link->accessibleName(), "Learn more");
    EXPECT_EQ(pane.clip()->accessibleName(), HowToUsePane::introduction());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

    // Outside the capsule: the clip, the corner of the link's rectangle
    // (QTest takes a null point for the centre), and just beyond its edge.
    for (QPoint outside : {QPoint(100, 100), link->geometry().topLeft() + QPoint(1, 1),
                           link->geometry().topRight() + QPoint(2, 0)}) {
        // The click goes to whichever child lies under the point, or to the pane itself, in that
        // widget's own coordinates.
        QWidget *target = pane.childAt(outside) ? pane.childAt(outside) : &pane;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&pane, outside));
        EXPECT_TRUE(opener->opened.isEmpty()) << outside.x() << "," << outside.y() << " " << target->metaObject()->className();
    }
    EXPECT_TRUE(opener->opened.isEmpty());
    // Only a click on the capsule's centre opens an address, and only once.
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened[0], QUrl("https://solvane.app/how-to-use"));
}

TEST_F(LocalPanesViewTest, HomeShowsTheWholeClipWithLearnMoreInBothAppearancesAndUnderReducedMotion)
{
    for (const bool reduce : {false, true}) {
        for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
            SCOPED_TRACE(std::string(reduce ? "reduced motion, " : "") +
                         (appearance == Appearance::Dark ? "dark" : "light"));
            // Reduced motion is set before makeRoot, so the clip made by makeClip is built under
            // it.
            motion.setReduceMotion(reduce);
            auto root = makeRoot();
            root->setPalette(DSAppearance::palette(appearance));
            settle();
            auto *pane = shownPane<HowToUsePane>(*root);
            ASSERT_NE(pane, nullptr);
            auto *video = qobject_cast<HowToUseVideo *>(pane->clip());
            ASSERT_NE(video, nullptr);
            // (Whether it plays follows the window's exposure, which an
            // offscreen window does not report.)
            EXPECT_EQ(video->state() == HowToUseVideo::State::still, reduce);
            ASSERT_TRUE(clipPlayer);
            if (reduce) {
                // Under reduced motion the player is parked at the clip's still-frame time.
                EXPECT_EQ(clipPlayer->position(), HowToUseVideo::stillFrameTime(HowToUseVideo::Clip::settings));
            }

            // The whole width of the content area, the clip's aspect for its
            // height, inside the window; the clip fills the pane.
            const QRect area(pane->parentWidget()->mapTo(root.get(), QPoint(0, 0)), pane->parentWidget()->size());
            const QRect paneRect(pane->mapTo(root.get(), QPoint(0, 0)), pane->size());
            EXPECT_EQ(paneRect.width(), area.width());
            // The height follows the clip's 640:400 aspect with integer division. For example, a
            // 640 wide area gives 400, and 900 gives 562.
            EXPECT_EQ(paneRect.height(), area.width() * 400 / 640);
            EXPECT_TRUE(area.contains(paneRect));
            EXPECT_TRUE(root->rect().contains(paneRect));
            EXPECT_EQ(video->geometry(), pane->rect());
            EXPECT_TRUE(video->isVisible());
            // No child may be visible while having an empty size.
            for (QWidget *child : pane->findChildren<QWidget *>())
                EXPECT_FALSE(child->isVisible() && child->size().isEmpty()) << child->metaObject()->className();
            QWidget *link = pane->learnMore();
            ASSERT_TRUE(link->isVisible());
            EXPECT_EQ(link->geometry(), QRect(pane->width() - 48 - 123, pane->height() - 48 - 38, 123, 38));

            // What the window shows: the clip's picture (many colours, not an
            // empty panel), and the capsule readable and set off from it.
            const QImage shown = root->grab().toImage();
            const qreal scale = shown.devicePixelRatio();
            QSet<QRgb> colours;
            // Samples every third pixel in each direction, scaled by the device pixel ratio
            // because the grab is in device pixels. More than 16 distinct colours means a picture,
            // not a flat fill.
            for (int y = paneRect.top(); y < paneRect.bottom(); y += 3)
                for (int x = paneRect.left(); x < paneRect.right(); x += 3)
                    colours.insert(shown.pixel(QPoint(x, y) * scale));
            EXPECT_GT(colours.size(), 16) << "no picture in the pane";
            const QRect linkRect(link->mapTo(root.get(), QPoint(0, 0)), link->size());
            // Inside the capsule's straight part: its fill and the text only.
            const QRect inner = linkRect.adjusted(19, 4, -19, -4);
            const auto label = test::measureContrast(shown, QRect(inner.topLeft() * scale, inner.size() * scale));
            EXPECT_GE(label.ratio, 4.5) << "Learn more is not readable";
            // The pixel six points left of the capsule gives the colour behind it. A ratio of 3.0
            // against the capsule's fill means it stands out.
            const QColor behind = shown.pixelColor((linkRect.topLeft() - QPoint(6, 0)) * scale);
            EXPECT_GE(test::contrastRatio(label.background, behind), 3.0) << "the capsule does not stand out";
            EXPECT_TRUE(shown.save(settingsGalleryDir() + QStringLiteral("/home-how-to-use%1-%2.png")
                                                              .arg(reduce ? QStringLiteral("-still") : QString(),
                                                                   appearance == Appearance::Dark
                                                                       ? QStringLiteral("dark")
                                                                       : QStringLiteral("light"))));
        }
    }
}

TEST_F(LocalPanesViewTest, PanesPlugIntoTheWindowAndKeepTheirModelsForItsLife)
{
    preferences->setSystem({true, true, false});
    auto root = makeRoot();
    // Home is selected first, so the how-to-use pane is the one shown.
    EXPECT_NE(shownPane<HowToUsePane>(*root), nullptr) << "home shows how to use";

    root->navigation().setModalSelection(SettingsPane::system);
    settle();
    SystemPane *system = shownPane<SystemPane>(*root);
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->taskbarSwitch()->isOn());
    // The system model announces the stored value once, when it first loads.
    EXPECT_EQ(docks, QList<bool>{true}) << "the stored value is announced at the first load";

    root->navigation().setModalSelection(SettingsPane::privacy);
    settle();
    ASSERT_NE(shownPane<PrivacyPane>(*root), nullptr);
    root->navigation().setModalSelection(SettingsPane::system);
    settle();
    EXPECT_EQ(docks, QList<bool>{true}) << "showing the pane again posts nothing";
    // Leaving the pane and coming back reuses the same view model: exactly one lives under the
    // root.
    EXPECT_EQ(root->findChildren<SystemPaneViewModel *>().size(), 1);
}

TEST_F(LocalPanesViewTest, RecorderTurnsKeysIntoCombinations)
{
    ShortcutRecorder recorder;
    QList<std::optional<KeyCombo>> reported;
    recorder.onCaptured = [&](std::optional<KeyCombo> combo) { reported << combo; };
    recorder.show();
    // Waits up to 2000 ms, because focus arrives through the event loop after show.
    ASSERT_TRUE(test::waitUntil([&] { return recorder.hasFocus() || QApplication::focusWidget() == &recorder; }, 2000))
        << "the recorder takes the focus when shown";

    using M = KeyCombo::Modifiers;
    // Each case is a key, the modifiers held and the combination expected. Alt maps to option and
    // Meta to command. Backtab with Shift must give the same code as Tab, plus the shift bit.
    // Escape reports no combination.
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers held;
        std::optional<KeyCombo> expected;
    } cases[] = {
        {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, KeyCombo{40, M(M::control | M::option)}},
        {Qt::Key_J, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier,
         KeyCombo{38, M(M::control | M::option | M::command)}},
        {Qt::Key_K, Qt::NoModifier, KeyCombo{40, M()}},
        {Qt::Key_Tab, Qt::NoModifier, KeyCombo{48, M()}},
        {Qt::Key_Backtab, Qt::ShiftModifier, KeyCombo{48, M(M::shift)}},
        {Qt::Key_F5, Qt::ControlModifier, KeyCombo{96, M(M::control)}},
        {Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
    };
    for (const auto &c : cases) {
        reported.clear();
        // Each click must report exactly one value. The key's name is printed if a case fails.
        QTest::keyClick(&recorder, c.key, c.held);
        ASSERT_EQ(reported.size(), 1) << QKeySequence(c.key).toString().toStdString();
        EXPECT_EQ(reported[0], c.expected) << QKeySequence(c.key).toString().toStdString();
    }
    // Tab is captured as a combination, not used to move the focus.
    EXPECT_TRUE(recorder.hasFocus()) << "Tab did not move the focus away";

    // A modifier alone waits for the key.
    reported.clear();
    // A press and release of a modifier alone report nothing.
    QTest::keyPress(&recorder, Qt::Key_Control);
    QTest::keyRelease(&recorder, Qt::Key_Control);
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(LocalPanesViewTest, PickerListsApplicationsAndReadsAChosenFile)
{
    ApplicationPickerDialog dialog(applications);
    // The list loads asynchronously from applications().
    ASSERT_TRUE(test::waitUntil([&] { return !dialog.isLoading(); }));
    // The cast assumes the list's model is an ApplicationListModel.
    auto *model = static_cast<ApplicationListModel *>(dialog.list()->model());
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->data(model->index(0), Qt::DisplayRole).toString(), "Alpha Editor");
    // The dialog is never shown, so no row has been painted and no icon lookup has started.
    EXPECT_EQ(model->iconLookups(), 0) << "icons wait until a row is shown";
    EXPECT_FALSE(dialog.excludeButton()->isEnabled());
    // Selecting a row is what enables Exclude.
    dialog.list()->setCurrentIndex(model->index(1));
    EXPECT_TRUE(dialog.excludeButton()->isEnabled());
    // Exclude accepts the dialog, with the selected row's app as the choice.
    dialog.excludeButton()->click();
    ASSERT_TRUE(dialog.chosen());
    EXPECT_EQ(dialog.chosen()->id, applications->apps[1].id);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    ApplicationPickerDialog other(applications);
    // fileEntry is still empty here, so the file is read but nothing is chosen.
    other.chooseFile("/tmp/not-an-entry.txt");
    turn();
    EXPECT_FALSE(other.chosen()) << "a file that is no entry chooses nothing";
    // Once fileEntry is set, reading the entry file chooses it; the wait covers the asynchronous
    // read.
    applications->fileEntry = InstalledApplication{"my-tool", "My Tool", ""};
    other.chooseFile("/opt/my-tool.desktop");
    ASSERT_TRUE(test::waitUntil([&] { return other.chosen().has_value(); }));
    EXPECT_EQ(other.chosen()->id, "my-tool");
}

TEST_F(LocalPanesViewTest, RendersInBothAppearances)
{
    auto record = preferences->privacy();
    record.excludedAppBundleIDs = {"org.example.Zed", "Org.Example.Mail"};
    preferences->setPrivacy(record);
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QString suffix = appearance == Appearance::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The palette applies application-wide for this pass only, and is restored when the pass
        // ends.
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        auto root = makeRoot();
        // Settles, grabs the root and checks it for render faults. The image is saved as
        // name-appearance.png whatever the outcome.
        auto save = [&](const QString &name) {
            settle();
            const QImage image = root->grab().toImage();
            const QStringList faults = test::renderFaults(*root, image);
            EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << "-" << suffix.toStdString() << ":\n"
                                          << faults.join('\n').toStdString();
            EXPECT_TRUE(image.save(settingsGalleryDir() + QStringLiteral("/%1-%2.png").arg(name, suffix)));
        };
        save(QStringLiteral("pane-how-to-use"));
        root->navigation().setModalSelection(SettingsPane::privacy);
        save(QStringLiteral("pane-privacy"));
        root->navigation().setModalSelection(SettingsPane::system);
        save(QStringLiteral("pane-system"));
        // The drop-down is opened so its popup is drawn in the render, then closed again.
        shownPane<SystemPane>(*root)->microphoneSelect()->open();
        save(QStringLiteral("pane-system-select"));
        shownPane<SystemPane>(*root)->microphoneSelect()->close();
    }
}

} // namespace

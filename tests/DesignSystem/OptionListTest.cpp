/*
 * Tests the pop-up list behind select fields: its static placement arithmetic, the contrast and
 * opacity of its rows with and without a compositor, scrolling for long lists, and choosing or
 * dismissing it by mouse and keyboard. Host builds a window with RoomyWindowChrome over a
 * FakeCompositorStatus, holding a fixed-size button that the list opens from. Each test creates an
 * OptionList on that button, calls popUp(), drives it with clicks or keys, and reads the result
 * from the chosen and dismissed signals. Rows are found by their text with row(), and inList maps
 * them into list coordinates so grabbed images can be measured.
 */
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/OptionList.h"
#include "DesignSystem/RoomyWindowChrome.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Contrast.h"
#include "TestSupport.h"

using namespace solvane;

namespace {

// The keyboard cases rely on this order: French is row 2, German row 3, Chinese the last of eight.
const QStringList languages{"English (US)", "English (UK)", "French", "German", "Spanish", "Italian", "Japanese", "Chinese"};

// A control in a window with the roomy chrome, as the select fields sit.
struct Host
{
    // Declared before window, so it is built first and destroyed after the window that the chrome
    // was applied with.
    FakeCompositorStatus compositor;
    QWidget window;
    QPushButton *anchor;

    Host(bool compositing, Appearance appearance) : compositor(compositing)
    {
        // The pointer away from where the list opens: a row that shows up
        // under it takes the highlight from the keyboard, whenever the
        // server gets round to telling us.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            QCursor::setPos(screen->geometry().bottomRight());
        window.setPalette(DSAppearance::palette(appearance));
        RoomyWindowChrome::apply(&window, compositor);
        auto *layout = new QVBoxLayout(&window);
        anchor = new QPushButton(QStringLiteral("Native language"));
        // The 280 px width matches the width the placement cases pass.
        anchor->setFixedSize(280, 36);
        layout->addWidget(anchor);
        layout->addStretch(1);
        window.resize(400, 300);
        window.move(100, 100);
        window.show();
    }
};

// Maps a row's origin into the list's coordinates, so widget must be a descendant of list.
QRect inList(const OptionList &list, QWidget *widget)
{
    return QRect(widget->mapTo(&list, QPoint(0, 0)), widget->size());
}

} // namespace

// Screen 1280x800, list 4 px off the anchor. Below 100..136 it starts at 140. Above an anchor at
// 600 it ends at 596, so y = 260 for 336 px. Anchor 300..336: below holds 460 px (340..800), above
// 296, so it goes below and scrolls. Anchor 500..536: above holds 496, below 260, so upward from
// 0. At x 1100 it would end at 1380, so it is pulled to 1000.
TEST(OptionListTest, OpensWhereThereIsRoomAndNeverPastTheScreen)
{
    const QRect screen(0, 0, 1280, 800);
    struct Case
    {
        const char *what;
        QRect anchor;
        int content;
        QRect geometry;
        bool upward;
    };
    const Case cases[] = {
        {"fits below", QRect(100, 100, 280, 36), 300, QRect(100, 140, 280, 300), false},
        {"no room below, more above: upwards", QRect(100, 600, 280, 36), 336, QRect(100, 260, 280, 336), true},
        {"taller than either side: the larger one, scrolling", QRect(100, 300, 280, 36), 900,
         QRect(100, 340, 280, 460), false},
        {"taller than either side, more room above", QRect(100, 500, 280, 36), 900, QRect(100, 0, 280, 496), true},
        {"past the right edge: pulled in", QRect(1100, 100, 280, 36), 100, QRect(1000, 140, 280, 100), false},
        {"anchor at the very bottom: upwards", QRect(0, 790, 280, 10), 300, QRect(0, 486, 280, 300), true},
    };
    for (const Case &c : cases) {
        // Returns the list's geometry and whether it opens upward.
        const auto [geometry, upward] = OptionList::placement(c.anchor, 280, c.content, screen);
        EXPECT_EQ(geometry, c.geometry) << c.what;
        EXPECT_EQ(upward, c.upward) << c.what;
        EXPECT_TRUE(screen.contains(geometry)) << c.what;
    }
}

// Every row state reads at 4.5 : 1 or better, light and dark, and without a
// compositing manager every pixel of the list is opaque (a transparent one
// would show black).
TEST(OptionListTest, RowsAreOpaqueAndReadableInEveryState)
{
    // The grabs are written under the working directory so each case can be inspected.
    const QString dir = QDir::current().absoluteFilePath("renders/option-list");
    QDir().mkpath(dir);
    for (bool compositing : {false, true}) {
        for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
            const std::string what = std::string(compositing ? "composited " : "plain ")
                                     + (appearance == Appearance::Dark ? "dark" : "light");
            Host host(compositing, appearance);
            auto *list = new OptionList(host.anchor, languages, QStringLiteral("French"));
            list->popUp();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
            // Translucency is expected only when a compositor runs.
            EXPECT_EQ(list->isTranslucent(), compositing) << what;
            // The keyboard's highlight on German, French selected, the rest plain.
            QTest::keyClick(list, Qt::Key_Down);
            EXPECT_EQ(list->currentRow(), 3);
            const QImage image = list->grab().toImage();
            list->grab().save(QStringLiteral("%1/%2.png").arg(dir, QString::fromStdString(what).replace(' ', '-')));

            for (const QString &option : {QStringLiteral("English (US)"), QStringLiteral("French"),
                                          QStringLiteral("German")}) {
                // These three rows cover the plain, selected and highlighted states.
                const QRect row = inList(*list, list->row(option));
                const test::MeasuredContrast contrast = test::measureContrast(image, row);
                EXPECT_GE(contrast.ratio, 4.5) << what << ", " << option.toStdString() << ": ink "
                                               << contrast.ink.name().toStdString() << " on "
                                               << contrast.background.name().toStdString();
                // The rows take the field's appearance: a light list is light.
                EXPECT_EQ(contrast.background.lightness() > 128, appearance == Appearance::Light) << what;
            }
            // On X11 without a compositor this also reads the pixels the server actually shows,
            // not only the widget's own rendering.
            if (!compositing && QGuiApplication::platformName() == QStringLiteral("xcb")) {
                // What the X server shows, where no compositor runs, once it
                // has painted the list.
                const QRect g = list->geometry();
                QImage shown;
                auto readable = [&] {
                    // Grabs the root window over the list's geometry, so what is measured is what
                    // is on screen.
                    shown = list->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
                    for (const QString &option : {QStringLiteral("English (US)"), QStringLiteral("German")}) {
                        const test::MeasuredContrast contrast =
                            test::measureContrast(shown, inList(*list, list->row(option)));
                        if (contrast.ratio < 4.5
                            || (contrast.background.lightness() > 128) != (appearance == Appearance::Light))
                            return false;
                    }
                    return true;
                };
                // The result is ignored; the checks below re-measure the last grab, so a timeout
                // shows as failed expectations with the offending colours.
                test::waitUntil(readable, 3000);
                for (const QString &option : {QStringLiteral("English (US)"), QStringLiteral("German")}) {
                    const test::MeasuredContrast contrast = test::measureContrast(shown, inList(*list, list->row(option)));
                    EXPECT_GE(contrast.ratio, 4.5) << what << " on the screen, " << option.toStdString();
                    EXPECT_EQ(contrast.background.lightness() > 128, appearance == Appearance::Light) << what;
                }
            }
            // With no compositor each pixel must have full alpha, checked across the whole grab.
            if (!compositing) {
                int transparent = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        transparent += qAlpha(image.pixel(x, y)) < 255;
                EXPECT_EQ(transparent, 0) << what;
            }
            // Closed each round before the next Host is built for the next case.
            list->dismiss();
        }
    }
}

TEST(OptionListTest, ALongListScrollsWithinTheScreen)
{
    Host host(false, Appearance::Light);
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many << QStringLiteral("Option %1").arg(i);
    auto *list = new OptionList(host.anchor, many, QStringLiteral("Option 55"));
    list->popUp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    const QRect available = host.anchor->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(list->geometry())) << list->geometry().height();
    // A positive maximum shows the 60 rows did not fit and the list scrolls.
    EXPECT_GT(list->scrollArea()->verticalScrollBar()->maximum(), 0);
    // The selected option is scrolled into view.
    const QRect selected = inList(*list, list->row(QStringLiteral("Option 55")));
    // The selected row lies inside the list's visible rect, so it was scrolled into view.
    EXPECT_TRUE(list->rect().contains(selected)) << selected.y();
    list->dismiss();
}

TEST(OptionListTest, ChoosingDismissingAndTheKeyboard)
{
    Host host(false, Appearance::Light);
    {
        QPointer<OptionList> list = new OptionList(host.anchor, languages, std::nullopt);
        QSignalSpy chosen(list.data(), &OptionList::chosen);
        list->popUp();
        list->row(QStringLiteral("Japanese"))->click();
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("Japanese"));
        // Deletion happens later through the event loop, so the QPointer is polled until it turns
        // null.
        EXPECT_TRUE(test::waitUntil([&] { return list.isNull(); }, 1000)) << "the list deletes itself";
    }
    {
        QPointer<OptionList> list = new OptionList(host.anchor, languages, QStringLiteral("German"));
        QSignalSpy chosen(list.data(), &OptionList::chosen);
        list->popUp();
        // From German, row 3, Up moves to French, row 2.
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("French"));
    }
    {
        // The keyboard starts on the selected option, else on the first, so
        // the keys work before any Down: Return, Space, Home and End.
        struct Case
        {
            std::optional<QString> selected;
            QList<Qt::Key> keys;
            QString picked;
        };
        // The last case walks End to Chinese, Up to Japanese, Home to English (US), then Down to
        // English (UK).
        const Case cases[] = {
            {std::nullopt, {Qt::Key_Return}, QStringLiteral("English (US)")},
            {std::nullopt, {Qt::Key_Space}, QStringLiteral("English (US)")},
            {QStringLiteral("German"), {Qt::Key_Return}, QStringLiteral("German")},
            {QStringLiteral("German"), {Qt::Key_Home, Qt::Key_Return}, QStringLiteral("English (US)")},
            {std::nullopt, {Qt::Key_End, Qt::Key_Return}, QStringLiteral("Chinese")},
            {std::nullopt, {Qt::Key_End, Qt::Key_Up, Qt::Key_Home, Qt::Key_Down, Qt::Key_Return},
             QStringLiteral("English (UK)")},
        };
        for (const Case &c : cases) {
            QPointer<OptionList> list = new OptionList(host.anchor, languages, c.selected);
            QSignalSpy chosen(list.data(), &OptionList::chosen);
            list->popUp();
            for (Qt::Key key : c.keys)
                QTest::keyClick(list, key);
            ASSERT_EQ(chosen.size(), 1) << c.picked.toStdString();
            EXPECT_EQ(chosen.at(0).at(0).toString(), c.picked);
        }
    }
    {
        QPointer<OptionList> list = new OptionList(host.anchor, languages, std::nullopt);
        QSignalSpy chosen(list.data(), &OptionList::chosen);
        QSignalSpy dismissed(list.data(), &OptionList::dismissed);
        list->popUp();
        // Escape dismisses without choosing anything.
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_EQ(dismissed.size(), 1);
        EXPECT_EQ(chosen.size(), 0);
    }
    {
        // The control's window going away takes the list with it.
        QPointer<OptionList> list = new OptionList(host.anchor, languages, std::nullopt);
        QSignalSpy dismissed(list.data(), &OptionList::dismissed);
        list->popUp();
        host.window.hide();
        // Checked right after hide() with no wait, so the list must react synchronously to its
        // anchor's window going away.
        EXPECT_EQ(dismissed.size(), 1);
    }
}

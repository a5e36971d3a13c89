/*
 * Tests the update window through its static headline text, the presenter that shows it, its
 * keyboard handling and the contrast of its rendered texts. The presenter is given a
 * RecordingOpener, so opening a page only records the URL and returns a chosen result. present()
 * shows a window for an outcome along with a close callback, and window() returns that window
 * until it closes, then null. Widgets are found by object name, so renaming updateDownload,
 * updateNotes and the others breaks these tests.
 */
#include "UpdatesUI/UpdateWindow.h"

#include "Contrast.h"
#include "DesignSystem/DSAppearance.h"
#include "Settings/UrlOpener.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace solvane;

namespace {

// Opens nothing: keeps each URL it is asked for, in order, and answers with succeeds, which a test
// sets to false to make the next open fail.
class RecordingOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override
    {
        opened.push_back(url);
        return succeeds;
    }
    std::vector<QUrl> opened;
    bool succeeds = true;
};

} // namespace

TEST(UpdateWindowTest, TheHeadlineSaysWhatTheCheckFound)
{
    // One outcome is reused across cases and only kind changes, so every headline is checked
    // against the same pair, 1.4.0 and 1.3.2.
    UpdateCheckOutcome outcome;
    outcome.version = "1.4.0";
    outcome.currentVersion = "1.3.2";
    const std::pair<UpdateCheckOutcome::Kind, QString> cases[] = {
        {UpdateCheckOutcome::Kind::newer, "Solvane 1.4.0 is available — you have 1.3.2."},
        {UpdateCheckOutcome::Kind::upToDate, "Solvane 1.3.2 is the newest version."},
        {UpdateCheckOutcome::Kind::failed, "Couldn't check for updates. Try again later."},
        {UpdateCheckOutcome::Kind::notConfigured,
         "This copy of Solvane doesn't check for updates. Updates come from where you installed it."},
    };
    for (const auto &[kind, headline] : cases) {
        outcome.kind = kind;
        EXPECT_EQ(UpdateWindow::headline(outcome), headline);
    }
}

TEST(UpdateWindowTest, DownloadOpensThePageAndAFailureIsShown)
{
    auto opener = std::make_shared<RecordingOpener>();
    UpdateWindowPresenter presenter(opener);
    UpdateCheckOutcome outcome;
    outcome.kind = UpdateCheckOutcome::Kind::newer;
    outcome.version = "1.4.0";
    outcome.currentVersion = "1.3.2";
    // Markup in the notes must reach the label as literal text, which is checked below through its
    // plain-text format.
    outcome.notes = "<b>plain</b>";
    outcome.downloadPage = QUrl("https://solvane.example/download");
    int closedCount = 0;
    presenter.present(outcome, [&] { ++closedCount; });
    UpdateWindow *window = presenter.window();
    ASSERT_TRUE(window);
    auto *notes = window->findChild<QLabel *>("updateNotes");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->textFormat(), Qt::PlainText);
    EXPECT_EQ(notes->text(), "<b>plain</b>");

    // While the opener fails, a click still asks for the page once, but the window stays open and
    // shows an error instead of running the close callback.
    opener->succeeds = false;
    auto *download = window->findChild<QWidget *>("updateDownload");
    ASSERT_TRUE(download);
    // The button is found only as a QWidget, so it is pressed by invoking its click slot by name.
    QMetaObject::invokeMethod(download, "click");
    ASSERT_EQ(opener->opened.size(), 1u);
    EXPECT_EQ(opener->opened[0], outcome.downloadPage);
    EXPECT_TRUE(window->errorText().startsWith("Couldn't open the download page."));
    EXPECT_EQ(closedCount, 0);

    opener->succeeds = true;
    // A second, successful open closes the window: the callback runs once and the presenter no
    // longer holds a window.
    QMetaObject::invokeMethod(download, "click");
    EXPECT_EQ(closedCount, 1);
    EXPECT_EQ(presenter.window(), nullptr);
}

// The window as a keyboard user meets it: its main button has the focus and
// shows it, Tab moves to the other one, Return or Space presses the button in
// focus, and Escape closes the window.
TEST(UpdateWindowTest, TheKeyboardPressesItsButtonsAndEscapeClosesIt)
{
    auto opener = std::make_shared<RecordingOpener>();
    UpdateWindowPresenter presenter(opener);
    UpdateCheckOutcome newer;
    newer.kind = UpdateCheckOutcome::Kind::newer;
    newer.version = "1.4.0";
    newer.currentVersion = "1.3.2";
    newer.downloadPage = QUrl("https://solvane.example/download");
    // Copied from newer so only kind differs; in the cases below, Close rather than Download holds
    // the focus for this kind.
    UpdateCheckOutcome upToDate = newer;
    upToDate.kind = UpdateCheckOutcome::Kind::upToDate;
    struct Case
    {
        const char *what;
        UpdateCheckOutcome outcome;
        const char *focused;
        QList<Qt::Key> keys;
        size_t opened;
    };
    // Each case names the button expected to start with the focus, the keys sent in order and how
    // many URLs get opened. For example, Tab then Space moves from Download to the other button,
    // which closes without opening, so 0.
    const Case cases[] = {
        {"up to date, Return", upToDate, "updateClose", {Qt::Key_Return}, 0},
        {"up to date, Space", upToDate, "updateClose", {Qt::Key_Space}, 0},
        {"up to date, Escape", upToDate, "updateClose", {Qt::Key_Escape}, 0},
        {"newer, Return downloads", newer, "updateDownload", {Qt::Key_Return}, 1},
        {"newer, Tab then Space is later", newer, "updateDownload", {Qt::Key_Tab, Qt::Key_Space}, 0},
        {"newer, Escape", newer, "updateDownload", {Qt::Key_Escape}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The presenter and opener are shared by all cases, so the record is cleared and each case
        // expects its window closed before the next present.
        opener->opened.clear();
        int closed = 0;
        presenter.present(c.outcome, [&] { ++closed; });
        UpdateWindow *window = presenter.window();
        ASSERT_TRUE(window);
        // The window must be active before the focus can land on its button and key clicks can
        // reach it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        auto *button = window->findChild<QWidget *>(QLatin1String(c.focused));
        ASSERT_TRUE(button);
        ASSERT_TRUE(test::waitUntil([&] { return button->hasFocus(); }, 2000)) << "the main button has no focus";
        // The grab with the focus, compared after clearFocus with one without; equal images would
        // mean no focus ring is drawn.
        const QImage ringed = button->grab().toImage();
        button->clearFocus();
        EXPECT_NE(ringed, button->grab().toImage()) << "the focus does not show";
        // Gives the focus back as keyboard navigation would, before the keys are sent.
        button->setFocus(Qt::TabFocusReason);
        // Each key goes to whatever holds the focus at that moment, so after Tab the Space reaches
        // the next button.
        for (Qt::Key key : c.keys)
            QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(closed, 1) << "the window stayed";
        EXPECT_EQ(presenter.window(), nullptr);
        EXPECT_EQ(opener->opened.size(), c.opened);
    }
}

// Every kind of the window in both appearances, saved under update-gallery/
// in the build tree for people to look at; its texts are readable on it.
TEST(UpdateWindowTest, EveryKindIsReadableInBothAppearances)
{
    // The folder comes from a build-time macro and is created if missing, so the saves below can
    // succeed.
    const QString dir = QStringLiteral(SOLVANE_UPDATE_GALLERY_DIR);
    QDir().mkpath(dir);
    UpdateCheckOutcome newer;
    newer.kind = UpdateCheckOutcome::Kind::newer;
    newer.version = "1.4.0";
    newer.currentVersion = "1.3.2";
    newer.notes = "Faster rewrites in long documents.\nThe microphone list follows devices as they come and go.";
    newer.downloadPage = QUrl("https://solvane.example/download");
    UpdateCheckOutcome upToDate = newer;
    upToDate.kind = UpdateCheckOutcome::Kind::upToDate;
    UpdateCheckOutcome failed = newer;
    failed.kind = UpdateCheckOutcome::Kind::failed;
    UpdateCheckOutcome notConfigured = newer;
    notConfigured.kind = UpdateCheckOutcome::Kind::notConfigured;
    // The names build the file names, e.g. update-up-to-date-dark.png.
    const std::pair<const char *, UpdateCheckOutcome> kinds[] = {
        {"newer", newer}, {"up-to-date", upToDate}, {"failed", failed}, {"not-configured", notConfigured}};
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        for (const auto &[name, outcome] : kinds) {
            const QString label = QStringLiteral("%1-%2").arg(QLatin1String(name),
                                                              appearance == Appearance::Dark ? "dark" : "light");
            UpdateWindow window(outcome, nullptr);
            window.setPalette(DSAppearance::palette(appearance));
            // Lays the window out so that the grab and the children's geometry have their final
            // sizes.
            window.adjustSize();
            const QImage image = window.grab().toImage();
            EXPECT_TRUE(image.save(dir + QStringLiteral("/update-%1.png").arg(label))) << label.toStdString();
            for (const char *child : {"updateHeadline", "updateNotes", "updateDownload", "updateLater", "updateClose"}) {
                const auto *widget = window.findChild<QWidget *>(QLatin1String(child));
                // Not every kind shows every button, so children that are absent are skipped.
                if (!widget)
                    continue;
                // Child geometry is relative to the window, which matches the coordinates of the
                // window's own grab; 4.5 is the guidelines' minimum for normal text.
                const double ratio = test::measureContrast(image, widget->geometry()).ratio;
                EXPECT_GE(ratio, 4.5) << label.toStdString() << " " << child;
            }
        }
    }
}

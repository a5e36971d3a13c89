// Renders every pill view and every kind of the rewrite status display, in
// both appearances, inside a floating panel with its shadow, over a plain
// backdrop, to PNG files under popup-gallery/ in the build tree, for people
// to look at. One sheet per appearance collects them all.
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "Popup/FloatingPanel.h"
#include "Popup/LimitPill.h"
#include "Popup/MessageCapsule.h"
#include "Popup/RewriteHUDState.h"
#include "Popup/RewriteHUDView.h"
#include "Popup/StatusCapsule.h"
#include "Popup/WaveformView.h"
#include "PopupTestSupport.h"
#include "RenderCheck.h"
#include "TestSupport.h"

#include <QDir>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// The directory is created once, on the first call; the function-local static keeps the path, so
// every later render and both sheets write into the same folder without calling mkpath again.
QString galleryDir()
{
    static const QString dir = [] {
        const QString path = QStringLiteral(SOLVANE_POPUP_GALLERY_DIR);
        QDir().mkpath(path);
        return path;
    }();
    return dir;
}

// Only Dark maps to "dark"; any other appearance maps to "light", which becomes the last part of
// each file name.
QString suffix(Appearance appearance)
{
    return appearance == Appearance::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// A desktop-like backdrop with a band of text, so the translucency shows.
QImage backdrop(QSize size, Appearance appearance)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // These two fill colours must match the sheet fill further down, so images narrower than the
    // sheet sit on the same background.
    image.fill(appearance == Appearance::Dark ? QColor(0x1E, 0x1F, 0x24) : QColor(0xE9, 0xEA, 0xEE));
    QPainter p(&image);
    p.setPen(appearance == Appearance::Dark ? QColor(0x6A, 0x6F, 0x7A) : QColor(0x9A, 0x9F, 0xAA));
    // Baselines start at 12 and step by 18, so a 60-px-high image gets rows at 12, 30 and 48. The
    // sentence is repeated eight times so each row runs past the right edge of any panel.
    for (int y = 12; y < size.height(); y += 18)
        p.drawText(8, y, QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(8));
    return image;
}

// One finished picture: the composed image goes onto the sheet, and the pill size is what the size
// checks use.
struct Rendered
{
    QString name;
    QImage image;
    // The size the panel reports for its pill, not the size of the grabbed window.
    QSize pill;
};

class PopupGalleryTest : public ::testing::Test
{
protected:
    // Hosts `pill` in a translucent panel in `appearance`, renders it over
    // the backdrop and saves it.
    Rendered render(const QString &name, Appearance appearance, const std::function<QWidget *()> &make)
    {
        // Held for the whole render, so the panel and the pill made below are built and grabbed
        // under this appearance's palette.
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        FloatingPanel panel(env.services(), FloatingPanel::Focus::never);
        // make runs only after the palette and panel exist, so the new widget picks up this
        // appearance when it is built.
        QWidget *pill = make();
        panel.hostPill(pill, {});
        panel.setPillGeometry(QRect(QPoint(0, 0), panel.pillSize()));
        // Polls until the panel reports at least one surface, with 1000 passed as the limit,
        // before time is advanced and the window is grabbed.
        test::waitUntil([&] { return !panel.surfaces().isEmpty(); }, 1000);
        env.advance(1.0); // animations settle
        const QPixmap window = panel.grab();
        // The backdrop has the same size as the grab, so drawing the grab at the origin covers it
        // exactly and the text shows through translucent parts.
        QImage image = backdrop(window.size(), appearance);
        QPainter(&image).drawPixmap(0, 0, window);
        // Copies the grab's device pixel ratio, so the saved image keeps the window's logical
        // size.
        image.setDevicePixelRatio(window.devicePixelRatio());
        // For example, "limit-pill" in Dark is saved as popup-limit-pill-dark.png in the gallery
        // folder.
        const QString file = galleryDir() + QStringLiteral("/popup-%1-%2.png").arg(name, suffix(appearance));
        // Both checks use EXPECT rather than ASSERT, so a picture with faults is still saved and
        // still goes onto the sheet.
        const QStringList faults = test::renderFaults(panel, image);
        EXPECT_TRUE(faults.isEmpty()) << file.toStdString() << ":\n" << faults.join('\n').toStdString();
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        return {name, image, panel.pillSize()};
    }

    // One environment for the whole test, so every render in both appearances shares one virtual
    // clock and one set of fakes.
    test::FakePillEnvironment env;
};

TEST_F(PopupGalleryTest, EveryPillAndStatusKindInBothAppearances)
{
    const QString longMessage = QStringLiteral(
        "Voice dictation isn't available right now — type your prompt instead. This sentence runs on so that it has "
        "to wrap over more than three lines of the capsule and is cut short at the end of the third one.");
    // all starts empty in each pass, so each sheet holds only that appearance's pictures.
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        std::vector<Rendered> all;
        // The lambdas below capture services by reference. That holds up because render calls make
        // before it returns.
        auto services = env.services();
        all.push_back(render("status-capsule", appearance,
                             [&] { return new StatusCapsule(QStringLiteral("Writing"), false, services); }));
        all.push_back(render("message-capsule", appearance, [&] {
            return new MessageCapsule(std::nullopt, DSColor::neutral950, QStringLiteral("Didn't catch anything. Try again."));
        }));
        all.push_back(render("message-capsule-mic", appearance, [&] {
            return new MessageCapsule(QStringLiteral("mic.slash"), DSColor::neutral950, QStringLiteral("Didn't hear anything."));
        }));
        all.push_back(render("message-capsule-cursor", appearance, [&] {
            return new MessageCapsule(QStringLiteral("cursorarrow"), DSColor::neutral950,
                                      QStringLiteral("Click into a text field, then try again."));
        }));
        all.push_back(render("message-capsule-long", appearance,
                             [&] { return new MessageCapsule(std::nullopt, DSColor::errorText, longMessage); }));
        all.push_back(render("limit-pill", appearance, [&] {
            return new LimitPill(QStringLiteral("You've reached your weekly limit"), [] {});
        }));
        // Names come from int(level * 100), so the levels 0 and 1 are saved as "waveform-0" and
        // "waveform-100".
        for (float level : {0.0f, 0.35f, 1.0f}) {
            all.push_back(render(QStringLiteral("waveform-%1").arg(int(level * 100)), appearance, [&] {
                auto *surface = new PillSurface;
                // With the wave at 14,8 and 192×20, the 220×36 surface leaves 14 px on each side
                // (14 + 192 + 14) and 8 px above and below (8 + 20 + 8).
                surface->setFixedSize(220, 36);
                auto *wave = new WaveformView(services, surface);
                wave->setGeometry(14, 8, 192, 20);
                wave->setLevel(level);
                return surface;
            }));
        }

        // A single state is reused. setKind runs before each render, and the view is made inside
        // render, so each view starts from the kind just set.
        RewriteHUDState state;
        const std::vector<std::pair<QString, RewriteHUDKind>> kinds{
            {"working", RewriteHUDKind::working()},
            {"done", RewriteHUDKind::done()},
            {"copied", RewriteHUDKind::copied()},
            {"message", RewriteHUDKind::message(QStringLiteral("Left your original — the rewrite dropped a secret."))},
            {"limit", RewriteHUDKind::limit(QStringLiteral("You've reached your weekly limit"))},
        };
        for (const auto &[name, kind] : kinds) {
            state.setKind(kind);
            all.push_back(render("status-" + name, appearance, [&] { return new RewriteHUDView(state, services); }));
        }

        for (const Rendered &r : all) {
            // Each pill must be at least 28 px high and at most 14 + 340 + 14 + 200 = 568 px wide.
            EXPECT_GE(r.pill.height(), 28) << r.name.toStdString();
            EXPECT_LE(r.pill.width(), 14 + 340 + 14 + 200) << r.name.toStdString();
        }

        // One sheet with all of them.
        int width = 0;
        int height = 0;
        // The sheet is as wide as the widest picture and as high as all of them stacked. For
        // example, 600×80 and 400×60 give a 600×140 sheet.
        for (const Rendered &r : all) {
            width = std::max(width, r.image.width());
            height += r.image.height();
        }
        QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(appearance == Appearance::Dark ? QColor(0x1E, 0x1F, 0x24) : QColor(0xE9, 0xEA, 0xEE));
        QPainter p(&sheet);
        int y = 0;
        for (const Rendered &r : all) {
            p.drawImage(0, y, r.image);
            y += r.image.height();
        }
        // Painting is ended before the sheet is saved.
        p.end();
        EXPECT_TRUE(sheet.save(galleryDir() + QStringLiteral("/popup-sheet-%1.png").arg(suffix(appearance))));
    }
}

} // namespace

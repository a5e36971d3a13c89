// Renders the field icon, the side panel and its label in both appearances
// to PNG files under sidepanel-gallery/ in the build tree, for people to
// look at; and draws them with their images left out.
#include "DesignSystem/DSAppearance.h"
#include "Foundation/RecordingLogSink.h"
#include "Popup/FloatingPanel.h"
#include "SidePanel/FieldIconView.h"
#include "SidePanel/GlyphButton.h"
#include "SidePanel/SidePanelImages.h"
#include "SidePanel/SidePanelTooltipView.h"
#include "SidePanel/SidePanelView.h"
#include "SidePanel/SidePanelViewModel.h"
#include "RenderCheck.h"
#include "SidePanelTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

QString galleryDir()
{
    static const QString dir = [] {
        const QString path = QStringLiteral(SOLVANE_SIDEPANEL_GALLERY_DIR);
        QDir().mkpath(path);
        return path;
    }();
    return dir;
}

// Counts the pixels of `image` that differ clearly from its corner pixel.
int inkPixels(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb ground = argb.pixel(0, 0);
    int ink = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (std::abs(qGray(p) - qGray(ground)) > 40 || std::abs(qAlpha(p) - qAlpha(ground)) > 40)
                ++ink;
        }
    }
    return ink;
}

class SidePanelGalleryTest : public ::testing::Test
{
protected:
    void SetUp() override { env.compositor.setCompositing(true); }

    // Hosts `content` in a translucent panel in `appearance` over a plain
    // backdrop, saves it and gives the picture.
    QImage render(const QString &name, Appearance appearance, const std::function<QWidget *()> &make)
    {
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        FloatingPanel panel(env.services(), FloatingPanel::Focus::never);
        panel.hostPill(make(), {});
        panel.setPillGeometry(QRect(QPoint(0, 0), panel.pillSize()));
        test::waitUntil([&] { return !panel.surfaces().isEmpty(); }, 1000);
        const QPixmap window = panel.grab();
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(appearance == Appearance::Dark ? QColor(0x1E, 0x1F, 0x24) : QColor(0xE9, 0xEA, 0xEE));
        QPainter(&image).drawPixmap(0, 0, window);
        const QString suffix = appearance == Appearance::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        image.setDevicePixelRatio(window.devicePixelRatio());
        const QStringList faults = test::renderFaults(panel, image);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << "-" << suffix.toStdString() << ":\n"
                                      << faults.join('\n').toStdString();
        const QString file = galleryDir() + QStringLiteral("/%1-%2.png").arg(name, suffix);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        return image;
    }

    void renderAll(Appearance appearance)
    {
        render(QStringLiteral("field-icon"), appearance, [] { return new FieldIconView({}, {}, {}); });
        render(QStringLiteral("field-icon-expanded"), appearance, [] {
            auto *view = new FieldIconView({}, {}, {});
            view->setExpanded(true);
            return view;
        });
        render(QStringLiteral("side-panel"), appearance, [this] {
            auto *view = new SidePanelView(model, {});
            view->buttons()[1]->setHovered(true);
            return view;
        });
        render(QStringLiteral("side-panel-label"), appearance, [] {
            auto *view = new SidePanelTooltipView;
            view->setText(QStringLiteral("Reply with audio"));
            return view;
        });
    }

    test::SurfaceEnvironment env;
    SidePanelViewModel model;
};

} // namespace

TEST_F(SidePanelGalleryTest, LightAndDark)
{
    renderAll(Appearance::Light);
    renderAll(Appearance::Dark);
    for (const QString &name : {SidePanelImages::glyphIcon(), SidePanelImages::voiceIcon(), SidePanelImages::keyboardIcon()})
        EXPECT_TRUE(SidePanelImages::isAvailable(name)) << name.toStdString();
}

TEST_F(SidePanelGalleryTest, AMissingImageIsLoggedOnceAndDrawnAsAStandIn)
{
    auto sink = std::make_shared<RecordingLogSink>();
    auto previous = Log::setSink(sink);
    const QString root = SidePanelImages::resourceRoot();
    SidePanelImages::setResourceRoot(QStringLiteral(":/no-such-images"));

    const QPixmap glyph = SidePanelImages::templateImage(SidePanelImages::glyphIcon(), QSizeF(16, 16), Qt::black);
    ASSERT_FALSE(glyph.isNull());
    EXPECT_GT(inkPixels(glyph.toImage()), 10) << "something is drawn in its place";
    const QImage icon = render(QStringLiteral("field-icon-without-images"), Appearance::Light,
                               [] { return new FieldIconView({}, {}, {}); });
    EXPECT_FALSE(icon.isNull());
    SidePanelImages::templateImage(SidePanelImages::glyphIcon(), QSizeF(24, 24), Qt::red);

    int glyphReports = 0;
    for (const QString &message : sink->messages())
        glyphReports += message.contains(QStringLiteral("GlyphIcon")) ? 1 : 0;
    EXPECT_EQ(glyphReports, 1);

    SidePanelImages::setResourceRoot(root);
    Log::setSink(previous);
    EXPECT_TRUE(SidePanelImages::isAvailable(SidePanelImages::glyphIcon()));
}

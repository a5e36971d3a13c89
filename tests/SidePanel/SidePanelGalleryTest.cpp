// Renders the field icon, the side panel and its label in both appearances
// to PNG files under sidepanel-gallery/ in the build tree, for people to
// look at, and the icon where its controller puts it beside a field of an
// application's window; and draws them with their images left out.
#include "DesignSystem/DSAppearance.h"
#include "Foundation/RecordingLogSink.h"
#include "Platform/Workspace/FakeWorkspace.h"
#include "SidePanel/FieldIconController.h"
#include "Popup/FloatingPanel.h"
#include "SidePanel/FieldIconView.h"
#include "SidePanel/GlyphButton.h"
#include "SidePanel/SidePanelImages.h"
#include "SidePanel/SidePanelTooltipView.h"
#include "SidePanel/SidePanelView.h"
#include "SidePanel/SidePanelViewModel.h"
#include "Contrast.h"
#include "RenderCheck.h"
#include "SidePanelTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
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

// The icon where its controller puts it beside the focused field of an
// application's window on a small screen, light and dark, the window in a
// look of the same kind (sidepanel-gallery/field-icon-beside-*.png): the
// pill covers nothing of the field and stays on the screen, and its glyph
// stands out 3 : 1 from the pill, as a control's graphic must. Widened
// under the pointer, it still covers nothing of the field, stays on the
// screen and over the spot it rested on, and its words read at 4.5 : 1.
TEST_F(SidePanelGalleryTest, TheIconBesideAFieldOfAWindow)
{
    constexpr qint32 editorPid = 4242;
    const QRect screen(0, 0, 640, 240);
    const struct
    {
        const char *name;
        QRect window;
        QRect field; // in the window
        bool multiLine;
    } scenes[] = {
        // A one-line field with room on its left, in the window's margin:
        // the pill widens to the left.
        {"one-line", QRect(40, 30, 560, 180), QRect(260, 70, 300, 30), false},
        // A text area against the screen's left edge: the pill goes right of
        // it and widens to the right.
        {"at-the-left-edge", QRect(0, 30, 560, 180), QRect(0, 40, 300, 130), true},
        // A field with room on neither side for the widened pill: over its
        // window.
        {"no-room-beside", QRect(20, 60, 600, 150), QRect(120, 40, 360, 30), false},
    };
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        const QString mode = appearance == Appearance::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const auto &scene : scenes) {
            SCOPED_TRACE(std::string(scene.name) + "-" + mode.toStdString());
            // The application's window in a look of its own, with a label
            // over its field.
            QWidget window;
            QPalette look = window.palette();
            const bool dark = appearance == Appearance::Dark;
            look.setColor(QPalette::Window, dark ? QColor(0x24, 0x24, 0x24) : QColor(0xF6, 0xF5, 0xF4));
            look.setColor(QPalette::Base, dark ? QColor(0x1A, 0x1A, 0x1A) : Qt::white);
            look.setColor(QPalette::WindowText, dark ? QColor(0xEE, 0xEE, 0xEE) : QColor(0x24, 0x24, 0x24));
            look.setColor(QPalette::Text, dark ? QColor(0xEE, 0xEE, 0xEE) : QColor(0x24, 0x24, 0x24));
            window.setPalette(look);
            window.setAutoFillBackground(true);
            window.resize(scene.window.size());
            QWidget *field = nullptr;
            if (scene.multiLine)
                field = new QPlainTextEdit(QStringLiteral("Dear team,\nthe report is attached."), &window);
            else
                field = new QLineEdit(QStringLiteral("Quarterly report"), &window);
            field->setGeometry(scene.field);
            if (!scene.multiLine)
                (new QLabel(QStringLiteral("Subject"), &window))->setGeometry(scene.field.x(), scene.field.y() - 24, 200, 20);
            window.show();
            const QRect fieldOnScreen = scene.field.translated(scene.window.topLeft());

            auto workspace = std::make_shared<FakeWorkspace>();
            workspace->addApplication(RunningApplication{editorPid, 0x400007, QStringLiteral("editor"),
                                                         QStringLiteral("Editor"), {}, QStringLiteral("editor"),
                                                         QStringLiteral("Editor")});
            workspace->setFrontmost(editorPid);
            FieldIconController::Dependencies deps;
            deps.services = env.services();
            deps.workspace = workspace;
            deps.screens = [screen] { return QList<QRectF>{QRectF(screen)}; };
            deps.probe = [fieldOnScreen, scene](qint32) -> QCoro::Task<std::optional<FieldIconController::Field>> {
                co_return FieldIconController::Field{fieldOnScreen, scene.window, fieldOnScreen};
            };
            FieldIconController icon(deps);
            icon.start();
            env.advance(0.4);
            ASSERT_TRUE(icon.isShown());
            FloatingPanel &panel = *icon.panel();
            const QRect collapsed = panel.pillGeometry();

            for (const bool widened : {false, true}) {
                icon.setExpanded(widened);
                env.advance(0.5);
                const QRect pill = panel.pillGeometry().adjusted(9, 9, -9, -9);
                EXPECT_FALSE(pill.intersects(fieldOnScreen)) << (widened ? "widened " : "") << "over the field";
                EXPECT_TRUE(screen.contains(pill)) << (widened ? "widened " : "") << "off the screen";
                EXPECT_TRUE(panel.pillGeometry().contains(collapsed)) << "off the spot the pointer widened it on";
                test::waitUntil([&] { return !panel.surfaces().isEmpty(); }, 1000);
                // The screen: a desktop, the window, the icon's panel over them.
                QImage shown(screen.size(), QImage::Format_ARGB32_Premultiplied);
                shown.fill(appearance == Appearance::Dark ? QColor(0x1E, 0x1F, 0x24) : QColor(0xE9, 0xEA, 0xEE));
                QPainter painter(&shown);
                painter.drawPixmap(scene.window.topLeft(), window.grab());
                painter.drawPixmap(panel.geometry().topLeft(), panel.grab());
                painter.end();
                const QString file = galleryDir()
                                     + QStringLiteral("/field-icon-beside-%1%2-%3.png")
                                           .arg(QString::fromLatin1(scene.name), widened ? "-widened" : "", mode);
                EXPECT_TRUE(shown.save(file)) << file.toStdString();

                const QStringList faults = test::renderFaults(panel, shown.copy(panel.geometry()));
                EXPECT_TRUE(faults.isEmpty()) << file.toStdString() << ":\n" << faults.join('\n').toStdString();
                if (!widened) {
                    GlyphButton *glyph = icon.view()->icon();
                    const QRect at(glyph->mapTo(&panel, QPoint(0, 0)) + panel.geometry().topLeft(), glyph->size());
                    const test::MeasuredContrast contrast = test::measureContrast(shown, at);
                    EXPECT_GE(contrast.ratio, 3.0) << file.toStdString() << ": glyph " << contrast.ink.name().toStdString()
                                                   << " on " << contrast.background.name().toStdString();
                }
            }
        }
    }
}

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

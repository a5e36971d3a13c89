// Renders every control and the window shell in both appearances to PNG files
// under design-system-gallery/ in the build tree, for people to look at, and
// checks their sizes against the metric tokens.
#include "DesignSystem/AppLogo.h"
#include "DesignSystem/BackButton.h"
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/FloatingSurface.h"
#include "DesignSystem/GoogleButton.h"
#include "DesignSystem/GoogleGlyph.h"
#include "DesignSystem/HowToUseVideo.h"
#include "DesignSystem/ClipProcessPlayer.h"
#include "DesignSystem/OTPField.h"
#include "DesignSystem/PillSecureField.h"
#include "DesignSystem/PillTextField.h"
#include "DesignSystem/PrimaryButton.h"
#include "DesignSystem/RoomyWindowChrome.h"
#include "DesignSystem/TertiaryButton.h"
#include "DesignSystem/TitleBlock.h"
#include "DesignSystem/WindowShell.h"
#include "DesignSystem/WindowTitleBar.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"
#include "Platform/DesktopEffects/FakeMotionPreference.h"
#include "Platform/DesktopEffects/FakeWindowOcclusion.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace solvane;

namespace {

// The directory is computed once per process. It is SOLVANE_GALLERY_DIR under the offscreen
// platform, or a subdirectory named after any other platform, so runs on different platforms keep
// separate images. mkpath also creates missing parents.
QString galleryDir()
{
    static const QString dir = [] {
        // Offscreen renders at the top, the real X11 platform's beside them.
        QString path = QStringLiteral(SOLVANE_GALLERY_DIR);
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            path += QLatin1Char('/') + QGuiApplication::platformName();
        QDir().mkpath(path);
        return path;
    }();
    return dir;
}

// Suffix for the image file name, so each control gets e.g. buttons-light.png and
// buttons-dark.png.
QString suffix(Appearance appearance)
{
    return appearance == Appearance::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// A plate in the appearance's background with the control in it, shown so
// that focus and layout are real, then saved.
struct Plate
{
    QWidget window;
    QVBoxLayout *column;

    // The default width is formWidth plus the 24 px margin on each side (24 + 24 = 48), so a
    // full-width control inside comes out exactly formWidth wide.
    explicit Plate(Appearance appearance, int width = int(DSMetric::formWidth) + 48)
    {
        window.setPalette(DSAppearance::palette(appearance));
        // autoFillBackground makes the palette's window colour paint the plate, so the saved image
        // shows the appearance's background.
        window.setAutoFillBackground(true);
        column = new QVBoxLayout(&window);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        // Only the width is fixed; the height comes from adjustSize in save().
        window.setFixedWidth(width);
    }

    void add(QWidget *widget, Qt::Alignment alignment = {}) { column->addWidget(widget, 0, alignment); }

    void save(const QString &name, Appearance appearance)
    {
        // adjustSize fits the height to the contents before showing. Waiting for exposure and then
        // processing events lets layout and pending paints settle before the grab. ASSERT in this
        // void member returns only from save(), not from the calling test.
        window.adjustSize();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        const QString file = galleryDir() + QLatin1Char('/') + name + QLatin1Char('-') + suffix(appearance)
                             + QStringLiteral(".png");
        ASSERT_TRUE(window.grab().save(file)) << file.toStdString();
    }
};

// Every gallery test renders each control once per appearance, light first.
const Appearance appearances[] = {Appearance::Light, Appearance::Dark};

} // namespace

TEST(GalleryTest, Buttons)
{
    for (Appearance appearance : appearances) {
        Plate plate(appearance);
        // The second argument false makes the disabled variant; the third false makes the hugging
        // one.
        auto *primary = new PrimaryButton(QStringLiteral("Continue"), true, true, [] {});
        auto *disabled = new PrimaryButton(QStringLiteral("Continue"), false, true, [] {});
        auto *hugging = new PrimaryButton(QStringLiteral("Save"), true, false, [] {});
        auto *google = new GoogleButton([] {});
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *back = new BackButton([] {});
        auto *tertiary = new TertiaryButton(QStringLiteral("Forgot password?"), [] {});
        rowLayout->addWidget(back);
        rowLayout->addWidget(tertiary);
        // The stretch pushes the hugging button to the right end of the row.
        rowLayout->addStretch();
        rowLayout->addWidget(hugging);
        plate.add(primary);
        plate.add(disabled);
        plate.add(google);
        plate.add(row);
        plate.save(QStringLiteral("buttons"), appearance);

        // Full-width controls fill the plate's inner width, which is formWidth given the plate's
        // default width. The back button is a square with side buttonHeight.
        const int form = int(DSMetric::formWidth);
        EXPECT_EQ(primary->size(), QSize(form, int(DSMetric::buttonHeight)));
        EXPECT_EQ(google->size(), QSize(form, int(DSMetric::googleButtonHeight)));
        EXPECT_EQ(back->size(), QSize(int(DSMetric::buttonHeight), int(DSMetric::buttonHeight)));
        EXPECT_EQ(tertiary->height(), int(DSMetric::buttonHeight));
        EXPECT_EQ(hugging->height(), int(DSMetric::buttonHeight));
    }
}

TEST(GalleryTest, TextFields)
{
    for (Appearance appearance : appearances) {
        Plate plate(appearance);
        // The values passed are an optional label, a placeholder, initial text and an optional
        // error message. The bare field below passes no label.
        auto *empty = new PillTextField(QStringLiteral("Email"), QStringLiteral("you@example.com"), {},
                                        std::nullopt, false);
        auto *filled = new PillTextField(QStringLiteral("Name"), QStringLiteral("Your name"),
                                         QStringLiteral("Maya Lindqvist"), std::nullopt, false);
        auto *error = new PillTextField(QStringLiteral("Email"), QStringLiteral("you@example.com"),
                                        QStringLiteral("maya@"), QStringLiteral("Enter a valid email address."),
                                        false);
        auto *secure = new PillSecureField(QStringLiteral("Password"), QStringLiteral("Password"),
                                           QStringLiteral("hunter22"), std::nullopt, true);
        auto *bare = new PillTextField(std::nullopt, QStringLiteral("Company"), {}, std::nullopt, false);
        for (QWidget *field : {static_cast<QWidget *>(empty), static_cast<QWidget *>(filled),
                               static_cast<QWidget *>(error), static_cast<QWidget *>(secure),
                               static_cast<QWidget *>(bare)})
            plate.add(field);
        // The password field takes the focus on appearing: its capsule is dark.
        plate.window.show();
        // Focus arrives after showing rather than at once, so the inner QLineEdit is polled for up
        // to a second before the image is saved.
        EXPECT_TRUE(test::waitUntil([&] { return secure->findChild<QLineEdit *>()->hasFocus(); }, 1000));
        plate.save(QStringLiteral("text-fields"), appearance);
        // Each checked field's input rect is inputHeight by formWidth, whatever label or error
        // text surrounds it.
        for (PillFieldBase *field : {static_cast<PillFieldBase *>(empty), static_cast<PillFieldBase *>(error),
                                     static_cast<PillFieldBase *>(secure), static_cast<PillFieldBase *>(bare)}) {
            EXPECT_EQ(field->inputRect().height(), int(DSMetric::inputHeight));
            EXPECT_EQ(field->inputRect().width(), int(DSMetric::formWidth));
        }
    }
}

TEST(GalleryTest, CodeField)
{
    for (Appearance appearance : appearances) {
        Plate plate(appearance);
        // The second argument true gives the error variant.
        auto *partial = new OTPField(QStringLiteral("123"), false);
        auto *full = new OTPField(QStringLiteral("123456"), false);
        auto *error = new OTPField(QStringLiteral("482910"), true);
        plate.add(partial, Qt::AlignHCenter);
        plate.add(full, Qt::AlignHCenter);
        plate.add(error, Qt::AlignHCenter);
        plate.save(QStringLiteral("code-field"), appearance);
        partial->setFocus();
        // With "123" entered, the active cell after focusing is index 3, the first empty one.
        EXPECT_TRUE(test::waitUntil([&] { return partial->activeCell() == 3; }, 1000));
        plate.save(QStringLiteral("code-field-focused"), appearance);
        // Six 44 px cells with five 8 px gaps: 6*44 + 5*8 = 304 wide, and 48 tall.
        EXPECT_EQ(partial->size(), QSize(6 * 44 + 5 * 8, 48));
    }
}

TEST(GalleryTest, TitleBlockAndLogo)
{
    for (Appearance appearance : appearances) {
        Plate plate(appearance, int(DSMetric::formWidth) + 48);
        auto *logo = new AppLogo;
        auto *title = new TitleBlock(QStringLiteral("Check your email"),
                                     QStringLiteral("We sent a six-digit code to maya@example.com. Enter it "
                                                    "below to confirm your address."),
                                     32, 16);
        auto *small = new TitleBlock(QStringLiteral("Tell us a little about how you like to write at work"),
                                     std::nullopt, 24, 15);
        plate.add(logo, Qt::AlignHCenter);
        plate.add(title, Qt::AlignHCenter);
        plate.add(small, Qt::AlignHCenter);
        plate.save(QStringLiteral("title-block-and-logo"), appearance);
        EXPECT_EQ(logo->size(), QSize(int(DSMetric::logoSize), int(DSMetric::logoSize)));
        // Both blocks are formWidth wide even with the long title, which must wrap rather than
        // widen the block.
        EXPECT_EQ(title->width(), int(DSMetric::formWidth));
        EXPECT_EQ(small->width(), int(DSMetric::formWidth));
    }
}

TEST(GalleryTest, FloatingSurface)
{
    for (Appearance appearance : appearances) {
        Plate plate(appearance, 240);
        plate.window.setPalette(DSAppearance::palette(appearance));
        auto *label = new QLabel(QStringLiteral("Ask Solvane"));
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(16, 8, 16, 8);
        // A FloatingSurface takes a shape, a fill colour token and the content widget it wraps.
        auto *tooltip = new FloatingSurface(DSShape::capsule(), DSColor::neutral50, label);
        auto *card = new FloatingSurface(DSShape::roundedRect(DSMetric::windowRadius), DSColor::neutral100,
                                         new QLabel(QStringLiteral("  A rounded card")));
        card->setFixedHeight(80);
        plate.add(tooltip, Qt::AlignHCenter);
        plate.add(card);
        plate.save(QStringLiteral("floating-surface"), appearance);

        // The surfaces are drawn in their fills over the plate, shaped: the
        // plate shows at the capsule's ends and the card's rounded corners.
        const QImage image = plate.window.grab().toImage();
        // Maps a point in a surface's coordinates to the plate window, then reads that pixel from
        // the grabbed plate image.
        const auto at = [&](QWidget *widget, QPoint point) {
            return image.pixelColor(widget->mapTo(&plate.window, point));
        };
        // neutral0 resolved for this appearance is what the plate shows where no surface paints.
        const QColor plateColor = DSColor::neutral0.resolve(appearance);
        EXPECT_EQ(tooltip->size(), label->sizeHint()) << "the surface is sized by its content";
        // The top middle of the capsule is its fill, while (1,1) lies outside the capsule's
        // rounded end and shows the plate.
        EXPECT_EQ(at(tooltip, QPoint(tooltip->width() / 2, 1)), DSColor::neutral50.resolve(appearance));
        EXPECT_EQ(at(tooltip, QPoint(1, 1)), plateColor);
        // 12 px in from the card's right edge is fill, while points just inside two opposite
        // corners fall outside the windowRadius rounding.
        EXPECT_EQ(at(card, QPoint(card->width() - 12, card->height() / 2)), DSColor::neutral100.resolve(appearance));
        EXPECT_EQ(at(card, QPoint(1, 1)), plateColor);
        EXPECT_EQ(at(card, QPoint(card->width() - 2, card->height() - 2)), plateColor);
    }
}

TEST(GalleryTest, WindowShellWithChrome)
{
    for (Appearance appearance : appearances) {
        // Each appearance is rendered with and without compositing; the non-compositing image is
        // saved as window-shell-square.
        for (bool compositing : {true, false}) {
            FakeCompositorStatus compositor(compositing);
            QWidget window;
            window.setWindowTitle(QStringLiteral("Sign in"));
            window.setPalette(DSAppearance::palette(appearance));
            // The chrome is applied before the window gets its layout and content.
            RoomyWindowChrome::apply(&window, compositor);
            auto *screen = new QWidget;
            auto *column = new QVBoxLayout(screen);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(int(DSMetric::contentGap));
            auto *logo = new AppLogo;
            column->addWidget(logo, 0, Qt::AlignHCenter);
            column->addWidget(new TitleBlock(QStringLiteral("Welcome to Solvane"),
                                             QStringLiteral("Rewrite and ask from any app."), 32, 16));
            auto *field = new PillTextField(QStringLiteral("Email"), QStringLiteral("you@example.com"), {},
                                            std::nullopt, false);
            column->addWidget(field);
            auto *button = new PrimaryButton(QStringLiteral("Continue"), true, true, [] {});
            column->addWidget(button);
            column->addWidget(new GoogleButton([] {}));
            screen->setFixedWidth(int(DSMetric::formWidth));
            auto *shell = new WindowShell(screen);
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(shell);
            // resizeBody asks for a 480×640 shell, which the check below confirms.
            RoomyWindowChrome::resizeBody(&window, QSize(480, 640));
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QCoreApplication::processEvents();

            const QString name = compositing ? QStringLiteral("window-shell") : QStringLiteral("window-shell-square");
            ASSERT_TRUE(window.grab().save(galleryDir() + QLatin1Char('/') + name + QLatin1Char('-')
                                           + suffix(appearance) + QStringLiteral(".png")));

            EXPECT_EQ(shell->size(), QSize(480, 640));
            EXPECT_EQ(RoomyWindowChrome::titleBar(&window)->height(), int(DSMetric::titlebarHeight));
            const QRect area = shell->contentArea();
            // The content starts 74 px down the shell and is inset by windowPadding on the other
            // three sides. QRect's right() and bottom() are inclusive, hence the -1 in those
            // checks.
            EXPECT_EQ(area.top(), 74);
            EXPECT_EQ(area.left(), int(DSMetric::windowPadding));
            EXPECT_EQ(shell->width() - area.right() - 1, int(DSMetric::windowPadding));
            EXPECT_EQ(shell->height() - area.bottom() - 1, int(DSMetric::windowPadding));
            EXPECT_EQ(screen->width(), int(DSMetric::formWidth));
            EXPECT_EQ(button->height(), int(DSMetric::buttonHeight));
        }
    }
}

TEST(GalleryTest, HowToUseVideoStillFrames)
{
    // The real clips through the real player, when the media backend can
    // decode here; the frame shown is the still frame of reduced motion,
    // not the first frame of the clip.
    using namespace std::chrono_literals;
    for (HowToUseVideo::Clip clip : {HowToUseVideo::Clip::settings, HowToUseVideo::Clip::onboarding}) {
        // Reduced motion is on, so the video should settle on the clip's still frame instead of
        // playing.
        FakeMotionPreference reduce(true);
        FakeWindowOcclusion occlusion;
        QWidget window;
        window.setPalette(DSAppearance::palette(Appearance::Light));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto player = std::make_unique<ClipProcessPlayer>(QStringLiteral(SOLVANE_CLIP_PLAYER));
        // The raw pointer is kept before ownership moves into the video, so the test can still
        // query the player.
        ClipProcessPlayer *media = player.get();
        auto *video = new HowToUseVideo(clip, std::move(player), reduce, occlusion);
        layout->addWidget(video);
        window.resize(480, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // If no frame arrives within 5 s, the backend cannot decode here and the test is skipped
        // rather than failed.
        if (!test::waitUntil([&] { return video->hasFrame(); }, 5000))
            GTEST_SKIP() << "no video decoding in this environment";
        const auto stillTime = HowToUseVideo::stillFrameTime(clip);
        // The frame counts as the still frame within ±200 ms. For settings, whose still time is 15
        // s, that is 14,800 to 15,200 ms.
        const auto atStill = [&] {
            const auto position = media->lastFramePosition();
            return position && *position >= stillTime - 200ms && *position <= stillTime + 200ms;
        };
        EXPECT_TRUE(test::waitUntil(atStill, 5000))
            << "last frame at " << (media->lastFramePosition() ? media->lastFramePosition()->count() : -1) << " ms";
        EXPECT_FALSE(media->isPlaying());
        QCoreApplication::processEvents();
        ASSERT_TRUE(window.grab().save(galleryDir() + QStringLiteral("/how-to-use-")
                                       + HowToUseVideo::rawValue(clip).mid(11) + QStringLiteral("-still.png")));
        EXPECT_EQ(video->state(), HowToUseVideo::State::still);
    }
}

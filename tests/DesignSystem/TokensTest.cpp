/*
 * Checks the design tokens and assets: each colour token's value in light and dark, how the
 * appearance is read from a widget's palette and from the desktop colour scheme, the hex
 * conversion, the title font and its fallback, the lookup of bundled resources, tinted template
 * images and the brand artwork. TokenCase pairs a token with its expected light and dark RGB and
 * alpha, and expectColor compares a resolved colour one channel at a time. The desktop test swaps
 * the application palette and restores it at the end, so later tests start from the palette they
 * expect.
 */
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSImage.h"
#include "DesignSystem/DesignSystemBundle.h"
#include "DesignSystem/DesktopAppearance.h"
#include "DesignSystem/TitleFace.h"
#include "Platform/DesktopEffects/FakeColorSchemePreference.h"

#include <QApplication>

#include <QFontInfo>
#include <QWidget>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

struct TokenCase
{
    const char *name;
    // Holds a reference to the static token itself, not a copy of it.
    const DynamicColor &token;
    QRgb light;
    double lightAlpha;
    QRgb dark;
    double darkAlpha;
};

void expectColor(const QColor &actual, QRgb rgb, double alpha, const char *what)
{
    EXPECT_EQ(actual.red(), qRed(rgb)) << what;
    EXPECT_EQ(actual.green(), qGreen(rgb)) << what;
    EXPECT_EQ(actual.blue(), qBlue(rgb)) << what;
    // Channels must match exactly, but alpha only to within 0.0005, which leaves room for alpha
    // held in integer steps: 0.18 of 255 is 45.9, held as 46, which reads back as about 0.1804.
    EXPECT_NEAR(actual.alphaF(), alpha, 0.0005) << what;
}

} // namespace

TEST(DSColorTest, EveryTokenHasItsValueInBothAppearances)
{
    const TokenCase cases[] = {
        {"neutral0", DSColor::neutral0, 0xFFFFFF, 1, 0x000000, 1},
        {"neutral50", DSColor::neutral50, 0xFCFCFC, 1, 0x090909, 1},
        {"neutral100", DSColor::neutral100, 0xF5F5F5, 1, 0x161616, 1},
        {"neutral200", DSColor::neutral200, 0xE5E5E5, 1, 0x262626, 1},
        {"neutral300", DSColor::neutral300, 0xD4D4D4, 1, 0x404040, 1},
        {"neutral400", DSColor::neutral400, 0xA5A5A5, 1, 0x535353, 1},
        {"neutral500", DSColor::neutral500, 0x707070, 1, 0x808080, 1},
        {"neutral600", DSColor::neutral600, 0x535353, 1, 0x808080, 1},
        {"neutral700", DSColor::neutral700, 0x404040, 1, 0xD4D4D4, 1},
        {"neutral800", DSColor::neutral800, 0x262626, 1, 0xE5E5E5, 1},
        {"neutral900", DSColor::neutral900, 0x161616, 1, 0xF5F5F5, 1},
        {"neutral950", DSColor::neutral950, 0x090909, 1, 0xFCFCFC, 1},
        {"hoverFill", DSColor::hoverFill, 0xF5F5F5, 1, 0x262626, 1},
        {"textPrimary", DSColor::textPrimary, 0x000000, 1, 0xFFFFFF, 1},
        {"pillFill", DSColor::pillFill, 0xFFFFFF, 0.8, 0x2D2D30, 0.8},
        {"pillDivider", DSColor::pillDivider, 0x090909, 0.18, 0xFFFFFF, 0.22},
        {"pillHover", DSColor::pillHover, 0x090909, 0.08, 0xFFFFFF, 0.2},
        {"scrim", DSColor::scrim, 0x000000, 90.0 / 255, 0xFFFFFF, 83.0 / 255},
        {"settingsScrim", DSColor::settingsScrim, 0x000000, 0.6, 0x1A1A1A, 0.92},
        {"textTertiary", DSColor::textTertiary, 0x737373, 1, 0x808080, 1},
        {"errorBorder", DSColor::errorBorder, 0xE70000, 1, 0xE70000, 1},
        {"errorText", DSColor::errorText, 0xE50000, 1, 0xFF6B6B, 1},
        {"destructive", DSColor::destructive, 0xE10000, 1, 0xFF2424, 1},
        {"trafficClose", DSColor::trafficClose, 0xFF5C60, 1, 0xFF5C60, 1},
        {"trafficMinimize", DSColor::trafficMinimize, 0xFAC800, 1, 0xFAC800, 1},
        {"trafficExpand", DSColor::trafficExpand, 0x35C759, 1, 0x35C759, 1},
    };
    for (const auto &c : cases) {
        // Resolves each token by appearance value alone, without any widget.
        expectColor(c.token.resolve(Appearance::Light), c.light, c.lightAlpha, c.name);
        expectColor(c.token.resolve(Appearance::Dark), c.dark, c.darkAlpha, c.name);
        // Held as RGB components: equal to its own RGB form (QColor equality includes the colour model).
        const QColor light = c.token.resolve(Appearance::Light);
        EXPECT_EQ(light, light.toRgb()) << c.name;
    }
}

TEST(DSColorTest, AppearanceFollowsTheWidgetsOwnPalette)
{
    QWidget window;
    window.setPalette(DSAppearance::palette(Appearance::Light));
    auto *darkPanel = new QWidget(&window);
    // insideDark has no palette of its own and inherits the dark panel's.
    darkPanel->setPalette(DSAppearance::palette(Appearance::Dark));
    auto *insideDark = new QWidget(darkPanel);

    EXPECT_EQ(DSAppearance::of(&window), Appearance::Light);
    // The appearance comes from the palette the widget inherits, not from the application.
    EXPECT_EQ(DSAppearance::of(insideDark), Appearance::Dark);
    expectColor(DSColor::neutral0.resolve(&window), 0xFFFFFF, 1, "light window");
    expectColor(DSColor::neutral0.resolve(insideDark), 0x000000, 1, "dark subtree");

    // Any palette with a dark window colour counts as dark, a light one as light.
    QPalette grey;
    grey.setColor(QPalette::Window, QColor(0x30, 0x30, 0x34));
    // of also accepts a bare palette; only the window colour is set here.
    EXPECT_EQ(DSAppearance::of(grey), Appearance::Dark);
    grey.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    EXPECT_EQ(DSAppearance::of(grey), Appearance::Light);
}

// The desktop's colour scheme decides over a light platform palette, live;
// without a preference the platform palette is back.
TEST(DSColorTest, ApplicationFollowsTheDesktopColorScheme)
{
    // Saves the application palette so the test can restore it at the end.
    const QPalette before = QApplication::palette();
    QPalette platform;
    platform.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    // A light platform palette is the starting point that the desktop preference then overrides.
    QApplication::setPalette(platform);
    QWidget plain;
    // Widgets take a new application palette through a posted event.
    const auto neutral0 = [&] {
        // Delivers the posted palette change so that plain's palette is current before the token
        // is resolved.
        QCoreApplication::sendPostedEvents();
        return DSColor::neutral0.resolve(&plain);
    };

    // The preference starts at dark, and later changes to it are picked up live.
    FakeColorSchemePreference desktop(ColorScheme::dark);
    {
        // The follower applies only while it lives; leaving the block ends it.
        DesktopAppearance appearance(desktop);
        EXPECT_EQ(DSAppearance::application(), Appearance::Dark);
        expectColor(neutral0(), 0x000000, 1, "desktop prefers dark");

        desktop.setColorScheme(ColorScheme::light);
        EXPECT_EQ(DSAppearance::application(), Appearance::Light);
        expectColor(neutral0(), 0xFFFFFF, 1, "desktop prefers light");

        desktop.setColorScheme(ColorScheme::dark);
        expectColor(neutral0(), 0x000000, 1, "dark again");
        desktop.setColorScheme(ColorScheme::noPreference);
        // With no preference, the application palette is the light platform one again, with the
        // window colour set above.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xEF, 0xEF, 0xEF));
        expectColor(neutral0(), 0xFFFFFF, 1, "no preference: the light platform palette");

        // A dark platform palette with no preference stays dark.
        QPalette darkPlatform;
        darkPlatform.setColor(QPalette::Window, QColor(0x30, 0x30, 0x34));
        // Replaces the platform palette while the follower is alive; with no preference, the
        // appearance follows this dark palette.
        QApplication::setPalette(darkPlatform);
        EXPECT_EQ(DSAppearance::application(), Appearance::Dark);

        desktop.setColorScheme(ColorScheme::light);
        // A light preference still wins over a dark platform palette.
        EXPECT_EQ(DSAppearance::application(), Appearance::Light);
    }
    // Gone with the follower: the platform's palette again.
    EXPECT_EQ(DSAppearance::application(), Appearance::Dark);
    QApplication::setPalette(before);
    // Delivers the restored palette before the next test runs.
    QCoreApplication::sendPostedEvents();
}

TEST(DSColorTest, FromHexIgnoresTheTopByte)
{
    const QColor orange = DSColor::fromHex(0xFF8000);
    EXPECT_EQ(orange, QColor(255, 128, 0));
    EXPECT_EQ(orange.alpha(), 255);
    // The 0xAB top byte is dropped rather than read as alpha, so the colour equals the plain
    // orange.
    EXPECT_EQ(DSColor::fromHex(0xABFF8000), orange);
}

TEST(DSFontTest, TitleFaceComesFromTheResources)
{
    const QFont title = DSFont::title(32);
    // QFontInfo reports the family that was actually matched, so this fails if the bundled face
    // was not loaded.
    EXPECT_EQ(QFontInfo(title).family(), QStringLiteral("PT Serif"));
    EXPECT_EQ(title.pixelSize(), 32);
    // body gives the same font as sf for the same size and weight.
    EXPECT_EQ(DSFont::body(13, QFont::Medium), DSFont::sf(13, QFont::Medium));
    EXPECT_EQ(DSFont::sf(13, QFont::Medium).weight(), QFont::Medium);
}

TEST(DSFontTest, MissingFaceFallsBackToTheSystemFaceAndIsNotRetried)
{
    int calls = 0;
    // The resource path names a file that the registrar cannot load.
    TitleFace face(QStringLiteral("PT Serif"), {QStringLiteral(":/DesignSystem/nothing-here.ttf")},
                   [&](const QString &file) {
                       // Counts each registration attempt while keeping the default behaviour.
                       ++calls;
                       return TitleFace::defaultRegistrar()(file);
                   });
    EXPECT_EQ(face.font(32, QFont::Normal), TitleFace::systemFont(32, QFont::Normal));
    // Both sizes and both weights fall back to the system font.
    EXPECT_EQ(face.font(20, QFont::Bold), TitleFace::systemFont(20, QFont::Bold));
    EXPECT_FALSE(face.isAvailable());
    // Two font requests made only one attempt: a failed registration is remembered and not
    // retried.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(face.registrationAttempts(), 1);
}

TEST(DesignSystemBundleTest, FindsItsResourcesByNameAndExtension)
{
    // Each of the four styles is found as a ttf file.
    for (const char *style : {"PTSerif-Regular", "PTSerif-Italic", "PTSerif-Bold", "PTSerif-BoldItalic"})
        EXPECT_TRUE(DesignSystemBundle::path(QString::fromLatin1(style), QStringLiteral("ttf"))) << style;
    EXPECT_TRUE(DesignSystemBundle::path(QStringLiteral("GoogleIcon"), QStringLiteral("svg")));
    EXPECT_TRUE(DesignSystemBundle::path(QStringLiteral("SolvaneMark"), QStringLiteral("svg")));
    // The same name with a different extension is not found.
    EXPECT_FALSE(DesignSystemBundle::path(QStringLiteral("PTSerif-Regular"), QStringLiteral("otf")));
    // A name that climbs out of the folder through .. is refused.
    EXPECT_FALSE(DesignSystemBundle::path(QStringLiteral("../DesignSystem/GoogleIcon"), QStringLiteral("svg")));
}

TEST(DSImageTest, TemplateImagesTakeTheTintAndKeepTheirShape)
{
    const QColor tint(0x09, 0x09, 0x09);
    const QPixmap glyph = DSImage::templateImage(QStringLiteral("GoogleIcon"), QSizeF(13, 13), tint);
    ASSERT_FALSE(glyph.isNull());
    EXPECT_EQ(glyph.size(), QSize(13, 13));
    // Converting to one fixed format means every pixel is read the same way, whatever the pixmap's
    // native format.
    const QImage image = glyph.toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0, clear = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0) {
                ++clear;
                continue;
            }
            ++inked;
            // Faint edge pixels lose precision to premultiplication.
            if (c.alpha() >= 200) {
                // Well-covered pixels must carry the tint's red and blue to within 1.
                EXPECT_NEAR(c.red(), tint.red(), 1);
                EXPECT_NEAR(c.blue(), tint.blue(), 1);
            }
        }
    }
    // More than 20 inked and more than 20 clear pixels show that the glyph keeps its shape and is
    // not a filled square.
    EXPECT_GT(inked, 20);
    EXPECT_GT(clear, 20);

    // Fitted with its aspect ratio kept: the mark is taller than wide.
    const QPixmap mark = DSImage::templateImage(QStringLiteral("SolvaneMark"), QSizeF(100, 28.08), tint);
    // The box is 100 wide but only 28.08 tall, so the height limits the fit and rounds to 28; the
    // width stays below 28 because the mark is taller than it is wide.
    EXPECT_EQ(mark.height(), 28);
    EXPECT_LT(mark.width(), 28);

    // An unknown name gives a null pixmap.
    EXPECT_TRUE(DSImage::templateImage(QStringLiteral("NoSuchImage"), QSizeF(13, 13), tint).isNull());
}

TEST(DSImageTest, UnreadableArtworkGivesThePhotoSymbol)
{
    // A missing file gives the photo symbol rather than a null image.
    EXPECT_EQ(DSImage::load(QStringLiteral("no-such-artwork"), QStringLiteral("jpg")), DSImage::photoSymbol());
}

TEST(DSImageTest, BrandArtworkShipsWithTheDesignSystem)
{
    const QImage &artwork = DSImage::brandArtwork();
    // Differing from the photo symbol shows that the artwork file was actually read.
    EXPECT_NE(artwork, DSImage::photoSymbol());
    // Wide and dark enough to carry white text.
    EXPECT_GT(artwork.width(), 2 * artwork.height());
    // Samples the centre pixel; a lightness below 0.35 counts as dark enough.
    EXPECT_LT(artwork.pixelColor(artwork.rect().center()).lightnessF(), 0.35);
    // Read once per process.
    EXPECT_EQ(&DSImage::brandArtwork(), &artwork);
}

/*
 * Tests three pure helpers on data given directly: `kdeReducesMotion` reads a kdeglobals-style
 * file at a given path and answers true, false or nothing, `fromPortalValue` and `fromGnomeValue`
 * map raw settings values to a ColorScheme, and `X11CompositorStatus` is asked whether it
 * composites. Each case is fed its input and checked on its own.
 */
#include "Platform/DesktopEffects/DesktopColorScheme.h"
#include "Platform/DesktopEffects/DesktopMotionPreference.h"

#include <QDBusVariant>
#include "Platform/DesktopEffects/X11CompositorStatus.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;

TEST(DesktopMotionPreferenceTest, KdeAnimationFactorZeroMeansLessMotion)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char *what;
        // The nullptr case leaves the path unwritten, so the helper meets a missing file.
        const char *contents; // nullptr: no file
        // Only `AnimationDurationFactor=0` in the `[KDE]` group gives true; any other number, even
        // 0.25 or 2, gives false; a missing file, key or group, or a non-number, gives no answer.
        std::optional<bool> reduce;
    };
    const Case cases[] = {
        {"no file", nullptr, std::nullopt},
        {"no key", "[General]\nColorScheme=Breeze\n", std::nullopt},
        {"animations off", "[KDE]\nAnimationDurationFactor=0\n", true},
        {"slowed down", "[KDE]\nAnimationDurationFactor=2\n", false},
        {"sped up", "[KDE]\nAnimationDurationFactor=0.25\n", false},
        {"not a number", "[KDE]\nAnimationDurationFactor=fast\n", std::nullopt},
        {"other group", "[General]\nAnimationDurationFactor=0\n", std::nullopt},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case gets its own name (kdeglobals-0, kdeglobals-1, ...), so the "no file" case
        // cannot find a file that an earlier case wrote.
        const QString path = dir.filePath(QStringLiteral("kdeglobals-%1").arg(n++));
        if (c.contents) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        EXPECT_EQ(DesktopMotionPreference::kdeReducesMotion(path), c.reduce) << c.what;
    }
}

TEST(DesktopColorSchemeTest, PortalAndGnomeValues)
{
    // Wraps a value as D-Bus delivers it; applied twice it gives the variant-in-a-variant shape
    // that Read answers.
    const auto wrapped = [](const QVariant &v) { return QVariant::fromValue(QDBusVariant(v)); };
    const struct
    {
        const char *what;
        QVariant value;
        // Portal 1 is dark and 2 is light; 0, unknown numbers such as 7, strings and an empty
        // variant all give noPreference.
        ColorScheme scheme;
    } portal[] = {
        {"no preference", QVariant(0u), ColorScheme::noPreference},
        {"prefer dark", QVariant(1u), ColorScheme::dark},
        {"prefer light", QVariant(2u), ColorScheme::light},
        {"unknown value", QVariant(7u), ColorScheme::noPreference},
        {"not a number", QVariant(QStringLiteral("dark")), ColorScheme::noPreference},
        {"as Read answers: variant in a variant", wrapped(wrapped(QVariant(1u))), ColorScheme::dark},
        {"as the signal carries: one variant", wrapped(QVariant(2u)), ColorScheme::light},
        {"nothing", QVariant(), ColorScheme::noPreference},
    };
    for (const auto &c : portal)
        EXPECT_EQ(DesktopColorScheme::fromPortalValue(c.value), c.scheme) << c.what;

    EXPECT_EQ(DesktopColorScheme::fromGnomeValue(QStringLiteral("prefer-dark")), ColorScheme::dark);
    EXPECT_EQ(DesktopColorScheme::fromGnomeValue(QStringLiteral("prefer-light")), ColorScheme::light);
    EXPECT_EQ(DesktopColorScheme::fromGnomeValue(QStringLiteral("default")), ColorScheme::noPreference);
    // An empty string maps like "default", to noPreference.
    EXPECT_EQ(DesktopColorScheme::fromGnomeValue(QString()), ColorScheme::noPreference);
}

TEST(X11CompositorStatusTest, PlatformsWithoutX11DoNotComposite)
{
    // Unit tests run on the offscreen platform.
    EXPECT_FALSE(X11CompositorStatus().isCompositing());
}

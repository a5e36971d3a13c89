#include "Platform/DesktopEffects/DesktopMotionPreference.h"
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
        const char *contents; // nullptr: no file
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
        const QString path = dir.filePath(QStringLiteral("kdeglobals-%1").arg(n++));
        if (c.contents) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        EXPECT_EQ(DesktopMotionPreference::kdeReducesMotion(path), c.reduce) << c.what;
    }
}

TEST(X11CompositorStatusTest, PlatformsWithoutX11DoNotComposite)
{
    // Unit tests run on the offscreen platform.
    EXPECT_FALSE(X11CompositorStatus().isCompositing());
}

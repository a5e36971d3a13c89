/*
 * Checks the sentence ScreenCaptureError::uiMessage shows for each error kind, and that no
 * settings link comes with any of them. It checks that errors compare equal only when both kind
 * and detail match. It also checks SensitiveApps::isBlocked, which matches a bundle identifier
 * against a built-in list and a user set. The match ignores case on both sides and must cover the
 * whole identifier.
 */
#include "ScreenCapture/ScreenCaptureError.h"
#include "ScreenCapture/SensitiveApps.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

// Pairs an error with the exact text its uiMessage must give.
struct MessageCase
{
    const char *name;
    ScreenCaptureError error;
    QString text;
};

void PrintTo(const MessageCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScreenCaptureErrorMessageTest : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P(ScreenCaptureErrorMessageTest, SentenceWithoutLink)
{
    const auto message = GetParam().error.uiMessage();
    EXPECT_EQ(message.text, GetParam().text);
    // The display has no per-application screen permission to link to.
    EXPECT_FALSE(message.settingsURL.has_value());
}

// There is one case per factory. The details given to captureFailed and encodingFailed never
// appear in the expected text.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ScreenCaptureErrorMessageTest,
    ::testing::Values(
        MessageCase{"captureFailed", ScreenCaptureError::captureFailed(QStringLiteral("BadMatch on GetImage")),
                    QStringLiteral("Screen capture failed. Try again.")},
        MessageCase{"encodingFailed", ScreenCaptureError::encodingFailed(QStringLiteral("writer failed")),
                    QStringLiteral("Image encoding failed. Try again.")},
        MessageCase{"permissionDenied", ScreenCaptureError::permissionDenied(),
                    QStringLiteral("Couldn't reach the display to capture the window. Try again.")},
        MessageCase{"noFrontmostWindow", ScreenCaptureError::noFrontmostWindow(),
                    QStringLiteral("Couldn't find a window to capture. Bring a window forward and try again.")},
        MessageCase{"excludedApp", ScreenCaptureError::excludedApp(), QStringLiteral("Screenshots are turned off for this app.")},
        MessageCase{"secureInputActive", ScreenCaptureError::secureInputActive(),
                    QStringLiteral("Screenshot skipped while a password field is active.")}),
    [](const auto &info) { return std::string(info.param.name); });

// captureFailed("a") and captureFailed("b") differ only in detail and are unequal. captureFailed
// and encodingFailed with empty details differ only in kind and are also unequal.
TEST(ScreenCaptureErrorTest, EqualByKindAndDetail)
{
    EXPECT_NE(ScreenCaptureError::captureFailed(QStringLiteral("a")), ScreenCaptureError::captureFailed(QStringLiteral("b")));
    EXPECT_EQ(ScreenCaptureError::captureFailed(QStringLiteral("a")), ScreenCaptureError::captureFailed(QStringLiteral("a")));
    EXPECT_EQ(ScreenCaptureError::permissionDenied(), ScreenCaptureError::permissionDenied());
    EXPECT_NE(ScreenCaptureError::captureFailed({}), ScreenCaptureError::encodingFailed({}));
    // The detail is technical and never part of what the user reads.
    EXPECT_EQ(ScreenCaptureError::captureFailed(QStringLiteral("a")).uiMessage(),
              ScreenCaptureError::captureFailed(QStringLiteral("b")).uiMessage());
}

// Gives the identifier to test, the user's own exclusion set and the expected verdict.
struct BlockCase
{
    const char *name;
    QString bundleID;
    QSet<QString> userExcluded;
    bool blocked;
};

void PrintTo(const BlockCase &c, std::ostream *os)
{
    *os << c.name;
}

class SensitiveAppsTest : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(SensitiveAppsTest, IsBlocked)
{
    EXPECT_EQ(SensitiveApps::isBlocked(GetParam().bundleID, GetParam().userExcluded), GetParam().blocked);
}

// Case folding applies both to the identifier (builtinOtherCase, userListGivenUpperCase) and to
// the user's entries (userListOtherCase). "org.keepassxc" is only a prefix of a built-in entry and
// is not blocked. An empty identifier is not blocked even when the user set is not empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, SensitiveAppsTest,
    ::testing::Values(
        BlockCase{"builtinExact", QStringLiteral("org.keepassxc.keepassxc"), {}, true},
        BlockCase{"builtinOtherCase", QStringLiteral("org.KeePassXC.KeePassXC"), {}, true},
        BlockCase{"linuxWalletOtherCase", QStringLiteral("org.kde.KWalletManager5"), {}, true},
        BlockCase{"linuxSecrets", QStringLiteral("org.gnome.World.Secrets"), {}, true},
        BlockCase{"userListOtherCase", QStringLiteral("org.example.mail"), {QStringLiteral("Org.Example.Mail")}, true},
        BlockCase{"userListGivenUpperCase", QStringLiteral("ORG.EXAMPLE.MAIL"), {QStringLiteral("org.example.mail")}, true},
        BlockCase{"notListed", QStringLiteral("org.gnome.gedit"), {QStringLiteral("org.example.mail")}, false},
        BlockCase{"prefixIsNotAMatch", QStringLiteral("org.keepassxc"), {}, false},
        BlockCase{"emptyIdentifier", QString(), {QStringLiteral("org.example.mail")}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SensitiveAppsBuiltinTest, StoredInLowerCase)
{
    // The built-in list must hold at least 13 entries, and every one must already be in lower
    // case.
    const auto &ids = SensitiveApps::builtinExcludedBundleIDs();
    EXPECT_GE(ids.size(), 13);
    for (const QString &id : ids)
        EXPECT_EQ(id, id.toLower());
}

} // namespace

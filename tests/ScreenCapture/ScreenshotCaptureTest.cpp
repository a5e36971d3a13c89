/*
 * Checks ScreenshotCapture::captureFrontmostWindow over a fake window capturer and three injected
 * coroutines: one for the frontmost application, one for the user's exclusions and one for the
 * password-field check. Each coroutine appends its name to `asked`, so the tests can assert the
 * order of steps. On success that order is: frontmost read once, password check, the caller's
 * callback, exclusions, pixel read, then a second password check on the same application. The
 * tests also cover refusals (no front application, password field, excluded app), mapping of
 * platform failures, encoding failure and cancellation. The last test checks that
 * privacyExclusions reads Preferences afresh on each call.
 */
#include "Foundation/TestWallClock.h"
#include "ScreenCapture/PrivacyExclusions.h"
#include "ScreenCapture/ScreenshotCapture.h"

#include "Platform/WindowCapture/FakeWindowCapturer.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Platform/Keychain/FakeKeychain.h"
#include "Preferences/Preferences.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "Foundation/Waker.h"

#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// A service over the fake capturer whose other collaborators record, in
// order, which of them were asked.
class ScreenshotCaptureTest : public ::testing::Test
{
protected:
    // The 3136 × 1960 window is twice the default long edge, so a good capture comes out halved.
    // The during-capture hook runs while the fake reads pixels. When secureDuringCapture is set,
    // it turns the password check on, as if a password field gained focus mid-read.
    ScreenshotCaptureTest()
    {
        CapturedWindow window;
        window.image = QImage(QSize(3136, 1960), QImage::Format_RGB32);
        window.image.fill(Qt::darkGreen);
        window.windowTitle = QStringLiteral("Notes - Editor");
        window.bundleID = QStringLiteral("org.example.editor");
        window.appName = QStringLiteral("Editor");
        capturer->setWindow(window);
        capturer->setDuringCapture([this] {
            asked << QStringLiteral("capture");
            if (secureDuringCapture)
                secure = true;
        });
    }

    // A new service is built on each call, and its lambdas read the fixture's fields when they
    // run, so tests set flags before capture(). The frontmost lambda gives pid 77 with an empty
    // identifier when frontmost is unset. The secure lambda records the pid it was asked about, or
    // 0 when there is no application.
    ScreenshotCapture service()
    {
        return ScreenshotCapture(
            capturer, TestWallClock::reading([this] { return now; }), ScreenshotCapture::defaultMaxLongEdge, ScreenshotCapture::defaultQuality,
            [this]() -> QCoro::Task<std::optional<RunningApplication>> {
                asked << QStringLiteral("frontmost");
                if (noFrontApplication)
                    co_return std::nullopt;
                RunningApplication app;
                app.pid = 77;
                app.identifier = frontmost.value_or(QString());
                co_return app;
            },
            [this]() -> QCoro::Task<QSet<QString>> {
                asked << QStringLiteral("exclusions");
                co_return userExcluded;
            },
            [this](std::optional<RunningApplication> app) -> QCoro::Task<bool> {
                asked << QStringLiteral("secure");
                checkedFor << (app ? app->pid : 0);
                co_return secure;
            });
    }

    // Passes an empty cancellation token and a callback that logs "checked" when the service
    // signals it.
    Result<Screenshot, ScreenCaptureError> capture()
    {
        auto capturing = service();
        return test::await(capturing.captureFrontmostWindow({}, [this] { asked << QStringLiteral("checked"); }));
    }

    std::shared_ptr<FakeWindowCapturer> capturer = std::make_shared<FakeWindowCapturer>();
    // A fixed clock, so the screenshot's timestamp can be compared exactly.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    std::optional<QString> frontmost = QStringLiteral("org.example.editor");
    QSet<QString> userExcluded;
    bool secure = false;
    bool noFrontApplication = false;
    bool secureDuringCapture = false;
    QStringList asked;
    QList<qint32> checkedFor;
};

TEST_F(ScreenshotCaptureTest, ReturnsTheEncodedWindowWithItsDescription)
{
    const auto result = capture();
    ASSERT_TRUE(result.ok()) << result.error().kindName().toStdString();
    const Screenshot &shot = result.value();
    EXPECT_EQ(shot.mimeType, QStringLiteral("image/jpeg"));
    EXPECT_TRUE(shot.jpegData.startsWith(QByteArray::fromHex("ffd8")));
    // The size read back from the JPEG, not the 3136 x 1960 of the capture.
    EXPECT_EQ(shot.pixelWidth, 1568);
    EXPECT_EQ(shot.pixelHeight, 980);
    EXPECT_EQ(shot.sourceWindowTitle, std::optional<QString>(QStringLiteral("Notes - Editor")));
    EXPECT_EQ(shot.sourceBundleID, std::optional<QString>(QStringLiteral("org.example.editor")));
    EXPECT_EQ(shot.sourceAppName, std::optional<QString>(QStringLiteral("Editor")));
    EXPECT_EQ(shot.timestamp, now);
    // The application in front is read once; its checks and its pixels go on
    // whatever comes to the front meanwhile, and once its first check has
    // answered the caller hears that it may move the focus.
    EXPECT_EQ(asked, (QStringList{"frontmost", "secure", "checked", "exclusions", "capture", "secure"}));
    // Both password checks name pid 77, so the second check reuses the application read at the
    // start instead of reading the front again.
    EXPECT_EQ(checkedFor, (QList<qint32>{77, 77}));
    ASSERT_TRUE(capturer->lastAskedFor());
    EXPECT_EQ(capturer->lastAskedFor()->pid, 77);
}

TEST_F(ScreenshotCaptureTest, NoApplicationInFrontTakesNothing)
{
    noFrontApplication = true;
    const auto result = capture();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ScreenCaptureError::noFrontmostWindow());
    EXPECT_EQ(capturer->callCount(), 0);
    // With no front application, the password check still runs (recorded with pid 0), and so do
    // the callback and the exclusions. The capturer is never called, and the result is
    // noFrontmostWindow.
    EXPECT_EQ(asked, (QStringList{"frontmost", "secure", "checked", "exclusions"}));
}

TEST_F(ScreenshotCaptureTest, PasswordFieldRefusesBeforeAnythingElseIsAsked)
{
    secure = true;
    frontmost = QStringLiteral("org.keepassxc.keepassxc");
    const auto result = capture();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ScreenCaptureError::secureInputActive());
    // The identifier is on the built-in list, yet the result is secureInputActive and exclusions
    // are never asked. The password check comes before the exclusion check.
    EXPECT_EQ(asked, (QStringList{"frontmost", "secure", "checked"}));
}

// The first password check can take longer than the pixels: it runs while
// they are read, and its refusal drops them.
TEST_F(ScreenshotCaptureTest, SlowFirstPasswordCheckRunsAlongsideThePixelReadAndDropsThePixels)
{
    // The first check waits on this Waker. The capture hook fires it with true, or the 2 s timer
    // fires it with false. Had the service awaited the check before reading pixels, only the timer
    // could wake it, and "secure answered" would come before "capture".
    auto answered = std::make_shared<Waker>();
    capturer->setDuringCapture([&] {
        asked << QStringLiteral("capture");
        answered->fire(true);
    });
    int checks = 0;
    ScreenshotCapture capturing(
        capturer, TestWallClock::reading([this] { return now; }), ScreenshotCapture::defaultMaxLongEdge, ScreenshotCapture::defaultQuality,
        []() -> QCoro::Task<std::optional<RunningApplication>> {
            RunningApplication app;
            app.pid = 77;
            app.identifier = QStringLiteral("org.example.editor");
            co_return app;
        },
        []() -> QCoro::Task<QSet<QString>> { co_return QSet<QString>(); },
        [&](std::optional<RunningApplication>) -> QCoro::Task<bool> {
            // Every check after the first answers false at once, so only the slow first check can
            // refuse.
            if (++checks > 1)
                co_return false;
            // Answers once the pixels are being read, or after a while.
            QTimer::singleShot(2000, [answered] { answered->fire(false); });
            WakerAwaiter awaiter(answered);
            co_await awaiter;
            asked << QStringLiteral("secure answered");
            co_return true;
        });
    const auto result = test::await(capturing.captureFrontmostWindow({}));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ScreenCaptureError::secureInputActive());
    EXPECT_EQ(asked, (QStringList{"capture", "secure answered"})) << "the check did not run alongside the pixel read";
}

TEST_F(ScreenshotCaptureTest, PasswordFieldFocusedDuringCaptureDropsTheImage)
{
    // The first check passes, the hook then turns secure on, and the second check refuses. The
    // pixels were read once and then dropped.
    secureDuringCapture = true;
    const auto result = capture();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ScreenCaptureError::secureInputActive());
    EXPECT_EQ(capturer->callCount(), 1);
}

TEST_F(ScreenshotCaptureTest, ACancelledCaptureStopsAtItsNextStep)
{
    CancellationSource stop;
    // Cancelling from inside the pixel read shows where the service stops. No callback is passed
    // here, so "checked" never appears, and the second password check and the encoding are
    // skipped. The result is a captureFailed error.
    capturer->setDuringCapture([&] {
        asked << QStringLiteral("capture");
        stop.cancel();
    });
    auto capturing = service();
    const auto result = test::await(capturing.captureFrontmostWindow(stop.token()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ScreenCaptureError::Kind::captureFailed);
    EXPECT_EQ(asked, (QStringList{"frontmost", "secure", "exclusions", "capture"})) << "nothing asked or encoded after";
}

// Holds the frontmost identifier, the bundle identifier of the captured window, the user set, and
// whether the capturer should have been reached.
struct ExclusionCase
{
    const char *name;
    std::optional<QString> frontmost;
    std::optional<QString> captured;
    QSet<QString> userExcluded;
    bool captureAsked;
};

void PrintTo(const ExclusionCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScreenshotExclusionTest : public ScreenshotCaptureTest, public ::testing::WithParamInterface<ExclusionCase>
{
};

TEST_P(ScreenshotExclusionTest, RefusedAsExcludedApp)
{
    const ExclusionCase &c = GetParam();
    frontmost = c.frontmost;
    userExcluded = c.userExcluded;
    CapturedWindow window;
    window.image = QImage(QSize(64, 48), QImage::Format_RGB32);
    window.image.fill(Qt::gray);
    window.bundleID = c.captured;
    // Replaces the fixture's window so that the captured bundle identifier can differ from the
    // frontmost one.
    capturer->setWindow(window);

    const auto result = capture();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ScreenCaptureError::excludedApp());
    EXPECT_EQ(capturer->callCount(), c.captureAsked ? 1 : 0);
}

// When the frontmost identifier is excluded, the service refuses before capturing (captureAsked
// false). When it is allowed or unknown, the captured window's own bundle identifier is checked
// after the read. "bitwarden" is expected to be caught there by the built-in list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenshotExclusionTest,
    ::testing::Values(
        ExclusionCase{"builtinFrontmostOtherCase", QStringLiteral("Org.KeePassXC.KeePassXC"), QStringLiteral("org.keepassxc.keepassxc"), {}, false},
        ExclusionCase{"userListedFrontmostOtherCase", QStringLiteral("org.example.mail"), QStringLiteral("org.example.mail"),
                      {QStringLiteral("ORG.Example.Mail")}, false},
        // The front changed to a password manager while the pixels were read.
        ExclusionCase{"capturedApplicationChecked", QStringLiteral("org.example.editor"), QStringLiteral("bitwarden"), {}, true},
        ExclusionCase{"capturedUserListed", std::nullopt, QStringLiteral("org.example.mail"), {QStringLiteral("org.example.MAIL")}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScreenshotCaptureTest, NoFrontmostIdentifierSkipsTheFrontmostTest)
{
    frontmost = std::nullopt;
    // Without an identifier, the exclusion test before capture cannot refuse, so the capturer is
    // tried. Its noWindow failure then becomes noFrontmostWindow.
    capturer->setFailure({WindowCaptureError::Kind::noWindow, {}});
    const auto result = capture();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ScreenCaptureError::noFrontmostWindow());
    EXPECT_EQ(capturer->callCount(), 1);
}

struct PlatformFailureCase
{
    const char *name;
    WindowCaptureError failure;
    ScreenCaptureError expected;
};

void PrintTo(const PlatformFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScreenshotPlatformFailureTest : public ScreenshotCaptureTest, public ::testing::WithParamInterface<PlatformFailureCase>
{
};

TEST_P(ScreenshotPlatformFailureTest, PassedOnAsItsOwnKind)
{
    capturer->setFailure(GetParam().failure);
    const auto result = capture();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().expected);
    // No second password-field check for a capture that failed.
    EXPECT_EQ(asked.count(QStringLiteral("secure")), 1);
}

// displayUnavailable becomes permissionDenied and drops its detail. noWindow becomes
// noFrontmostWindow. captureFailed keeps its detail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenshotPlatformFailureTest,
    ::testing::Values(
        PlatformFailureCase{"displayUnavailable", {WindowCaptureError::Kind::displayUnavailable, QStringLiteral("no display")},
                            ScreenCaptureError::permissionDenied()},
        PlatformFailureCase{"noWindow", {WindowCaptureError::Kind::noWindow, {}}, ScreenCaptureError::noFrontmostWindow()},
        PlatformFailureCase{"captureFailed", {WindowCaptureError::Kind::captureFailed, QStringLiteral("no repaint in time")},
                            ScreenCaptureError::captureFailed(QStringLiteral("no repaint in time"))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScreenshotCaptureTest, EncodingFailureIsReported)
{
    CapturedWindow window;
    // The capture succeeds, but 1 × 1568/3137 rounds to a height of 0, so the encoding step fails.
    window.image = QImage(QSize(3137, 1), QImage::Format_RGB32);
    window.image.fill(Qt::gray);
    capturer->setWindow(window);
    const auto result = capture();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ScreenCaptureError::Kind::encodingFailed);
}

TEST(PrivacyExclusionsTest, ReadsTheSettingsOnEveryCall)
{
    // Preferences built over in-memory defaults and a fake keychain, so nothing touches real
    // storage.
    auto preferences = std::make_shared<Preferences>(std::make_shared<InMemoryUserDefaults>(),
                                                     KeychainStore(QStringLiteral("io.solvane.test"), QStringLiteral("key"),
                                                                   std::make_shared<FakeKeychain>()));
    // privacyExclusions gives a callable that returns a task each time it is called.
    const auto exclusions = privacyExclusions(preferences);
    EXPECT_TRUE(test::await(exclusions()).isEmpty());

    auto privacy = preferences->privacy();
    privacy.excludedAppBundleIDs = {QStringLiteral("Org.Example.Mail"), QStringLiteral("org.example.chat")};
    preferences->setPrivacy(privacy);
    // Kept as the user picked them; the comparison ignores case.
    EXPECT_EQ(test::await(exclusions()), (QSet<QString>{"Org.Example.Mail", "org.example.chat"}));

    // After the test drops its preferences, the call gives an empty set instead of the last saved
    // list.
    preferences.reset();
    EXPECT_TRUE(test::await(exclusions()).isEmpty());
}

} // namespace

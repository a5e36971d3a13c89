/*
 * Drives HowToUseVideo with a FakeVideoPlayer that records each call as text, together with fake
 * motion-preference and occlusion sources. The tests check that it plays only while the window it
 * currently sits in is shown and not fully covered. Under reduced motion it must never play and
 * must seek to each clip's still frame. Further tests cover clip raw values, cropping a frame to
 * fill the view, and the poster shown before any frame. A final test checks that a real
 * ClipProcessPlayer whose process fails leaves the poster with nothing running.
 */
#include "DesignSystem/ClipProcessPlayer.h"
#include "DesignSystem/FakeVideoPlayer.h"
#include "DesignSystem/HowToUseVideo.h"
#include "Platform/DesktopEffects/FakeMotionPreference.h"
#include "Platform/DesktopEffects/FakeWindowOcclusion.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QSet>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Fence.h"
#include "TestSupport.h"

#include <csignal>

using namespace solvane;
using namespace std::chrono_literals;

namespace {
// Members are destroyed in reverse order, so the window, and the video inside it, go before the
// fakes the video was handed.
struct Fixture
{
    FakeMotionPreference motion;
    FakeWindowOcclusion occlusion;
    QWidget window;
    FakeVideoPlayer *player;
    HowToUseVideo *video;

    explicit Fixture(HowToUseVideo::Clip clip = HowToUseVideo::Clip::settings, bool reduce = false)
        : motion(reduce)
    {
        auto owned = std::make_unique<FakeVideoPlayer>();
        // The raw pointer is kept before ownership moves into the video, so tests can still
        // inspect the fake.
        player = owned.get();
        video = new HowToUseVideo(clip, std::move(owned), motion, occlusion);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(video);
        window.resize(320, 200);
    }

    bool showAndWait()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};
} // namespace

// Raw values must match exactly: other casing, a file extension, a bare suffix or an empty string
// give no clip.
TEST(HowToUseVideoTest, ClipsComeFromTheirExactRawValues)
{
    using Clip = HowToUseVideo::Clip;
    struct Case
    {
        const char *raw;
        std::optional<Clip> clip;
    };
    const Case cases[] = {
        {"how-to-use-settings", Clip::settings},
        {"how-to-use-onboarding", Clip::onboarding},
        {"How-To-Use-Settings", std::nullopt},
        {"how-to-use-settings.mp4", std::nullopt},
        {"settings", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HowToUseVideo::clipFromRawValue(QString::fromLatin1(c.raw)), c.clip) << c.raw;
    // Still times are 15 s for settings and 13 s for onboarding; the seek strings below use the
    // same values in milliseconds.
    EXPECT_EQ(HowToUseVideo::stillFrameTime(Clip::settings), 15s);
    EXPECT_EQ(HowToUseVideo::stillFrameTime(Clip::onboarding), 13s);
    // Both clips ship with the design system, long enough for their still frame.
    for (Clip clip : {Clip::settings, Clip::onboarding})
        EXPECT_TRUE(HowToUseVideo::clipFile(clip).has_value()) << HowToUseVideo::rawValue(clip).toStdString();
}

TEST(HowToUseVideoTest, PlaysOnlyWhileItsWindowIsVisible)
{
    Fixture f;
    // The settings clip's file is loaded at construction, before anything plays.
    EXPECT_EQ(f.player->file(), HowToUseVideo::clipFile(HowToUseVideo::Clip::settings));
    EXPECT_FALSE(f.player->isPlaying()); // nothing plays before it is on screen
    ASSERT_TRUE(f.showAndWait());
    EXPECT_TRUE(test::waitUntil([&] { return f.player->isPlaying(); }, 1000));
    EXPECT_EQ(f.video->state(), HowToUseVideo::State::playing);

    f.window.hide();
    // Hiding pauses at once, so no wait is needed before checking.
    EXPECT_FALSE(f.player->isPlaying());
    EXPECT_EQ(f.video->state(), HowToUseVideo::State::paused);

    // Shown again, it resumes where it was: no seek.
    f.player->clearCalls();
    ASSERT_TRUE(f.showAndWait());
    EXPECT_TRUE(test::waitUntil([&] { return f.player->isPlaying(); }, 1000));
    EXPECT_FALSE(f.player->calls().join(',').contains(QLatin1String("seek")));

    // Fully covered by other windows: paused; uncovered: on from there.
    QWindow *handle = f.window.windowHandle();
    EXPECT_TRUE(f.occlusion.isWatching(handle));
    f.occlusion.setFullyObscured(handle, true);
    EXPECT_FALSE(f.player->isPlaying());
    f.player->clearCalls();
    f.occlusion.setFullyObscured(handle, false);
    // Uncovering produces exactly one "play", with no seek.
    EXPECT_EQ(f.player->calls(), QStringList{QStringLiteral("play")});

    f.window.showMinimized();
    // Minimising takes effect asynchronously, so the pause is polled for.
    EXPECT_TRUE(test::waitUntil([&] { return !f.player->isPlaying(); }, 1000));
}

TEST(HowToUseVideoTest, ReducedMotionShowsTheStillFrameAndNeverPlays)
{
    struct Case
    {
        HowToUseVideo::Clip clip;
        std::chrono::milliseconds still;
    };
    for (const Case &c : {Case{HowToUseVideo::Clip::settings, 15s}, Case{HowToUseVideo::Clip::onboarding, 13s}}) {
        Fixture f(c.clip, true);
        ASSERT_TRUE(f.showAndWait());
        test::fence();
        EXPECT_EQ(f.video->state(), HowToUseVideo::State::still);
        EXPECT_EQ(f.player->position(), c.still);
        EXPECT_FALSE(f.player->calls().contains(QStringLiteral("play")));

        // Every change of the window's visibility seeks to the still frame
        // again and never starts playback.
        f.player->clearCalls();
        f.window.hide();
        ASSERT_TRUE(f.showAndWait());
        f.occlusion.setFullyObscured(f.window.windowHandle(), true);
        f.occlusion.setFullyObscured(f.window.windowHandle(), false);
        // Every pause is matched by a seek to the still frame, such as "seek 15000" for settings.
        // Hiding, showing, covering and uncovering must give at least three such seeks.
        EXPECT_EQ(f.player->calls().count(QStringLiteral("seek %1").arg(c.still.count())),
                  f.player->calls().count(QStringLiteral("pause")));
        EXPECT_GE(f.player->calls().count(QStringLiteral("seek %1").arg(c.still.count())), 3);
        EXPECT_FALSE(f.player->calls().contains(QStringLiteral("play")));
    }
}

TEST(HowToUseVideoTest, TogglingReducedMotionWhilePlaying)
{
    Fixture f;
    ASSERT_TRUE(f.showAndWait());
    ASSERT_TRUE(test::waitUntil([&] { return f.player->isPlaying(); }, 1000));

    f.player->clearCalls();
    f.motion.setReduceMotion(true);
    // Switching reduced motion on while playing pauses and then seeks to 15,000 ms, in that order.
    EXPECT_EQ(f.player->calls(), (QStringList{QStringLiteral("pause"), QStringLiteral("seek 15000")}));
    EXPECT_EQ(f.video->state(), HowToUseVideo::State::still);

    // Off again: loops on from the still frame while the window is visible.
    f.player->clearCalls();
    f.motion.setReduceMotion(false);
    // Switching it off only plays, so playback resumes from the 15 s still frame.
    EXPECT_EQ(f.player->calls(), QStringList{QStringLiteral("play")});
    EXPECT_EQ(f.player->position(), 15s);

    // Off while the window is hidden: stays paused.
    f.motion.setReduceMotion(true);
    f.window.hide();
    // Switched off while the window is hidden, the video stays paused rather than playing.
    f.motion.setReduceMotion(false);
    EXPECT_FALSE(f.player->isPlaying());
    EXPECT_EQ(f.video->state(), HowToUseVideo::State::paused);
}

TEST(HowToUseVideoTest, MovedToAnotherWindowFollowsOnlyTheNewOne)
{
    Fixture f;
    ASSERT_TRUE(f.showAndWait());
    QWidget other;
    other.resize(320, 200);
    auto *layout = new QVBoxLayout(&other);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    // Adding the video to the other window's layout reparents it, and a reparented widget stays
    // hidden until show() is called.
    layout->addWidget(f.video);
    f.video->show();
    EXPECT_TRUE(test::waitUntil([&] { return f.player->isPlaying(); }, 1000));

    // The old window's changes no longer reach the video.
    f.player->clearCalls();
    // Covering, hiding and showing the old window again must record no calls, and the video keeps
    // playing.
    f.occlusion.setFullyObscured(f.window.windowHandle(), true);
    f.window.hide();
    ASSERT_TRUE(f.showAndWait());
    f.window.hide();
    test::fence();
    EXPECT_TRUE(f.player->calls().isEmpty()) << f.player->calls().join(',').toStdString();
    EXPECT_TRUE(f.player->isPlaying());

    other.hide();
    // Hiding the new window does pause the video.
    EXPECT_FALSE(f.player->isPlaying());
    // Taken out of the old window before it is destroyed.
    f.video->setParent(nullptr);
    // The video was detached first, so the Fixture's window no longer owns it and cannot delete it
    // a second time.
    delete f.video;
}

TEST(HowToUseVideoTest, FrameFillsTheViewCroppedToItsAspect)
{
    Fixture f;
    f.window.setStyleSheet(QString());
    ASSERT_TRUE(f.showAndWait());
    EXPECT_FALSE(f.video->hasFrame());

    // A wide frame, left half red and right half blue, in a view taller than
    // its aspect: the height is filled and the sides are cropped evenly.
    QImage frame(400, 100, QImage::Format_RGB32);
    // A 4:1 frame in a 200×200 view scales by 2 to 800×200, with 300 px cropped from each side.
    // The view then shows source x 150–250: red up to view x 100 and blue after it.
    frame.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 200; x < 400; ++x)
            frame.setPixelColor(x, y, Qt::blue);
    f.video->setFixedSize(200, 200);
    f.player->showFrame(frame);
    ASSERT_TRUE(f.video->hasFrame());

    const QImage shown = f.video->grab().toImage();
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(5, 195), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(195, 100), QColor(Qt::blue));
}

// The first frame shows as soon as the widget does, before the player has
// decoded anything.
TEST(HowToUseVideoTest, TheFirstFrameShowsAtOnce)
{
    for (HowToUseVideo::Clip clip : {HowToUseVideo::Clip::settings, HowToUseVideo::Clip::onboarding}) {
        Fixture f(clip);
        ASSERT_TRUE(f.showAndWait());
        EXPECT_FALSE(f.video->hasFrame());
        EXPECT_TRUE(f.video->hasPoster());
        const QImage shown = f.video->grab().toImage();
        // Every fourth pixel is sampled; more than 8 distinct colours means an image is shown
        // rather than a flat panel.
        QSet<QRgb> colours;
        for (int y = 0; y < shown.height(); y += 4)
            for (int x = 0; x < shown.width(); x += 4)
                colours.insert(shown.pixel(x, y));
        EXPECT_GT(colours.size(), 8) << "an empty panel";
    }
}

// The clip player as a process that is missing, ends at once, talks
// nonsense, or dies after a frame: the clip stops and the poster shows again,
// with nothing left running and no crash.
TEST(HowToUseVideoTest, APlayerThatFailsLeavesThePoster)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One 1×1 frame as the player writes it, then every command it is sent
    // written down, until its input closes.
    const QString oneFrame = dir.filePath(QStringLiteral("one-frame"));
    const QString commands = dir.filePath(QStringLiteral("commands"));
    {
        QFile script(oneFrame);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script prints a fixed byte sequence as its single frame. It then appends each line
        // it reads on stdin to the commands file until stdin closes.
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "printf '\\106\\103\\114\\123\\001\\000\\000\\000\\001\\000\\000\\000\\020\\047\\000\\000"
                                    "\\000\\000\\377\\377'\n"
                                    "while read -r line; do echo \"$line\" >> '%1'; done\n")
                         .arg(commands)
                         .toUtf8());
        script.close();
        ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    }
    struct Case
    {
        const char *name;
        QString program;
        bool framesFirst;
    };
    // The cases are a program that does not exist, one that exits at once, one that prints endless
    // text lines, and the script that gives one frame before being killed.
    const Case cases[] = {
        {"missing", dir.filePath(QStringLiteral("no-such-player")), false},
        {"ends at once", QStringLiteral("/bin/true"), false},
        {"not frames", QStringLiteral("/usr/bin/yes"), false},
        {"killed after a frame", oneFrame, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMotionPreference motion(false);
        FakeWindowOcclusion occlusion;
        QWidget window;
        auto owned = std::make_unique<ClipProcessPlayer>(c.program);
        ClipProcessPlayer *player = owned.get();
        auto *video = new HowToUseVideo(HowToUseVideo::Clip::onboarding, std::move(owned), motion, occlusion);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(video);
        window.resize(320, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (c.framesFirst) {
            ASSERT_TRUE(test::waitUntil([&] { return video->hasFrame(); }, 5000));
            EXPECT_EQ(player->lastFramePosition(), 10s);
            EXPECT_TRUE(player->isPlaying());
            // The process id is read while the process is running; once the player has failed it
            // must report 0.
            const qint64 pid = player->processId();
            ASSERT_GT(pid, 0);
            // What the view asked for reached the player.
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    QFile file(commands);
                    // Waiting for "\nplay\n" means a play line arrived after at least one earlier
                    // line; the first line must load the clip by absolute path.
                    return file.open(QIODevice::ReadOnly) && file.readAll().contains("\nplay\n");
                },
                5000));
            QFile file(commands);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().startsWith("load /")) << "the clip handed over as a file";
            ::kill(pid_t(pid), SIGKILL);
        }
        // Every case, failing early or killed after a frame, must end with the player marked
        // failed within 5 s.
        EXPECT_TRUE(test::waitUntil([&] { return player->hasFailed(); }, 5000));
        EXPECT_FALSE(video->hasFrame());
        EXPECT_TRUE(video->hasPoster());
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(player->processId(), 0);
        // Asked again, it stays quiet.
        player->play();
        player->seek(1s);
        EXPECT_FALSE(player->isPlaying());
    }
}

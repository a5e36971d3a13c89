// The video against a real X server: a window covered by another one, or
// minimised, stops costing decoding.
#include "LiveDesktopEffects.h"
#include "DesignSystem/FakeVideoPlayer.h"
#include "DesignSystem/HowToUseVideo.h"
#include "DesignSystem/ClipFrameCodec.h"
#include "DesignSystem/ClipProcessPlayer.h"
#include "DesignSystem/MediaVideoPlayer.h"
#include "Platform/DesktopEffects/FakeMotionPreference.h"
#include "Platform/DesktopEffects/WindowOcclusion.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace solvane;

TEST(HowToUseVideoX11Test, CoveredOrMinimisedWindowPausesTheClip)
{
    FakeMotionPreference motion(false);
    QWidget window;
    auto owned = std::make_unique<FakeVideoPlayer>();
    FakeVideoPlayer *player = owned.get();
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new HowToUseVideo(HowToUseVideo::Clip::onboarding, std::move(owned), motion,
                                         solvane::test::liveOcclusion()));
    window.setGeometry(100, 100, 320, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::waitUntil([&] { return player->isPlaying(); }, 2000));

    // Another window over the whole of it.
    QWidget cover;
    cover.setGeometry(50, 50, 500, 400);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    EXPECT_TRUE(test::waitUntil([&] { return !player->isPlaying(); }, 2000)) << "covered";

    cover.hide();
    EXPECT_TRUE(test::waitUntil([&] { return player->isPlaying(); }, 2000)) << "uncovered";

    window.showMinimized();
    EXPECT_TRUE(test::waitUntil([&] { return !player->isPlaying(); }, 2000)) << "minimised";
    window.showNormal();
    EXPECT_TRUE(test::waitUntil([&] { return player->isPlaying(); }, 2000)) << "restored";
}

// The clip player, told to play and to seek while the clip is still loading:
// it plays on (not one frame and a stop), loops at the end, and a seek asked
// for early lands.
TEST(HowToUseVideoX11Test, PlayerStartsLoopsAndSeeksOnceTheClipHasLoaded)
{
    using namespace std::chrono_literals;
    const auto file = HowToUseVideo::clipFile(HowToUseVideo::Clip::settings);
    ASSERT_TRUE(file.has_value());
    ClipProcessPlayer player(QStringLiteral(SOLVANE_CLIP_PLAYER));
    player.load(*file);
    player.seek(13500ms);
    player.play();
    const auto position = [&] { return player.lastFramePosition().value_or(-1ms); };
    if (!test::waitUntil([&] { return position() >= 0ms; }, 5000))
        GTEST_SKIP() << "no video decoding in this environment";

    // 18 s long: from 13.5 s it runs to the end and starts again.
    EXPECT_TRUE(test::waitUntil([&] { return position() >= 14500ms; }, 5000)) << "at " << position().count() << " ms";
    EXPECT_TRUE(test::waitUntil([&] { return position() < 2000ms && position() >= 500ms; }, 8000))
        << "looped, at " << position().count() << " ms";
    EXPECT_TRUE(player.isPlaying());

    player.pause();
    player.seek(5000ms);
    EXPECT_TRUE(test::waitUntil([&] { return position() >= 4800ms && position() <= 5200ms; }, 3000))
        << "paused still, at " << position().count() << " ms";
    EXPECT_FALSE(player.isPlaying());
}

// A clip on screen costs this process no media framework, no codecs and no
// graphics driver: the decoding happens in the clip player. (No test in this
// executable decodes in its own process.)
TEST(HowToUseVideoX11Test, TheClipIsDecodedOutsideTheProcess)
{
    FakeMotionPreference motion(false);
    QWidget window;
    auto owned = std::make_unique<ClipProcessPlayer>(QStringLiteral(SOLVANE_CLIP_PLAYER));
    ClipProcessPlayer *player = owned.get();
    auto *video = new HowToUseVideo(HowToUseVideo::Clip::onboarding, std::move(owned), motion, solvane::test::liveOcclusion());
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(video);
    window.setGeometry(100, 100, 320, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (!test::waitUntil([&] { return video->hasFrame(); }, 5000))
        GTEST_SKIP() << "no video decoding in this environment";
    EXPECT_TRUE(test::waitUntil([&] { return player->lastFramePosition() >= std::chrono::milliseconds(500); }, 5000))
        << "the clip does not play on";

    const auto mapped = [](const char *pid) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(QLatin1String(pid)));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    };
    const QByteArray ours = mapped("self");
    for (const char *library : {"libgst", "libavcodec", "libavformat", "libavfilter", "_dri.so", "libgallium"})
        EXPECT_FALSE(ours.contains(library)) << library << " is loaded here";
    // Where it went instead.
    const QByteArray theirs = mapped(QByteArray::number(player->processId()).constData());
    EXPECT_TRUE(theirs.contains("libQt6Multimedia"));
}

// The clip player whose reader falls behind (an application busy for a few
// seconds reads nothing): frames it cannot hand over are dropped, the clip
// plays on and nothing fails. A player that waited for the reader stalled the
// media framework, which then failed the clip ("Internal data stream error").
TEST(HowToUseVideoX11Test, APlayerWhoseReaderFallsBehindPlaysOn)
{
    using namespace std::chrono_literals;
    const auto file = HowToUseVideo::clipFile(HowToUseVideo::Clip::settings);
    ASSERT_TRUE(file.has_value());
    QProcess player;
    player.start(QStringLiteral(SOLVANE_CLIP_PLAYER), {});
    ASSERT_TRUE(player.waitForStarted(5000));
    player.write("load " + MediaVideoPlayer::playableFile(*file).toUtf8() + "\nplay\n");

    // Reads frames for `ms` at most, until `enough` of them came; their places in the clip.
    QByteArray pending;
    const auto readFrames = [&](int ms, int enough) {
        QList<std::chrono::milliseconds> positions;
        const QDeadlineTimer deadline(ms);
        while (positions.size() < enough && !deadline.hasExpired()) {
            player.waitForReadyRead(int(std::min<qint64>(100, deadline.remainingTime())));
            pending += player.readAllStandardOutput();
            while (pending.size() >= ClipFrameCodec::headerSize) {
                const auto header = ClipFrameCodec::parseHeader(pending.constData(), ClipFrameCodec::headerSize);
                if (!header) {
                    ADD_FAILURE() << "not a frame";
                    return positions;
                }
                const qsizetype size = ClipFrameCodec::headerSize + ClipFrameCodec::pixelBytes(header->size);
                if (pending.size() < size)
                    break;
                positions << header->position.value_or(-1ms);
                pending.remove(0, size);
            }
        }
        return positions;
    };
    if (readFrames(5000, 1).isEmpty())
        GTEST_SKIP() << "no video decoding in this environment";

    // Nothing read for three seconds: the pipe between the two fills up.
    QThread::sleep(3);
    const auto after = readFrames(5000, 12);
    EXPECT_EQ(after.size(), 12) << "the clip does not play on";
    EXPECT_EQ(player.state(), QProcess::Running);
    QByteArray log = player.readAllStandardError();
    if (QFile::exists(QStringLiteral("/run/systemd/journal/socket"))) {
        QProcess journal;
        journal.start(QStringLiteral("journalctl"), {QStringLiteral("_PID=%1").arg(player.processId()),
                                                    QStringLiteral("-o"), QStringLiteral("cat"),
                                                    QStringLiteral("--no-pager"), QStringLiteral("-q")});
        journal.waitForFinished(5000);
        log += journal.readAllStandardOutput();
    }
    EXPECT_FALSE(log.contains("playback failed")) << log.toStdString();
    player.closeWriteChannel();
    EXPECT_TRUE(player.waitForFinished(5000));
}

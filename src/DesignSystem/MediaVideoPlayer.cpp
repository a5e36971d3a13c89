#include "DesignSystem/MediaVideoPlayer.h"

#include "DesignSystem/VideoFrameImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <memory>
#include <mutex>

namespace solvane {

MediaVideoPlayer::MediaVideoPlayer(QObject *parent)
    : VideoPlayer(parent), m_player(new QMediaPlayer(this)), m_sink(new QVideoSink(this))
{
    m_player->setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        if (!frame.isValid())
            return;
        if (frame.startTime() >= 0)
            m_lastFramePosition = std::chrono::milliseconds(frame.startTime() / 1000);
        // Converted here: QVideoFrame::toImage() would bring the OpenGL
        // stack into the process for the rest of its life.
        const QImage image = VideoFrameImage::convert(frame);
        emit frameChanged(image.isNull() ? frame.toImage() : image);
        if (m_seekLanding)
            QTimer::singleShot(0, this, &MediaVideoPlayer::finishSeekLanding);
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &MediaVideoPlayer::updateReadiness);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &MediaVideoPlayer::recover);
    connect(m_player, &QMediaPlayer::seekableChanged, this, &MediaVideoPlayer::updateReadiness);
}

bool MediaVideoPlayer::backendReady() const
{
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    const bool loaded = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
                        || status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia;
    return m_loaded && loaded && m_player->isSeekable();
}

void MediaVideoPlayer::updateReadiness()
{
    if (!backendReady()) {
        m_ready = false;
        return;
    }
    if (m_ready)
        return;
    // The backend drops what it is told while it reports the load; one turn
    // of the event loop later it holds. Until then requests are kept.
    QTimer::singleShot(0, this, [this] {
        if (m_ready || !backendReady())
            return;
        m_ready = true;
        applyWanted();
    });
}

void MediaVideoPlayer::applyWanted()
{
    m_player->setLoops(QMediaPlayer::Infinite);
    if (m_pendingSeek) {
        const qint64 position = *m_pendingSeek;
        m_pendingSeek.reset();
        // The sought frame first, paused; the start after it has come. A
        // seek and a start in one go can leave the backend stalled a few
        // frames later.
        m_player->pause();
        m_player->setPosition(position);
        m_seekLanding = true;
        QTimer::singleShot(seekLandingLimit, this, &MediaVideoPlayer::finishSeekLanding);
        return;
    }
    applyPlayState();
}

void MediaVideoPlayer::finishSeekLanding()
{
    if (!m_seekLanding)
        return;
    m_seekLanding = false;
    applyPlayState();
}

void MediaVideoPlayer::applyPlayState()
{
    if (m_wantPlaying)
        m_player->play();
    else
        m_player->pause();
}

MediaVideoPlayer::~MediaVideoPlayer()
{
    m_player->stop();
}

QString MediaVideoPlayer::playableFile(const QString &file)
{
    if (!file.startsWith(QLatin1String(":/")))
        return file;
    static std::mutex lock;
    static QHash<QString, QString> copies;
    // Removed with the process's temporary directory when the process ends.
    static std::unique_ptr<QTemporaryDir> dir;
    std::lock_guard guard(lock);
    if (auto found = copies.constFind(file); found != copies.constEnd())
        return *found;
    if (!dir)
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/solvane-clips-XXXXXX"));
    if (!dir->isValid())
        return {};
    const QString target = dir->filePath(QFileInfo(file).fileName());
    if (!QFile::copy(file, target))
        return {};
    copies.insert(file, target);
    return target;
}

void MediaVideoPlayer::load(const QString &file)
{
    const QString playable = playableFile(file);
    m_loaded = !playable.isEmpty();
    m_ready = false;
    m_seekLanding = false;
    m_lastFramePosition.reset();
    m_recoveries = 0;
    m_source = m_loaded ? QUrl::fromLocalFile(playable) : QUrl();
    if (m_loaded)
        m_player->setSource(m_source);
}

void MediaVideoPlayer::recover(QMediaPlayer::Error error, const QString &description)
{
    if (!m_loaded || error == QMediaPlayer::NoError)
        return;
    // The backend's pipeline can fail mid-stream (seen while other
    // processes decode at the same time): load the clip again and go on
    // from the last frame, a few times per clip at most.
    if (m_recoveries >= maxRecoveries) {
        m_log.error("MediaVideoPlayer: playback failed for good — {}", description);
        return;
    }
    ++m_recoveries;
    m_log.notice("MediaVideoPlayer: playback failed, loading the clip again — {}", description);
    const qint64 duration = m_player->duration();
    qint64 resume = m_pendingSeek.value_or(m_lastFramePosition ? m_lastFramePosition->count() : 0);
    if (duration > 0)
        resume %= duration;
    m_ready = false;
    m_seekLanding = false;
    m_pendingSeek = resume;
    m_player->setSource(QUrl());
    m_player->setSource(m_source);
}

void MediaVideoPlayer::play()
{
    m_wantPlaying = true;
    if (m_ready && !m_seekLanding)
        m_player->play();
}

void MediaVideoPlayer::pause()
{
    m_wantPlaying = false;
    if (m_ready && !m_seekLanding)
        m_player->pause();
}

void MediaVideoPlayer::seek(std::chrono::milliseconds position)
{
    if (!m_loaded)
        return;
    if (m_ready) {
        m_pendingSeek.reset();
        m_player->setPosition(position.count());
    } else {
        m_pendingSeek = position.count();
    }
}

bool MediaVideoPlayer::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

} // namespace solvane

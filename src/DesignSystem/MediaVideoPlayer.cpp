#include "DesignSystem/MediaVideoPlayer.h"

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
    m_player->setLoops(QMediaPlayer::Infinite);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        if (frame.isValid())
            emit frameChanged(frame.toImage());
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (!m_pendingSeek)
            return;
        // The backend drops a seek made while it reports the load; one turn
        // of the event loop later it holds.
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
            QTimer::singleShot(0, this, [this] {
                if (!m_pendingSeek)
                    return;
                const qint64 position = *m_pendingSeek;
                m_pendingSeek.reset();
                m_player->setPosition(position);
            });
        }
    });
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
    if (m_loaded)
        m_player->setSource(QUrl::fromLocalFile(playable));
}

void MediaVideoPlayer::play()
{
    if (m_loaded)
        m_player->play();
}

void MediaVideoPlayer::pause()
{
    if (m_loaded)
        m_player->pause();
}

void MediaVideoPlayer::seek(std::chrono::milliseconds position)
{
    if (!m_loaded)
        return;
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
        || status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::EndOfMedia) {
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

#pragma once

#include "DesignSystem/VideoPlayer.h"
#include "Foundation/Log.h"

#include <QMediaPlayer>
#include <QUrl>

#include <chrono>
#include <optional>

class QVideoSink;

namespace solvane {

// VideoPlayer over QtMultimedia: no audio output at all (the clips are
// silent), infinite loops, frames taken from a video sink. Play, pause,
// looping and seeks reach the media backend only once it reports the clip
// loaded and seekable; asked earlier, they are kept and applied then (a
// backend started while loading can show one frame and stop, and drops
// seeks).
class MediaVideoPlayer final : public VideoPlayer
{
    Q_OBJECT
public:
    explicit MediaVideoPlayer(QObject *parent = nullptr);
    ~MediaVideoPlayer() override;

    void load(const QString &file) override;
    void play() override;
    void pause() override;
    void seek(std::chrono::milliseconds position) override;
    bool isPlaying() const override;

    // Where in the clip the last frame handed out lies; nothing before the
    // first frame or when the backend does not say.
    std::optional<std::chrono::milliseconds> lastFramePosition() const { return m_lastFramePosition; }
    // Whether the clip has loaded and can be sought.
    bool isReady() const { return m_ready; }

    // Compiled-in resources are copied to a file once per process, since
    // not every media backend reads Qt resources.
    static QString playableFile(const QString &file);

private:
    bool backendReady() const;
    void updateReadiness();
    void applyWanted();
    void recover(QMediaPlayer::Error error, const QString &description);
    void finishSeekLanding();
    void applyPlayState();

    // How long a start waits for the sought frame at most.
    static constexpr std::chrono::milliseconds seekLandingLimit{500};

    QMediaPlayer *m_player;
    QVideoSink *m_sink;
    bool m_loaded = false;
    bool m_ready = false;
    bool m_wantPlaying = false;
    bool m_seekLanding = false;
    QUrl m_source;
    int m_recoveries = 0;
    static constexpr int maxRecoveries = 3;
    Log m_log{QStringLiteral("designsystem")};
    // A seek asked for before the clip was ready.
    std::optional<qint64> m_pendingSeek;
    std::optional<std::chrono::milliseconds> m_lastFramePosition;
};

} // namespace solvane

#pragma once

#include "DesignSystem/VideoPlayer.h"

#include <optional>

class QMediaPlayer;
class QVideoSink;

namespace solvane {

// VideoPlayer over QtMultimedia: no audio output at all (the clips are
// silent), infinite loops, frames taken from a video sink.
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

    // Compiled-in resources are copied to a file once per process, since
    // not every media backend reads Qt resources.
    static QString playableFile(const QString &file);

private:
    QMediaPlayer *m_player;
    QVideoSink *m_sink;
    bool m_loaded = false;
    // A seek asked for before the clip finished loading, which the backend
    // would drop; applied once it has loaded.
    std::optional<qint64> m_pendingSeek;
};

} // namespace solvane

#pragma once

#include "DesignSystem/VideoPlayer.h"
#include "Foundation/Log.h"

#include <chrono>
#include <optional>

class QProcess;

namespace solvane {

// VideoPlayer whose decoding runs in a process of its own (the clip player
// installed beside the application), so the media framework and its codecs
// never load into the application and leave with the clip. Commands go to
// the player as lines on its input; frames come back over its output. When
// the player is missing, cannot start, dies or sends what it should not, the
// clip stops for good and a null frame says there is none to show.
class ClipProcessPlayer final : public VideoPlayer
{
    Q_OBJECT
public:
    explicit ClipProcessPlayer(QString program, QObject *parent = nullptr);
    ~ClipProcessPlayer() override;

    // The clip player beside the running executable.
    static QString installedProgram();

    void load(const QString &file) override;
    void play() override;
    void pause() override;
    void seek(std::chrono::milliseconds position) override;
    bool isPlaying() const override;

    // Where in the clip the last frame handed out lies.
    std::optional<std::chrono::milliseconds> lastFramePosition() const { return m_lastFramePosition; }
    // The decoding process while it runs, else 0.
    qint64 processId() const;
    // Whether playback ended for good (no player, or it failed).
    bool hasFailed() const { return m_failed; }

private:
    bool ensureStarted();
    void send(const QByteArray &command);
    void readFrames();
    void fail(const QString &reason);
    // Lets the process go without waiting for it: ended at once (`now`) or
    // given a moment to end by itself.
    void release(QProcess *process, bool now);

    static constexpr std::chrono::milliseconds quitLimit{2000};

    const QString m_program;
    QProcess *m_process = nullptr;
    bool m_failed = false;
    bool m_wantPlaying = false;
    std::optional<std::chrono::milliseconds> m_lastFramePosition;
    Log m_log{QStringLiteral("designsystem")};
};

} // namespace solvane

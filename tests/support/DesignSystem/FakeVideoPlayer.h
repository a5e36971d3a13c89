/*
 * Video player that only records. Each control call updates its own state and appends a name to
 * calls(), so a test can check the order. For example, seek(1500ms) logs "seek 1500". Frames
 * appear only when the test calls showFrame(), which emits frameChanged.
 */
#pragma once

#include "DesignSystem/VideoPlayer.h"

#include <QStringList>
#include <optional>

namespace solvane {

// Records what it is asked to do; frames are handed in by the test.
class FakeVideoPlayer final : public VideoPlayer
{
    Q_OBJECT
public:
    using VideoPlayer::VideoPlayer;

    void load(const QString &file) override
    {
        m_file = file;
        m_calls << QStringLiteral("load");
    }
    void play() override
    {
        m_playing = true;
        m_calls << QStringLiteral("play");
    }
    void pause() override
    {
        m_playing = false;
        m_calls << QStringLiteral("pause");
    }
    // The position is stored as given; nothing clamps it to a file length.
    void seek(std::chrono::milliseconds position) override
    {
        m_position = position;
        m_calls << QStringLiteral("seek %1").arg(position.count());
    }
    bool isPlaying() const override { return m_playing; }

    std::optional<QString> file() const { return m_file; }
    std::chrono::milliseconds position() const { return m_position; }
    QStringList calls() const { return m_calls; }
    // Clears only the call log; file, position and playing state stay as they are.
    void clearCalls() { m_calls.clear(); }
    void showFrame(const QImage &frame) { emit frameChanged(frame); }

private:
    std::optional<QString> m_file;
    bool m_playing = false;
    std::chrono::milliseconds m_position{0};
    QStringList m_calls;
};

} // namespace solvane

#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QWindow;

namespace solvane {

class MotionPreference;
class VideoPlayer;
class WindowOcclusion;
struct WindowEffects;

// One of the short clips that show how the assistant is used: a silent loop
// while its window is visible, paused while it is hidden, minimised or fully
// covered, and a fixed still frame while the desktop asks for less motion.
// The clip fills the whole widget, cropped to keep its aspect ratio; without
// its file the widget stays empty.
class HowToUseVideo : public QWidget
{
    Q_OBJECT
public:
    enum class Clip { settings, onboarding };
    enum class State { playing, paused, still };

    static std::optional<Clip> clipFromRawValue(QStringView rawValue);
    static QString rawValue(Clip clip);
    static std::chrono::milliseconds stillFrameTime(Clip clip);
    // The clip's file in the design system's resources, if it is there.
    static std::optional<QString> clipFile(Clip clip);

    // Plays the clip in a clip player process of its own.
    HowToUseVideo(Clip clip, const WindowEffects &effects, QWidget *parent = nullptr);
    HowToUseVideo(Clip clip, std::unique_ptr<VideoPlayer> player, MotionPreference &motion,
                  WindowOcclusion &occlusion, QWidget *parent = nullptr);
    ~HowToUseVideo() override;

    Clip clip() const { return m_clip; }
    State state() const { return m_state; }
    bool hasFrame() const { return !m_frame.isNull(); }
    // The clip's first frame, shown until the player delivers one.
    bool hasPoster() const { return !m_poster.isNull(); }
    // The size of the clip's picture (its poster's, else the last frame's),
    // for callers that size the view by the clip's aspect.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();
    void observeWindow();
    bool windowVisible() const;

    const Clip m_clip;
    std::unique_ptr<VideoPlayer> m_player;
    MotionPreference &m_motion;
    WindowOcclusion &m_occlusion;
    bool m_still = false;
    QImage m_poster;
    State m_state = State::paused;
    QImage m_frame;
    QPointer<QWidget> m_observedWidget;
    QPointer<QWindow> m_observedWindow;
};

} // namespace solvane

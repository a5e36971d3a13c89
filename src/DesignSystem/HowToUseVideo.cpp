/*
 * Shows a bundled clip through a video player and keeps its play state in step with the
 * reduced-motion preference and its window's visibility. sync() alone chooses the state: still
 * when less motion is asked, else playing while the window is visible, else paused. Event filters
 * on the top-level widget and its native window, rebound on show, hide and reparent, plus
 * occlusion notices, call sync() again. Painting uses the latest frame, else the poster.
 */
#include "DesignSystem/HowToUseVideo.h"

#include "DesignSystem/DesignSystemBundle.h"
#include "DesignSystem/ClipProcessPlayer.h"
#include "DesignSystem/WindowEffects.h"
#include "Platform/DesktopEffects/MotionPreference.h"
#include "Platform/DesktopEffects/WindowOcclusion.h"

#include <QEvent>
#include <QPainter>
#include <QWindow>

namespace solvane {

std::optional<HowToUseVideo::Clip> HowToUseVideo::clipFromRawValue(QStringView rawValue)
{
    for (Clip clip : {Clip::settings, Clip::onboarding}) {
        if (rawValue == HowToUseVideo::rawValue(clip))
            return clip;
    }
    return std::nullopt;
}

QString HowToUseVideo::rawValue(Clip clip)
{
    switch (clip) {
    case Clip::settings:
        return QStringLiteral("how-to-use-settings");
    case Clip::onboarding:
        return QStringLiteral("how-to-use-onboarding");
    }
    return {};
}

std::chrono::milliseconds HowToUseVideo::stillFrameTime(Clip clip)
{
    using namespace std::chrono_literals;
    // The position the still frame is sought to: 15 s into the settings clip and 13 s into the
    // onboarding clip.
    return clip == Clip::settings ? 15000ms : 13000ms;
}

std::optional<QString> HowToUseVideo::clipFile(Clip clip)
{
    return DesignSystemBundle::path(rawValue(clip), QStringLiteral("mp4"));
}

// The effects' motion and occlusion objects are dereferenced and kept as references, so they must
// be set and must outlive this widget.
HowToUseVideo::HowToUseVideo(Clip clip, const WindowEffects &effects, QWidget *parent)
    : HowToUseVideo(clip, std::make_unique<ClipProcessPlayer>(ClipProcessPlayer::installedProgram()), *effects.motion,
                    *effects.occlusion, parent)
{
}

HowToUseVideo::HowToUseVideo(Clip clip, std::unique_ptr<VideoPlayer> player, MotionPreference &motion,
                             WindowOcclusion &occlusion, QWidget *parent)
    : QWidget(parent), m_clip(clip), m_player(std::move(player)), m_motion(motion), m_occlusion(occlusion)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without its file the player gets nothing to load: no frames, and play
    // and pause have nothing to show.
    if (auto file = clipFile(m_clip))
        m_player->load(*file);
    // The clip's first frame, at once: decoding the first frame of the clip
    // takes a moment, and the widget would be empty until then.
    if (auto poster = DesignSystemBundle::path(rawValue(m_clip) + QStringLiteral("-poster"), QStringLiteral("jpg")))
        m_poster = QImage(*poster);
    // Every delivered frame replaces the poster in painting and schedules a repaint.
    connect(m_player.get(), &VideoPlayer::frameChanged, this, [this](const QImage &frame) {
        m_frame = frame;
        update();
    });
    m_still = m_motion.reduceMotion();
    connect(&m_motion, &MotionPreference::reduceMotionChanged, this, [this](bool reduce) {
        // Notices that repeat the current value are ignored, so the player is not paused and
        // sought again for nothing.
        if (reduce == m_still)
            return;
        m_still = reduce;
        sync();
    });
    connect(&m_occlusion, &WindowOcclusion::occlusionChanged, this, [this](QWindow *window) {
        if (window == m_observedWindow)
            sync();
    });
    // Sets the initial state; before the widget is shown windowVisible() is false, so it starts
    // paused or still.
    sync();
}

HowToUseVideo::~HowToUseVideo()
{
    // The watched objects may outlive this widget, so their filters are removed; QPointer has
    // already cleared any that were destroyed.
    if (m_observedWidget)
        m_observedWidget->removeEventFilter(this);
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
    // Frames the player emits while it is being destroyed after this body can no longer reach this
    // widget.
    m_player->disconnect(this);
}

bool HowToUseVideo::windowVisible() const
{
    if (!isVisible())
        return false;
    const QWidget *top = window();
    if (top->isMinimized())
        return false;
    const QWindow *handle = top->windowHandle();
    // The window counts as visible only if it has a native window that is exposed and that the
    // occlusion tracker does not report as fully covered.
    return handle && handle->isExposed() && !m_occlusion.isFullyObscured(handle);
}

void HowToUseVideo::sync()
{
    if (m_still) {
        // Paused before seeking, so the player rests on the still frame instead of playing on from
        // it.
        m_player->pause();
        m_player->seek(stillFrameTime(m_clip));
        m_state = State::still;
    } else if (windowVisible()) {
        m_player->play();
        m_state = State::playing;
    } else {
        m_player->pause();
        m_state = State::paused;
    }
}

void HowToUseVideo::observeWindow()
{
    QWidget *top = window();
    QWindow *handle = top->windowHandle();
    // Each watch is rebound only when its target changes, which keeps one filter per object; after
    // reparenting, the top-level may be a different one.
    if (m_observedWidget != top) {
        if (m_observedWidget)
            m_observedWidget->removeEventFilter(this);
        m_observedWidget = top;
        if (top != this)
            top->installEventFilter(this);
    }
    if (m_observedWindow != handle) {
        if (m_observedWindow)
            m_observedWindow->removeEventFilter(this);
        m_observedWindow = handle;
        if (handle)
            handle->installEventFilter(this);
    }
    if (handle && top->isVisible())
        m_occlusion.watch(handle);
}

bool HowToUseVideo::event(QEvent *event)
{
    // The base handler runs first so that visibility is current when sync() checks it.
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        observeWindow();
        sync();
        break;
    default:
        break;
    }
    return result;
}

bool HowToUseVideo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_observedWindow && event->type() == QEvent::Expose) {
        // The window's exposure is updated before the event arrives.
        sync();
    } else if (watched == m_observedWidget) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            observeWindow();
            sync();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize HowToUseVideo::sizeHint() const
{
    // The poster takes precedence over frames, so the hint does not change once playback starts.
    if (!m_poster.isNull())
        return m_poster.size();
    if (!m_frame.isNull())
        return m_frame.size();
    return QWidget::sizeHint();
}

void HowToUseVideo::paintEvent(QPaintEvent *)
{
    const QImage &frame = m_frame.isNull() ? m_poster : m_frame;
    if (frame.isNull() || width() <= 0 || height() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    // Fill the widget, cropping what does not fit, with the aspect kept.
    const QSizeF size = QSizeF(frame.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.drawImage(target, frame);
}

} // namespace solvane

#pragma once

#include "Popup/ClockAnimation.h"
#include "Popup/PillServices.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <functional>

#include <QCoro/QCoroTask>

namespace solvane {

// The one floating window every pill and panel lives in: frameless, always
// on top, on every desktop, out of the taskbar, shown without taking the
// focus. It hosts one pill at its ideal size and draws the pill's shadow
// itself, from the outlines of the pill's surfaces, in a transparent margin
// around it (X11 top-level windows cannot be moved together, so there is no
// separate shadow window).
//
// With a compositing manager the window is translucent and fades through its
// opacity; without one it is cut to the surfaces' outlines, drawn opaque,
// has no shadow, and shows and hides at once. Which of the two is decided
// when the panel is made.
class FloatingPanel : public QWidget
{
    Q_OBJECT
public:
    enum class Focus {
        // Never takes the keyboard focus (status displays, icons). Such a
        // panel is not managed by the window manager, so pass-through works
        // under any of them.
        never,
        // Stays focusable so typing can be given to it later; X11 cannot lift
        // a never-focus hint from a mapped window. Managed: window managers
        // that frame their windows may keep pass-through from working.
        onRequest,
    };

    FloatingPanel(PillServices services, Focus focus, QWidget *parent = nullptr);
    ~FloatingPanel() override;

    bool isTranslucent() const { return m_translucent; }
    // The room around the pill for its shadow; none without a compositor.
    QMargins pillMargins() const;

    // Makes `pill` the panel's content, at its ideal size in the pill's
    // place (replacing and deleting any earlier pill), and calls `onSize`
    // with the ideal size whenever it changes. The panel's own size follows
    // only from setPillGeometry.
    void hostPill(QWidget *pill, std::function<void(QSize)> onSize);
    QWidget *pill() const { return m_pill; }
    // The hosted pill's ideal size as last measured; empty before hosting.
    QSize pillSize() const { return m_pillSize; }
    // Measures the pill again now, reporting a changed size.
    void refreshPillSize();

    // Places the window so that the pill covers `globalPillRect`, taking
    // the pill's new shape first where it changed.
    void setPillGeometry(const QRect &globalPillRect);
    // Where the pill is on screen.
    QRect pillGeometry() const;

    // Shows the window without activating it (or raises it when shown).
    void orderFront();
    // Hides it at once, ending any fade.
    void orderOut();
    // From transparent to opaque over 0.2 s, easing out. Returns at once.
    void fadeIn();
    // To transparent over 0.2 s, easing in; returns when done. The window
    // stays shown, except without a compositor, where it hides at once.
    QCoro::Task<void> fadeOut();

    // Whether the user can see it: shown, and past the start of a fade in,
    // whose first frames are all but transparent. Without a compositor a
    // shown panel is seen at once.
    bool isSeen() const;

    // Lets pointer input through to the windows below. Otherwise only the
    // pill takes it, never the transparent margin around it.
    void setInputPassThrough(bool passThrough);
    bool isInputPassThrough() const { return m_passThrough; }

    // The outlines of the pill's visible surfaces in pill coordinates, as
    // the shadow is drawn from them.
    QList<QPainterPath> surfaces() const { return m_surfaces; }
    // Called by surfaces when they move, resize, show or hide.
    void surfacesChanged();

    static constexpr Duration fadeDuration = std::chrono::milliseconds(200);
    // The opacity from which a fading panel counts as seen.
    static constexpr qreal seenOpacity = 0.75;

signals:
    // isSeen() changed with the panel's opacity.
    void seenChanged(bool seen);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void ensureNative();
    void applyInputRegion();
    void collectSurfaces();
    // The pixels the surfaces' painting covers at least half, moved by `offset`.
    QRegion paintedRegion(QPoint offset) const;
    const QImage &shadowImage();
    void setOpacity(qreal opacity);

    PillServices m_services;
    bool m_translucent = false;
    bool m_passThrough = false;
    bool m_native = false;
    QPointer<QWidget> m_pill;
    std::function<void(QSize)> m_onSize;
    QSize m_pillSize;
    QList<QPainterPath> m_surfaces;
    bool m_surfacesPending = false;
    QImage m_shadow;
    QList<QPainterPath> m_shadowOutlines;
    QSize m_shadowSize;
    int m_shadowAppearance = -1;
    AnimationSlot m_fade;
};

} // namespace solvane

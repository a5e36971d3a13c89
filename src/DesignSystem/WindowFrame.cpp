/*
 * Gives a frameless window its frame from outside. Attached as a named child that filters the
 * window's events, it sets the window's contents margins, places any direct WindowTitleBar
 * children across the top of the body, and paints the shadow or opaque edge before the window's
 * own painting. It also turns presses on the edges and the title strip into window-manager resizes
 * and moves. refresh() re-reads the compositor and reapplies margins and title-bar geometry.
 * Translucency is fixed at construction, so a compositor that appears later still leaves the
 * opaque square frame.
 */
#include "DesignSystem/WindowFrame.h"

#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/DSShape.h"
#include "DesignSystem/WindowTitleBar.h"
#include "Platform/DesktopEffects/CompositorStatus.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace solvane {

namespace {
constexpr const char *frameName = "io.solvane.window-frame";
} // namespace

WindowFrame::WindowFrame(QWidget *window, const CompositorStatus &compositor)
    : QObject(window), m_window(window), m_compositor(compositor)
{
    setObjectName(QString::fromLatin1(frameName));
    m_compositing = m_compositor.isCompositing();
    // Translucency must be chosen before the native window exists.
    m_translucent = m_compositing && !window->testAttribute(Qt::WA_WState_Created);
    window->setAttribute(Qt::WA_TranslucentBackground, m_translucent);
    window->setMouseTracking(true);
    window->installEventFilter(this);
    refresh();
}

WindowFrame *WindowFrame::of(const QWidget *window)
{
    // Finds only a frame attached directly to this window, by the object name set in the
    // constructor. A null window gives null.
    return window ? window->findChild<WindowFrame *>(QString::fromLatin1(frameName), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

bool WindowFrame::isComposited() const
{
    return m_translucent && m_compositing && !m_window->isMaximized() && !m_window->isFullScreen();
}

QMargins WindowFrame::margins() const
{
    if (m_window->isMaximized() || m_window->isFullScreen())
        return {};
    // The shadow sits shadowOffsetY lower, so the margins are 20 on the left and right, 16 on top
    // and 24 below.
    if (isComposited())
        return QMargins(shadowMargin, shadowMargin - shadowOffsetY, shadowMargin, shadowMargin + shadowOffsetY);
    return QMargins(int(DSMetric::border), int(DSMetric::border), int(DSMetric::border), int(DSMetric::border));
}

QRect WindowFrame::bodyRect() const
{
    return m_window->rect().marginsRemoved(margins());
}

void WindowFrame::refresh()
{
    m_compositing = m_compositor.isCompositing();
    m_window->setContentsMargins(margins());
    layoutTitleBar();
    m_window->update();
}

void WindowFrame::layoutTitleBar()
{
    // Each direct-child title bar covers the top titlebarHeight of the body and is raised above
    // content added before it. Its refresh() then rehides its maximise button and resets its click
    // mask.
    const auto bars = m_window->findChildren<WindowTitleBar *>(Qt::FindDirectChildrenOnly);
    for (WindowTitleBar *bar : bars) {
        const QRect body = bodyRect();
        bar->setGeometry(body.left(), body.top(), body.width(), int(DSMetric::titlebarHeight));
        bar->raise();
        bar->refresh();
    }
}

Qt::Edges WindowFrame::edgesAt(const QPoint &pos) const
{
    if (!WindowTitleBar::isResizable(m_window) || m_window->isMaximized() || m_window->isFullScreen())
        return {};
    // Every point inside the window but outside the body inset by gripInset is a grip, so with a
    // compositor the whole shadow margin resizes.
    const QRect grip = bodyRect().adjusted(gripInset, gripInset, -gripInset, -gripInset);
    if (!m_window->rect().contains(pos) || grip.contains(pos))
        return {};
    // Corners are easier to catch with a wider reach along both edges.
    const int corner = gripInset + 12;
    Qt::Edges edges;
    // Only the bottom corners get the wider reach. For example, a composited 400 × 300 window has
    // its body at x 20–379 and y 16–275, with the grip bottom at 271. The point (30, 280) lies
    // below 271 and within 16 of x 20, so it gets Left | Bottom.
    if (pos.x() < grip.left() || (pos.x() < bodyRect().left() + corner && pos.y() >= grip.bottom()))
        edges |= Qt::LeftEdge;
    if (pos.x() > grip.right() || (pos.x() > bodyRect().right() - corner && pos.y() >= grip.bottom()))
        edges |= Qt::RightEdge;
    if (pos.y() < grip.top())
        edges |= Qt::TopEdge;
    if (pos.y() > grip.bottom())
        edges |= Qt::BottomEdge;
    return edges;
}

bool WindowFrame::isInTitleStrip(const QPoint &pos) const
{
    const QRect body = bodyRect();
    // Resize edges take precedence over the strip, so the top grip still resizes.
    return QRect(body.left(), body.top(), body.width(), int(DSMetric::titlebarHeight)).contains(pos)
           && !edgesAt(pos);
}

namespace {
// Two edges give a diagonal cursor: top-left and bottom-right share the falling one, and the other
// two corners get the rising one.
Qt::CursorShape cursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool falling = (edges & Qt::LeftEdge && edges & Qt::TopEdge)
                             || (edges & Qt::RightEdge && edges & Qt::BottomEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal)
        return Qt::SizeHorCursor;
    if (vertical)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}
} // namespace

bool WindowFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        refresh();
        break;
    case QEvent::Resize:
        layoutTitleBar();
        break;
    case QEvent::WindowStateChange:
    case QEvent::ActivationChange:
    case QEvent::PaletteChange:
        refresh();
        break;
    case QEvent::ChildAdded:
        // Content added later must not cover the title bar.
        QTimer::singleShot(0, this, [this] { layoutTitleBar(); });
        break;
    case QEvent::Paint:
        // The filter does not consume the paint event, so the window's own paintEvent draws over
        // the frame afterwards.
        paint();
        break;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a title-strip press that the window manager could not move sets the offset. The
        // moves of such a drag are consumed, so the window never sees them.
        if (m_dragOffset && (mouse->buttons() & Qt::LeftButton)) {
            if (!m_window->isMaximized())
                m_window->move(mouse->globalPosition().toPoint() - *m_dragOffset);
            return true;
        }
        // With no button held, the cursor shows the resize direction under the pointer, or falls
        // back to the window's own cursor.
        if (mouse->buttons() == Qt::NoButton) {
            const Qt::Edges edges = edgesAt(mouse->position().toPoint());
            if (edges)
                m_window->setCursor(cursorFor(edges));
            else
                m_window->unsetCursor();
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // Presses reach here only where no child took them. The title bar's mask lets presses
        // outside its buttons through.
        const QPoint pos = mouse->position().toPoint();
        QWindow *handle = m_window->windowHandle();
        if (const Qt::Edges edges = edgesAt(pos)) {
            // If the window manager refuses the resize, the press goes on to the window unhandled.
            if (handle && handle->startSystemResize(edges))
                return true;
            break;
        }
        if (isInTitleStrip(pos)) {
            // The window manager moves the window (snapping, edge
            // resistance); by hand only where it cannot.
            if (handle && handle->startSystemMove())
                m_dragOffset.reset();
            else
                m_dragOffset = mouse->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
            // The press is consumed either way, so nothing beneath reacts to the start of a move.
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // Ends a manual drag. Releases after a window-manager move pass through.
        if (m_dragOffset) {
            m_dragOffset.reset();
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && isInTitleStrip(mouse->position().toPoint())) {
            WindowTitleBar::toggleMaximized(m_window);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

const QImage &WindowFrame::shadowImage()
{
    const QSize size = m_window->size();
    // The image is cached per window size, so any resize redraws it on the next paint.
    if (m_shadowSize == size && !m_shadow.isNull())
        return m_shadow;
    m_shadowSize = size;
    m_shadow = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_shadow.fill(Qt::transparent);
    QPainter p(&m_shadow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A soft shadow from stacked, growing rounded rectangles: each adds a
    // little darkness, so it fades out towards the margin's edge.
    const QRectF body = QRectF(bodyRect()).translated(0, shadowOffsetY);
    // With shadowMargin 20 there are 19 layers: i runs from 18 down to 0, and grow goes from 16 to
    // −2, so the last layer lies inside the body. Alpha rises from max(1, 0) = 1 to round(255 ×
    // 0.045) = 11. Larger, fainter layers are drawn first, and the later ones pile on top.
    const int steps = shadowMargin - 2;
    for (int i = steps; i >= 0; --i) {
        const qreal grow = i - 2.0;
        const qreal fade = 1.0 - qreal(i) / steps;
        p.setBrush(QColor(0, 0, 0, qBound(1, qRound(255 * 0.045 * fade * fade), 255)));
        const QRectF r = body.adjusted(-grow, -grow, grow, grow);
        // The radius grows with the rect so the layers keep concentric corners. It is clamped at
        // zero for the inset layer.
        const qreal radius = qMax<qreal>(0, DSMetric::windowRadius + grow);
        p.drawRoundedRect(r, radius, radius);
    }
    return m_shadow;
}

void WindowFrame::paint()
{
    QPainter p(m_window);
    const Appearance appearance = DSAppearance::of(m_window);
    // With a compositor, the body is left for the window's content to paint; only the shadow and a
    // hairline are drawn under it.
    if (isComposited()) {
        p.drawImage(QPoint(0, 0), shadowImage());
        // A hairline just outside the body keeps it apart from a backdrop of
        // the same colour.
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(appearance == Appearance::Dark ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 30), 1));
        // The line sits half a pixel outside the body, with radius + 0.5, so the 1-pixel stroke
        // follows the corner without covering the body.
        const QRectF edge = QRectF(bodyRect()).adjusted(-0.5, -0.5, 0.5, 0.5);
        const qreal radius = DSMetric::windowRadius + 0.5;
        p.drawRoundedRect(edge, radius, radius);
        return;
    }
    // Square and opaque: the body colour everywhere, a hairline around it.
    p.fillRect(m_window->rect(), DSColor::neutral0.resolve(appearance));
    // A maximised or full-screen window has no margins, so it gets no edge.
    if (!margins().isNull()) {
        p.setPen(QPen(DSColor::neutral300.resolve(appearance), DSMetric::border));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(m_window->rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

} // namespace solvane

/*
 * Paints each surface as its shape filled with the pill fill colour. Whenever its position, size
 * or visibility changes, it calls surfacesChanged() on the FloatingPanel window that hosts it.
 * outlines() collects the visible, non-empty outlines of the surfaces under a root, mapped into
 * the root's coordinates.
 */
#include "Popup/PillSurface.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/FloatingSurface.h"
#include "Popup/FloatingPanel.h"

#include <QEvent>
#include <QPainter>

namespace solvane {

PillSurface::PillSurface(QWidget *parent, DSShape shape) : QWidget(parent), m_shape(shape)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QPainterPath PillSurface::outline() const
{
    return m_shape.path(QRectF(rect()));
}

void PillSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    FloatingSurface::paint(p, QRectF(rect()), m_shape, DSColor::pillFill.resolve(this));
}

bool PillSurface::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // Each of these changes where the outline lies in the window.
        outlineChanged();
        break;
    case QEvent::PaletteChange:
        // The fill is resolved at paint time, so a palette change needs only a repaint.
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void PillSurface::outlineChanged()
{
    // Does nothing when the top-level window is not a FloatingPanel.
    if (auto *panel = qobject_cast<FloatingPanel *>(window()))
        panel->surfacesChanged();
}

QList<QPainterPath> PillSurfaces::outlines(const QWidget *root)
{
    QList<QPainterPath> result;
    if (!root)
        return result;
    const auto surfaces = root->findChildren<PillSurface *>();
    QList<const PillSurface *> all;
    // The root itself comes first when it is a surface, with a zero offset.
    if (auto *self = qobject_cast<const PillSurface *>(root))
        all << self;
    for (const PillSurface *s : surfaces)
        all << s;
    for (const PillSurface *surface : all) {
        // Visibility is judged relative to the root, so a root that is not yet shown still yields
        // its children.
        if (surface != root && !surface->isVisibleTo(root))
            continue;
        if (surface->size().isEmpty())
            continue;
        const QPoint offset = surface == root ? QPoint() : surface->mapTo(root, QPoint(0, 0));
        result << surface->outline().translated(offset);
    }
    return result;
}

} // namespace solvane

/*
 * Draws a vertical scroll bar as a capsule handle alone and lets a press and drag move it.
 * handleLength and handleRect turn the range, page step and value into pixels, and
 * valueForHandleTop turns a handle top back into a value, which the press and move handlers use.
 * m_grab is shared by the three mouse handlers: a press sets it, a move reads it, and a release
 * sets it back to -1 to end the drag.
 */
#include "Settings/SettingsScrollBar.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSShape.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace solvane {

SettingsScrollBar::SettingsScrollBar(QWidget *parent) : QScrollBar(Qt::Vertical, parent)
{
    // No opaque paint and no background fill, so the parent shows through wherever the handle is
    // not drawn; there is no track.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

QSize SettingsScrollBar::sizeHint() const
{
    return {barWidth, minimumHandleLength};
}

QSize SettingsScrollBar::minimumSizeHint() const
{
    return sizeHint();
}

int SettingsScrollBar::handleLength() const
{
    // The span is the whole content in value units, one page plus the range. With range 0 to 300,
    // page 100 and height 200, the span is 400 and the handle is 200 × 100 / 400 = 50 px.
    const int span = maximum() - minimum() + pageStep();
    if (span <= 0 || height() <= 0)
        return height();
    const double length = double(height()) * pageStep() / span;
    // Never shorter than 32 px and never longer than the bar; on a 20 px bar the floor drops to
    // 20.
    return std::clamp(int(std::lround(length)), std::min(minimumHandleLength, height()), height());
}

QRect SettingsScrollBar::handleRect() const
{
    const int length = handleLength();
    const int range = maximum() - minimum();
    // Travel is the room the handle moves in. Continuing the example: travel 150, so value 150
    // puts the top at 75, and x is (10 − 6) / 2 = 2 to centre the handle.
    const int travel = height() - length;
    const int top = range > 0 ? int(std::lround(double(travel) * (value() - minimum()) / range)) : 0;
    return {(width() - handleWidth) / 2, top, handleWidth, length};
}

int SettingsScrollBar::valueForHandleTop(int top) const
{
    // The inverse of handleRect: top 75 gives 0 + 75 × 300 / 150 = 150. The top is clamped to
    // 0..travel, so dragging past either end pins the value at the minimum or maximum.
    const int travel = height() - handleLength();
    const int range = maximum() - minimum();
    if (travel <= 0 || range <= 0)
        return minimum();
    return minimum() + int(std::lround(double(std::clamp(top, 0, travel)) * range / travel));
}

void SettingsScrollBar::paintEvent(QPaintEvent *)
{
    // With nothing to scroll, nothing is drawn.
    if (maximum() <= minimum())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The handle darkens while it is held.
    p.setBrush((isSliderDown() ? DSColor::neutral500 : DSColor::neutral300).resolve(this));
    p.drawPath(DSShape::capsule().path(QRectF(handleRect())));
}

void SettingsScrollBar::mousePressEvent(QMouseEvent *event)
{
    // Ignored presses go on to the parent.
    if (event->button() != Qt::LeftButton || maximum() <= minimum()) {
        event->ignore();
        return;
    }
    const QRect handle = handleRect();
    const int y = int(event->position().y());
    // A press beside the handle brings the handle's middle there first.
    m_grab = y >= handle.top() && y <= handle.bottom() ? y - handle.top() : handle.height() / 2;
    setSliderDown(true);
    setValue(valueForHandleTop(y - m_grab));
    update();
    event->accept();
}

void SettingsScrollBar::mouseMoveEvent(QMouseEvent *event)
{
    // A move that no press here started passes through.
    if (m_grab < 0) {
        event->ignore();
        return;
    }
    setValue(valueForHandleTop(int(event->position().y()) - m_grab));
    event->accept();
}

void SettingsScrollBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_grab < 0) {
        event->ignore();
        return;
    }
    m_grab = -1;
    setSliderDown(false);
    update();
    event->accept();
}

} // namespace solvane

/*
 * Paints a circle of a fixed diameter in the given fill, with a 12-pixel cross in neutral950 at
 * its centre. Clicks run the action handed to ShapeButton.
 */
#include "Settings/RoundCloseButton.h"

#include "DesignSystem/DSColor.h"
#include "Settings/SettingsSymbols.h"

#include <QPainter>

namespace solvane {

RoundCloseButton::RoundCloseButton(int diameter, DynamicColor fill, std::function<void()> action, QWidget *parent)
    : ShapeButton(std::move(action), parent)
    , m_fill(fill)
{
    // A square size keeps the ellipse in paintEvent a circle.
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
}

void RoundCloseButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill.resolve(this));
    p.drawEllipse(QRectF(rect()));
    // The cross of a 12-pixel symbol in a medium weight.
    const QRectF glyph(QRectF(rect()).center() - QPointF(6, 6), QSizeF(12, 12));
    // For a 30-pixel button the centre is (15, 15), so the cross's square runs from 9 to 21 on
    // each axis.
    SettingsSymbols::stroke(p, SettingsSymbols::xmark(glyph), DSColor::neutral950.resolve(this), 1.5);
}

} // namespace solvane

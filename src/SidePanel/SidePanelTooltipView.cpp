/*
 * A capsule that paints one centred line of label text over the neutral surface fill; it ignores
 * the mouse, and its size hint uses the same width rule the controller places it by.
 */
#include "SidePanel/SidePanelTooltipView.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/FloatingSurface.h"
#include "SidePanel/SidePanelGeometry.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

namespace solvane {

SidePanelTooltipView::SidePanelTooltipView(QWidget *parent)
    : PillSurface(parent, DSShape::capsule())
{
    setObjectName(QStringLiteral("io.solvane.side-panel-tooltip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(labelFont());
}

QFont SidePanelTooltipView::labelFont()
{
    // The application font at 12 px; textWidth and sizeHint measure with it, so placement matches
    // painting.
    QFont font = QApplication::font();
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

qreal SidePanelTooltipView::textWidth(const QString &text)
{
    return QFontMetricsF(labelFont()).horizontalAdvance(text);
}

void SidePanelTooltipView::setText(const QString &text)
{
    // An unchanged label skips relayout and repaint.
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QSize SidePanelTooltipView::sizeHint() const
{
    return SidePanelGeometry::tooltipSize(textWidth(m_text), 2).toSize();
}

void SidePanelTooltipView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    FloatingSurface::paint(p, QRectF(rect()), shape(), DSColor::neutral50.resolve(this));
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(DSColor::neutral950.resolve(this));
    // A 10 px inset each side, half of the 20 that tooltipSize adds.
    p.drawText(QRectF(rect()).adjusted(10, 0, -10, 0), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

} // namespace solvane

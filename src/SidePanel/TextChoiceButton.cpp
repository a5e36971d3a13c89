/*
 * Paints a button that is only text. The constructor fixes a 12 px font and a hand cursor. The
 * enter and leave events flip a hover flag that picks the pen colour, and painting elides the text
 * to the button's current width.
 */
#include "SidePanel/TextChoiceButton.h"

#include "DesignSystem/DSColor.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace solvane {

TextChoiceButton::TextChoiceButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFocusPolicy(Qt::NoFocus);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
}

QSize TextChoiceButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Both sizes are rounded up, so a 41.3 px advance gives a 42 px hint and the text is not
    // elided at its own preferred size.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))), int(std::ceil(metrics.height())));
}

void TextChoiceButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void TextChoiceButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void TextChoiceButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen((m_hovered ? DSColor::neutral950 : DSColor::neutral600).resolve(this));
    const QFontMetricsF metrics(font());
    // Text wider than the button ends in an ellipsis instead of being cut off mid-glyph.
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, width());
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace solvane

#include "DesignSystem/RevealToggle.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/ShapeButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace solvane {

RevealToggle::RevealToggle(QWidget *parent) : QAbstractButton(parent)
{
    // On the Tab chain after its field; a click leaves the focus in the
    // field.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(sizeHint());
    setRevealed(false);
}

void RevealToggle::setRevealed(bool revealed)
{
    m_revealed = revealed;
    // The symbol is the only description of the toggle; screen readers get
    // what it means.
    setAccessibleName(revealed ? tr("Hide password") : tr("Show password"));
    update();
}

QString RevealToggle::symbol() const
{
    return m_revealed ? QStringLiteral("eye") : QStringLiteral("eye.slash");
}

QSize RevealToggle::sizeHint() const
{
    // The eye's 18 × 16 with room around it for the focus ring.
    return QSize(26, 24);
}

void RevealToggle::keyPressEvent(QKeyEvent *event)
{
    if (pressOnReturn(this, event))
        return;
    QAbstractButton::keyPressEvent(event);
}

void RevealToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = DSColor::neutral500.resolve(this);
    const QPointF c = QRectF(rect()).center();
    const qreal w = 7.5, h = 4.6;

    // An almond outline with a round pupil, drawn like a 12-pixel symbol.
    QPainterPath eye;
    eye.moveTo(c.x() - w, c.y());
    eye.quadTo(c.x(), c.y() - 2 * h, c.x() + w, c.y());
    eye.quadTo(c.x(), c.y() + 2 * h, c.x() - w, c.y());
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(eye);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(c, 2.1, 2.1);

    if (!m_revealed) {
        // The strike, with a gap in the field's fill on each side so it reads
        // over the eye.
        const QPointF a(c.x() - 6.0, c.y() - 6.0), b(c.x() + 6.0, c.y() + 6.0);
        p.setPen(QPen(DSColor::neutral100.resolve(this), 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a, b);
        p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a, b);
    }
    if (hasFocus())
        paintFocusRing(p, this, DSShape::capsule());
}

} // namespace solvane

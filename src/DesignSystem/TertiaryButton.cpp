/*
 * Sizes and draws the text-only button: sizeHint measures the title, paintEvent draws it centred
 * in neutral950 with no fill, and setTitle re-measures and repaints.
 */
#include "DesignSystem/TertiaryButton.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace solvane {

TertiaryButton::TertiaryButton(const QString &title, std::function<void()> action, QWidget *parent)
    : ShapeButton(std::move(action), parent)
{
    setText(title);
    setFont(DSFont::sf(14, QFont::Medium));
    // Fixed both ways, so layouts keep it at its hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TertiaryButton::setTitle(const QString &title)
{
    setText(title);
    updateGeometry();
    update();
}

QSize TertiaryButton::sizeHint() const
{
    const qreal content = QFontMetricsF(font()).horizontalAdvance(text());
    // 32 is 16 on each side: a 60.4-pixel title gives qCeil(92.4) = 93.
    return QSize(qCeil(content + 32), int(DSMetric::buttonHeight));
}

void TertiaryButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(DSColor::neutral950.resolve(this));
    p.setFont(font());
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace solvane

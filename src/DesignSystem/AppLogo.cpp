#include "DesignSystem/AppLogo.h"

#include "DesignSystem/DSImage.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/DSShape.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace solvane {

const QColor AppLogo::tile = QColor(252, 252, 252);
const QColor AppLogo::hairline = QColor(229, 229, 229);
const QColor AppLogo::ink = QColor(9, 9, 9);

AppLogo::AppLogo(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    // The shadow is drawn outside the tile, so it takes no room in layouts.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(0.06 * 255)));
    shadow->setBlurRadius(4);
    shadow->setOffset(1, 2);
    setGraphicsEffect(shadow);
}

QSize AppLogo::sizeHint() const
{
    return QSize(int(DSMetric::logoSize), int(DSMetric::logoSize));
}

void AppLogo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const DSShape shape = DSShape::roundedRect(DSMetric::logoRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawPath(shape.path(box));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(hairline, DSMetric::border));
    p.drawPath(shape.path(DSShape::strokeRect(box, DSMetric::border)));

    // Fit the mark to its height; its width follows its own proportions.
    const qreal dpr = devicePixelRatioF();
    const QPixmap mark = DSImage::templateImage(QStringLiteral("SolvaneMark"),
                                                QSizeF(DSMetric::logoSize * 4, markHeight), ink, dpr);
    if (mark.isNull())
        return; // no mark in the bundle: the bare tile
    const QSizeF size = mark.deviceIndependentSize();
    p.drawPixmap(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), mark);
}

} // namespace solvane

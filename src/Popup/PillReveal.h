#pragma once

#include <QGraphicsEffect>

namespace solvane {

// Scales a pill about its bottom centre: full size when shown, 0.9 when
// not, and always full size while motion is reduced. It does not animate by
// itself; owners move the scale in their own animation.
class PillReveal : public QGraphicsEffect
{
    Q_OBJECT
public:
    static constexpr qreal hiddenScale = 0.9;

    explicit PillReveal(QObject *parent = nullptr);

    static qreal scaleFor(bool shown, bool reduceMotion) { return shown || reduceMotion ? 1.0 : hiddenScale; }

    qreal scale() const { return m_scale; }
    void setScale(qreal scale);
    // The transform the pill is drawn with, for a pill filling `bounds`.
    static QTransform transform(const QRectF &bounds, qreal scale);

protected:
    void draw(QPainter *painter) override;

private:
    qreal m_scale = 1.0;
};

} // namespace solvane

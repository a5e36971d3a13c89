#pragma once

#include <QGraphicsEffect>

namespace solvane {

// Scales a pill about its bottom centre: full size when shown, 0.9 when
// not, and always full size while motion is reduced; and fades it, for a
// cross-fade. One effect per pill does both, so no pill is ever drawn by an
// effect inside another effect (Qt cannot paint those). It does not animate
// by itself; owners move scale and opacity in their own animations.
class PillReveal : public QGraphicsEffect
{
    Q_OBJECT
public:
    static constexpr qreal hiddenScale = 0.9;

    explicit PillReveal(QObject *parent = nullptr);

    static qreal scaleFor(bool shown, bool reduceMotion) { return shown || reduceMotion ? 1.0 : hiddenScale; }

    qreal scale() const { return m_scale; }
    void setScale(qreal scale);
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);
    // The transform the pill is drawn with, for a pill filling `bounds`.
    static QTransform transform(const QRectF &bounds, qreal scale);

protected:
    void draw(QPainter *painter) override;

private:
    qreal m_scale = 1.0;
    qreal m_opacity = 1.0;
};

} // namespace solvane

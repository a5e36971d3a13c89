#pragma once

#include "DesignSystem/DSShape.h"
#include "DesignSystem/DynamicColor.h"

#include <QWidget>

namespace solvane {

// A view with a filled shape behind it, sized to the view's own rectangle:
// no material, blur, border or shadow. Floating panels are built on it.
class FloatingSurface : public QWidget
{
    Q_OBJECT
public:
    FloatingSurface(DSShape shape, DynamicColor fill, QWidget *content = nullptr, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    DSShape shape() const { return m_shape; }

    // Fills `shape` over `rect`; an empty rectangle draws nothing.
    static void paint(QPainter &painter, const QRectF &rect, const DSShape &shape, const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    DSShape m_shape;
    DynamicColor m_fill;
    QWidget *m_content;
};

} // namespace solvane

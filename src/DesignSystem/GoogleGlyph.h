#pragma once

#include <QWidget>

namespace solvane {

// The Google mark: the named image "GoogleIcon" drawn as a template in
// neutral950, fitted into 13 x 13.
class GoogleGlyph : public QWidget
{
    Q_OBJECT
public:
    explicit GoogleGlyph(QWidget *parent = nullptr);

    static constexpr qreal side = 13;
    static void paint(QPainter &painter, const QRectF &box, const QColor &tint);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace solvane

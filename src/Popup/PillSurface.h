#pragma once

#include "DesignSystem/DSShape.h"

#include <QList>
#include <QPainterPath>
#include <QWidget>

namespace solvane {

// The surface every pill, capsule and chip stands on: its shape filled with
// the translucent pill fill. It draws no border and no shadow of its own; the
// floating panel hosting it draws the shadow under every visible surface
// (see PillSurfaces) and tells the window manager where to blur behind.
class PillSurface : public QWidget
{
    Q_OBJECT
public:
    explicit PillSurface(QWidget *parent = nullptr, DSShape shape = DSShape::capsule());

    DSShape shape() const { return m_shape; }
    // The outline in this widget's coordinates.
    QPainterPath outline() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void outlineChanged();
    DSShape m_shape;
};

// The outlines of the visible surfaces under `root`, in `root`'s
// coordinates (the "pill" space of a hosted pill), in widget tree order.
namespace PillSurfaces {
QList<QPainterPath> outlines(const QWidget *root);
} // namespace PillSurfaces

} // namespace solvane

#pragma once

#include "DesignSystem/DSShape.h"

#include <QAbstractButton>
#include <functional>

namespace solvane {

// Base of the design system's buttons: no bezel, no focus ring, no hover or
// pressed look; the click area is the drawn shape; a click runs the action.
class ShapeButton : public QAbstractButton
{
    Q_OBJECT
public:
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // Titles are shown and read out literally: an "&" is a character, never
    // an Alt shortcut (QAbstractButton::setText would register one).
    void setText(const QString &text);

    // The shape clicks must land in, in widget coordinates.
    virtual DSShape hitShape() const { return DSShape::capsule(); }

protected:
    ShapeButton(std::function<void()> action, QWidget *parent);

    bool hitButton(const QPoint &pos) const override;
    void changeEvent(QEvent *event) override;

    // Fills the capsule of `rect` and, when `outline` is set, strokes it
    // 1 pixel wide on its edge.
    void paintCapsule(QPainter &painter, const QRectF &rect, const QColor &fill,
                      const QColor &outline = QColor()) const;

private:
    void runAction();
    std::function<void()> m_action;
};

} // namespace solvane

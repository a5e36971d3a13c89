#pragma once

#include "DesignSystem/ShapeButton.h"

namespace solvane {

// A text-only button, 38 high and its title's width plus 16 on each side;
// the whole rectangle takes clicks.
class TertiaryButton : public ShapeButton
{
    Q_OBJECT
public:
    TertiaryButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QSize sizeHint() const override;
    DSShape hitShape() const override { return DSShape::roundedRect(0); }
    // The ring every other button draws, not a box.
    DSShape focusShape() const override { return DSShape::capsule(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace solvane

#pragma once

#include "DesignSystem/DynamicColor.h"
#include "DesignSystem/ShapeButton.h"

namespace solvane {

// A round button with a cross: the close control of the settings modal (30,
// on neutral200) and of the smaller modals (24, on neutral100).
class RoundCloseButton : public ShapeButton
{
    Q_OBJECT
public:
    RoundCloseButton(int diameter, DynamicColor fill, std::function<void()> action, QWidget *parent = nullptr);

    DSShape hitShape() const override { return DSShape::capsule(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DynamicColor m_fill;
};

} // namespace solvane

#pragma once

#include "DesignSystem/ShapeButton.h"

namespace solvane {

// A 38 x 38 circle in neutral100 with a neutral200 hairline and a left arrow;
// only the circle takes clicks.
class BackButton : public ShapeButton
{
    Q_OBJECT
public:
    explicit BackButton(std::function<void()> action, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace solvane

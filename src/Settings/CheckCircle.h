#pragma once

#include "DesignSystem/DynamicColor.h"

#include <QWidget>

namespace solvane {

// A filled circle with a check mark cut out of it, `diameter` across.
class CheckCircle : public QWidget
{
    Q_OBJECT
public:
    CheckCircle(int diameter, DynamicColor color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DynamicColor m_color;
};

} // namespace solvane

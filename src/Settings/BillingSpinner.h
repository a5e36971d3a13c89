#pragma once

#include "DesignSystem/DynamicColor.h"

#include <QWidget>

namespace solvane {

// A small indeterminate progress ring: an arc that turns while the widget is
// on screen.
class BillingSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit BillingSpinner(int diameter = 14, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_timer = 0;
    int m_angle = 0;
};

} // namespace solvane

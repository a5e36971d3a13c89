/*
 * A one-pixel-high strip that stretches across its row and fills itself with neutral200, resolved
 * on each paint.
 */
#include "Settings/SettingsDivider.h"

#include "DesignSystem/DSColor.h"

#include <QPainter>

namespace solvane {

SettingsDivider::SettingsDivider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), DSColor::neutral200.resolve(this));
}

} // namespace solvane

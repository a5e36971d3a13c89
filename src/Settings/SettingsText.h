#pragma once

#include "DesignSystem/DynamicColor.h"

#include <QLabel>

namespace solvane {

// A line of plain text in a colour token, recoloured when the appearance
// changes. Text from outside (names, addresses) is never read as rich text.
class SettingsText : public QLabel
{
    Q_OBJECT
public:
    SettingsText(const QString &text, const QFont &font, DynamicColor color, QWidget *parent = nullptr);

    void setColor(DynamicColor color);
    QColor currentColor() const { return m_color.resolve(this); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();
    DynamicColor m_color;
};

} // namespace solvane

#pragma once

#include "DesignSystem/ShapeButton.h"

namespace solvane {

// The button at the foot of the home sidebar: who is signed in, and the
// menu symbol. Grey while the pointer is over it or its menu is open.
class UserChip : public ShapeButton
{
    Q_OBJECT
public:
    UserChip(const QString &name, bool isOpen, std::function<void()> action, QWidget *parent = nullptr);

    QString name() const { return text(); }
    void setName(const QString &name);
    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    bool isHovered() const { return m_hovered; }
    bool isFilled() const { return m_hovered || m_open; }

    DSShape hitShape() const override { return DSShape::roundedRect(24); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_open;
    bool m_hovered = false;
};

} // namespace solvane

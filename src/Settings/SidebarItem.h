#pragma once

#include "DesignSystem/ShapeButton.h"

namespace solvane {

// One entry of a sidebar: the title, dark on a grey capsule while active,
// grey on clear otherwise; no hover look.
class SidebarItem : public ShapeButton
{
    Q_OBJECT
public:
    SidebarItem(const QString &title, bool isActive, std::function<void()> action, QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    QColor labelColor() const;
    QColor fillColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_active;
};

} // namespace solvane

#pragma once

#include "DesignSystem/DynamicColor.h"
#include "DesignSystem/ShapeButton.h"

#include <optional>

namespace solvane {

// The buttons of the plan pane and the upgrade modal: a title on a capsule,
// filled or bare, of a fixed height, as wide as its title plus padding or as
// wide as it is given. A disabled one looks the same and takes no clicks.
class BillingButton : public ShapeButton
{
    Q_OBJECT
public:
    struct Look
    {
        QFont font;
        DynamicColor text;
        // No fill: the title stands alone.
        std::optional<DynamicColor> fill;
        int height = 36;
        int sidePadding = 16;
        bool fullWidth = false;
    };

    BillingButton(const QString &title, Look look, std::function<void()> action, QWidget *parent = nullptr);

    QString title() const { return text(); }
    bool isFilled() const { return m_look.fill.has_value(); }
    QColor textColor() const { return m_look.text.resolve(this); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

} // namespace solvane

#pragma once

#include "Popup/PillSurface.h"

#include <functional>

namespace solvane {

class ShapeButton;

// The weekly-limit message, always whole on one line, with an "Upgrade"
// button (announced as "Upgrade plan") that runs the upgrade action.
class LimitPill : public PillSurface
{
    Q_OBJECT
public:
    static constexpr qreal spacing = 8;
    static constexpr qreal leadingPadding = 10;
    static constexpr qreal trailingPadding = 4;
    static constexpr qreal verticalPadding = 4;

    LimitPill(const QString &message, std::function<void()> onUpgrade, QWidget *parent = nullptr);

    QString message() const { return m_message; }
    ShapeButton *upgradeButton() const { return m_button; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    qreal messageWidth() const;
    void placeButton();

    QString m_message;
    ShapeButton *m_button;
};

} // namespace solvane

#pragma once

#include "DesignSystem/ShapeButton.h"

namespace solvane {

// The filled call to action: a capsule in neutral950 (neutral500 while
// disabled) with its title in neutral50. fullWidth takes all the width
// offered; otherwise it is the title's width plus 16 on each side.
class PrimaryButton : public ShapeButton
{
    Q_OBJECT
public:
    PrimaryButton(const QString &title, bool enabled, bool fullWidth, std::function<void()> action,
                  QWidget *parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString &title);
    bool isFullWidth() const { return m_fullWidth; }
    void setFullWidth(bool fullWidth);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_fullWidth;
};

} // namespace solvane

#pragma once

#include "DesignSystem/ShapeButton.h"

namespace solvane {

// "Continue with Google": the Google glyph and the text on a neutral50
// capsule with a neutral200 hairline, 36 high, all the width offered.
class GoogleButton : public ShapeButton
{
    Q_OBJECT
public:
    explicit GoogleButton(std::function<void()> action, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal contentWidth() const;
    QString m_lead;
    QString m_brand;
};

} // namespace solvane

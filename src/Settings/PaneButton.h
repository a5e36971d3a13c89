#pragma once

#include "DesignSystem/ShapeButton.h"

namespace solvane {

// The plain buttons of the privacy pane: a text link, a filled capsule with
// a title ("Add app"), and the small cross that removes a row. No bezel or
// focus ring; a disabled button is drawn faded and takes no clicks.
class PaneButton final : public ShapeButton
{
    Q_OBJECT
public:
    enum class Style { link, capsule, remove };

    PaneButton(Style style, const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    Style style() const { return m_style; }
    QString title() const { return m_title; }
    QSize sizeHint() const override;
    DSShape hitShape() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
    QString m_title;
};

} // namespace solvane

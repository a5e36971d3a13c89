#pragma once

#include "Popup/PillSurface.h"

namespace solvane {

// A button's label beside the side panel: one line of 12 px text on a
// small capsule, plain text only.
class SidePanelTooltipView final : public PillSurface
{
    Q_OBJECT
public:
    explicit SidePanelTooltipView(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

    // The width of `text` in the tooltip's font.
    static qreal textWidth(const QString &text);
    static QFont labelFont();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace solvane

#pragma once

#include "Popup/PillSurface.h"
#include "Shortcuts/ShortcutAction.h"

#include <QList>
#include <functional>
#include <optional>

namespace solvane {

class GlyphButton;
class SidePanelViewModel;

// The side panel's capsule: one round button per entry of the view model,
// top to bottom, 28 × 80. It reports the pointer entering and leaving the
// whole capsule, the button under the pointer, and the button chosen.
class SidePanelView final : public PillSurface
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(ShortcutAction)> onAction;
        std::function<void(bool)> onHoverChange;
        std::function<void(std::optional<int>)> onButtonHover;
    };

    SidePanelView(const SidePanelViewModel &model, Callbacks callbacks, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    const QList<GlyphButton *> &buttons() const { return m_buttons; }
    std::optional<ShortcutAction> hovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void buttonHover(int index, ShortcutAction action, bool hovering);

    Callbacks m_callbacks;
    QList<GlyphButton *> m_buttons;
    std::optional<ShortcutAction> m_hovered;
};

} // namespace solvane

/*
 * Builds one GlyphButton per view-model entry, stacked 26 px apart from a 2 px inset, and forwards
 * clicks, capsule hover and button hover to the controller's callbacks. Button hover is tracked by
 * action, so a leave from one button is ignored once another has reported entering.
 */
#include "SidePanel/SidePanelView.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/FloatingSurface.h"
#include "SidePanel/GlyphButton.h"
#include "SidePanel/SidePanelGeometry.h"
#include "SidePanel/SidePanelViewModel.h"

#include <QPainter>

namespace solvane {

SidePanelView::SidePanelView(const SidePanelViewModel &model, Callbacks callbacks, QWidget *parent)
    : PillSurface(parent, DSShape::capsule())
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("io.solvane.side-panel"));
    resize(sizeHint());
    const QList<SidePanelButton> &entries = model.buttons();
    for (int i = 0; i < entries.size(); ++i) {
        // The entry is copied so each lambda captures its own action.
        const SidePanelButton entry = entries[i];
        auto *button = new GlyphButton(entry.image, QSizeF(14, 14),
                                       {DSColor::neutral600, DSColor::neutral950, DSColor::neutral200}, this);
        button->setAccessibleName(entry.label);
        // Button i's top is 2 + 26i: 2, 28 and 54 for three buttons, each 24 square, which fills
        // the 80-high capsule with 2 px to spare.
        button->setGeometry(int(SidePanelGeometry::padding),
                            int(SidePanelGeometry::padding + i * SidePanelGeometry::buttonStep),
                            int(SidePanelGeometry::buttonSide), int(SidePanelGeometry::buttonSide));
        connect(button, &QAbstractButton::clicked, this, [this, action = entry.action] {
            if (m_callbacks.onAction)
                m_callbacks.onAction(action);
        });
        connect(button, &GlyphButton::hoverChanged, this,
                [this, i, action = entry.action](bool hovering) { buttonHover(i, action, hovering); });
        m_buttons << button;
    }
}

QSize SidePanelView::sizeHint() const
{
    return SidePanelGeometry::panelSize.toSize();
}

void SidePanelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    FloatingSurface::paint(p, QRectF(rect()), shape(), DSColor::neutral50.resolve(this));
}

void SidePanelView::enterEvent(QEnterEvent *event)
{
    PillSurface::enterEvent(event);
    if (m_callbacks.onHoverChange)
        m_callbacks.onHoverChange(true);
}

void SidePanelView::leaveEvent(QEvent *event)
{
    PillSurface::leaveEvent(event);
    if (m_callbacks.onHoverChange)
        m_callbacks.onHoverChange(false);
}

void SidePanelView::buttonHover(int index, ShortcutAction action, bool hovering)
{
    if (hovering) {
        m_hovered = action;
        if (m_callbacks.onButtonHover)
            m_callbacks.onButtonHover(index);
        return;
    }
    // A leave from a button other than the one last entered is stale and must not clear the
    // current hover.
    if (m_hovered != action)
        return;
    m_hovered.reset();
    // Nothing hovered is reported as nullopt, which makes the controller hide the tooltip.
    if (m_callbacks.onButtonHover)
        m_callbacks.onButtonHover(std::nullopt);
}

} // namespace solvane

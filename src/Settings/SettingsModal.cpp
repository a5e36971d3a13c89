/*
 * Lays out the fixed-size card: a 24-pixel header, then a row with a 200-pixel sidebar and a
 * scroll area. Each sidebar item passes its pane to the select function. refresh asks the
 * selection function which pane is current and marks the matching item active. When that pane
 * differs from the one shown, refresh builds a new one through the builder and swaps it into the
 * scroll area. The card paints its own rounded background, while its shadow is painted through
 * paintShadow by the layer that holds it.
 */
#include "Settings/SettingsModal.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "Settings/RoundCloseButton.h"
#include "Settings/SettingsScrollBar.h"
#include "Settings/SettingsText.h"
#include "Settings/SidebarItem.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace solvane {

SettingsModal::SettingsModal(std::function<SettingsPane()> selection, std::function<void(SettingsPane)> select,
                             std::function<void()> onClose, PaneBuilder content, QWidget *parent)
    : QWidget(parent)
    , m_selection(std::move(selection))
    , m_select(std::move(select))
    , m_content(std::move(content))
{
    setObjectName(QStringLiteral("settingsModal"));
    setFixedSize(cardSize);
    auto *body = new QVBoxLayout(this);
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(32);

    // Header: the title centred, the close button at the left edge.
    auto *header = new QWidget(this);
    header->setFixedHeight(24);
    QFont titleFont = DSFont::sf(15, QFont::Medium);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.15);
    auto *title = new SettingsText(QStringLiteral("Settings"), titleFont, DSColor::neutral600, header);
    title->setAlignment(Qt::AlignCenter);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(title);
    m_close = new RoundCloseButton(30, DSColor::neutral200, std::move(onClose), header);
    m_close->setAccessibleName(QStringLiteral("Close settings"));
    // The button is a child of the header but not part of its layout, so it floats over the
    // centred title without moving it. (24 − 30) / 2 = −3 centres the 30-pixel circle on the
    // 24-pixel header, 3 pixels over each edge, and raise keeps it above the title.
    m_close->move(0, (24 - 30) / 2);
    m_close->raise();
    body->addWidget(header);

    auto *main = new QHBoxLayout;
    main->setSpacing(32);
    main->setContentsMargins(0, 0, 0, 0);
    auto *sidebar = new QWidget(this);
    sidebar->setFixedWidth(200);
    auto *sideColumn = new QVBoxLayout(sidebar);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(8);
    // Items are added in SettingsPanes::modal order; refresh depends on each item's index matching
    // that order.
    for (SettingsPane pane : SettingsPanes::modal) {
        auto *item = new SidebarItem(SettingsPanes::title(pane), false, [this, pane] {
            // With no select function, a click does nothing.
            if (m_select)
                m_select(pane);
        });
        item->setObjectName(QStringLiteral("modal-") + SettingsPanes::id(pane));
        m_items << item;
        sideColumn->addWidget(item);
    }
    // The stretch holds the items at the top of the sidebar.
    sideColumn->addStretch(1);
    main->addWidget(sidebar);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area takes ownership of the bar handed to it.
    m_scroll->setVerticalScrollBar(new SettingsScrollBar);
    // Not a Tab stop of its own: Tab scrolls it to the control it reaches.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    main->addWidget(m_scroll, 1);
    body->addLayout(main, 1);
    // m_shown is still empty here, so this first refresh always builds a pane.
    refresh();
}

void SettingsModal::refresh()
{
    // Without a selection function, the profile pane counts as selected.
    const SettingsPane selected = m_selection ? m_selection() : SettingsPane::profile;
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setActive(SettingsPanes::modal[size_t(i)] == selected);
    // When the pane is unchanged, only the highlight is updated; the existing pane widget and its
    // scroll position stay.
    if (m_shown == selected)
        return;
    m_shown = selected;
    // The pane at the top of the area, as wide as it, with 32 below it.
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 32);
    column->setSpacing(0);
    // The builder may return null; the holder then contains only the stretch. m_pane is a
    // QPointer, so it reads null once that widget is deleted.
    m_pane = m_content ? m_content(selected) : nullptr;
    if (m_pane)
        column->addWidget(m_pane, 0, Qt::AlignTop);
    column->addStretch(1);
    // takeWidget hands the old holder back to the caller, and deleteLater deletes it from the
    // event loop rather than in the middle of this call.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(holder);
    // The area shows what lies behind it.
    holder->setAutoFillBackground(false);
}

void SettingsModal::paintShadow(QPainter &painter, const QRectF &card)
{
    // Radius 15 matches the card's corner in paintEvent.
    m_shadow.paint(painter, card, 15);
}

void SettingsModal::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DSColor::neutral50.resolve(this));
    p.drawPath(DSShape::roundedRect(15).path(QRectF(rect())));
}

} // namespace solvane

#pragma once

#include "Settings/SettingsPane.h"
#include "Settings/SettingsShadow.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QScrollArea;

namespace solvane {

class SidebarItem;

// The large settings card, 900 × 700: a header with "Settings" and a round
// close button at the left, a sidebar of the five settings panes, and a
// scrolling area with the selected pane. It keeps no state: the selection is
// read and written through the given functions.
class SettingsModal : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize cardSize{900, 700};

    using PaneBuilder = std::function<QWidget *(SettingsPane)>;

    SettingsModal(std::function<SettingsPane()> selection, std::function<void(SettingsPane)> select,
                  std::function<void()> onClose, PaneBuilder content, QWidget *parent = nullptr);

    // Redraws the sidebar and, when the selection changed, shows its pane.
    void refresh();

    QAbstractButton *closeButton() const { return m_close; }
    QList<SidebarItem *> sidebarItems() const { return m_items; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *paneView() const { return m_pane; }
    std::optional<SettingsPane> shownPane() const { return m_shown; }

    // Paints the card's shadow; the layer that holds the card draws it
    // behind the card, at the card's position.
    void paintShadow(QPainter &painter, const QRectF &card);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<SettingsPane()> m_selection;
    std::function<void(SettingsPane)> m_select;
    PaneBuilder m_content;
    QAbstractButton *m_close;
    QList<SidebarItem *> m_items;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_pane;
    std::optional<SettingsPane> m_shown;
    SettingsShadow m_shadow{0.08, 25, QPointF(12, 24)};
};

} // namespace solvane

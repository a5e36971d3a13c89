#pragma once

#include "Foundation/CancellationToken.h"
#include "Platform/DesktopEffects/PointerMonitor.h"
#include "Popup/FloatingPanel.h"
#include "Popup/PillServices.h"
#include "SidePanel/SidePanelView.h"
#include "SidePanel/SidePanelControlling.h"
#include "SidePanel/SidePanelViewModel.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class SidePanelTooltipController;

// The narrow capsule of three buttons at the left edge of the leftmost
// screen, level with the pointer. It hides when the pointer moves more than
// 48 px right of it, 6 s after the last pointer move near it (never while
// the pointer is over it), on a press anywhere else, and after a choice.
// The pointer is watched only while it shows. Main thread.
class SidePanelController final : public QObject, public SidePanelControlling
{
    Q_OBJECT
public:
    struct Dependencies
    {
        PillServices services;
        // A pointer monitor for one showing of the panel.
        std::function<std::unique_ptr<PointerMonitor>()> makeMonitor;
        // The attached screens, the primary first (top-left origin), and
        // where the pointer is. Both required.
        std::function<QList<QRectF>()> screens;
        std::function<QPoint()> cursorPosition;
    };

    static constexpr Duration autoHideDelay = std::chrono::seconds(6);

    explicit SidePanelController(Dependencies dependencies, QObject *parent = nullptr);
    ~SidePanelController() override;

    void show() override;
    void hide() override;
    AsyncStream<ShortcutAction> &actions() override { return m_actions; }

    bool isVisible() const;
    bool isAutoHidePending() const { return m_hideTask != nullptr; }
    bool isWatchingPointer() const { return m_monitor != nullptr; }
    const SidePanelViewModel &viewModel() const { return m_viewModel; }
    FloatingPanel *panel() const { return m_panel; }
    SidePanelView *view() const { return m_view; }
    SidePanelTooltipController &tooltip() const { return *m_tooltip; }

    // What the view reports, also for tests.
    void choose(ShortcutAction action);
    void hoverChanged(bool inside);
    void buttonHovered(std::optional<int> index);

private:
    static QCoro::Task<void> hideLater(QPointer<SidePanelController> self, std::shared_ptr<Clock> clock,
                                       CancellationToken token);
    void ensurePanel();
    void restartAutoHide();
    void cancelAutoHide();
    void removeMonitor();
    void pointerMoved(QPoint at);
    void pointerPressed(QPoint at);
    // The panel's frame, bottom-left origin.
    std::optional<QRectF> panelFrame() const;

    Dependencies m_deps;
    AsyncStream<ShortcutAction> m_actions;
    AsyncStream<ShortcutAction>::Continuation m_continuation;
    SidePanelViewModel m_viewModel;
    std::unique_ptr<SidePanelTooltipController> m_tooltip;
    QPointer<FloatingPanel> m_panel;
    QPointer<SidePanelView> m_view;
    QPointer<PointerMonitor> m_monitor;
    std::unique_ptr<CancellationSource> m_hideTask;
};

} // namespace solvane

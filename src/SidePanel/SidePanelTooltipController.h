#pragma once

#include "Foundation/CancellationToken.h"
#include "Popup/FloatingPanel.h"
#include "Popup/PillServices.h"
#include "SidePanel/SidePanelTooltipView.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {


// The label of the side panel's hovered button, shown 1.5 s after it is
// asked for, right of the panel. A newer request replaces a waiting one.
// Frames are bottom-left origin (ScreenSpace) over a primary screen of the
// given height. Main thread.
class SidePanelTooltipController final : public QObject
{
    Q_OBJECT
public:
    static constexpr Duration delay = std::chrono::milliseconds(1500);

    explicit SidePanelTooltipController(PillServices services, QObject *parent = nullptr);
    ~SidePanelTooltipController() override;

    void schedule(const QString &text, qreal centreY, const QRectF &rightOf, const std::optional<QRectF> &screen,
                  qreal primaryHeight);
    void hide();

    bool isShown() const;
    bool isWaiting() const { return m_wait != nullptr; }
    FloatingPanel *panel() const { return m_panel; }
    SidePanelTooltipView *view() const { return m_view; }

private:
    struct Request
    {
        QString text;
        qreal centreY;
        QRectF rightOf;
        std::optional<QRectF> screen;
        qreal primaryHeight;
    };
    static QCoro::Task<void> presentLater(QPointer<SidePanelTooltipController> self, std::shared_ptr<Clock> clock,
                                          Request request, CancellationToken token);
    void present(const Request &request);

    PillServices m_services;
    QPointer<FloatingPanel> m_panel;
    QPointer<SidePanelTooltipView> m_view;
    std::unique_ptr<CancellationSource> m_wait;
};

} // namespace solvane

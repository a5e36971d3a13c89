#pragma once

#include "Foundation/CancellationToken.h"
#include "Popup/FloatingPanel.h"
#include "Popup/PillServices.h"
#include "SidePanel/FieldIconView.h"
#include "SidePanel/FieldIconControlling.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class Workspace;

// Keeps the field icon beside the top-left corner of the text field the
// user works in, outside the field, in whatever application is in front;
// widened under the pointer, it spreads away from the field, never over it.
// While running it asks, every 0.4 s, for the focused field of the
// application in front; at most
// one such probe is in flight, and each is bounded, so an application that
// does not answer only costs skipped polls. The icon hides while no field
// has the focus, while our own application is in front, and while the shell
// suspends it. Nothing runs, no timer included, while stopped. Main thread.
class FieldIconController final : public QObject, public FieldIconControlling
{
    Q_OBJECT
public:
    // A focused text field (top-left origin): where a pill opened for it
    // goes (its frame, or its caret), the frame of its window, and what of
    // the field shows in the window, when known.
    struct Field
    {
        QRect frame;
        std::optional<QRect> window;
        std::optional<QRect> extent;
        bool operator==(const Field &) const = default;
    };
    // The focused text field of an application, or none; bounded by its own
    // deadline.
    using FieldProbe = std::function<QCoro::Task<std::optional<Field>>(qint32 pid)>;

    struct Dependencies
    {
        PillServices services;
        std::shared_ptr<Workspace> workspace;
        FieldProbe probe;
        // The attached screens, the primary first (top-left origin). Required.
        std::function<QList<QRectF>()> screens;
    };

    static constexpr Duration pollInterval = std::chrono::milliseconds(400);
    static constexpr Duration probeDeadline = std::chrono::milliseconds(300);

    explicit FieldIconController(Dependencies dependencies, QObject *parent = nullptr);
    ~FieldIconController() override;

    void start() override;
    void stop() override;
    void suspend() override;
    void resume() override;
    AsyncStream<ShortcutAction> &actions() override { return m_actions; }
    std::optional<QPointF> fieldAnchor() const override { return m_fieldAnchor; }

    bool isRunning() const { return m_timer != nullptr; }
    bool isSuspended() const { return m_suspended; }
    bool isExpanded() const { return m_expanded; }
    bool isShown() const;
    FloatingPanel *panel() const { return m_panel; }
    FieldIconView *view() const { return m_view; }
    // Polls now, as the timer does.
    void poll();
    // Widens or narrows the icon, as hovering does.
    void setExpanded(bool expanded);

private:
    static QCoro::Task<void> pollLoop(QPointer<FieldIconController> self, std::shared_ptr<Clock> clock,
                                      CancellationToken token);
    static QCoro::Task<void> probeFront(QPointer<FieldIconController> self, quint64 generation);
    void showAt(const Field &field);
    // The panel frame `frame` (top-left origin) moved so that the pill in it
    // stays on the field's screen.
    QRect keptInside(const QRectF &frame) const;
    void hideIcon();
    void collapse();
    // The collapsed frame for an icon now `expanded` large.
    QRect collapsedFrame(const QRect &expanded);
    void ensurePanel();
    void choose(ShortcutAction action);

    Dependencies m_deps;
    AsyncStream<ShortcutAction> m_actions;
    AsyncStream<ShortcutAction>::Continuation m_continuation;
    QPointer<FloatingPanel> m_panel;
    QPointer<FieldIconView> m_view;
    std::unique_ptr<CancellationSource> m_timer;
    bool m_probing = false;
    std::optional<Field> m_lastField;
    // Where the pill must stay: the field's screen.
    std::optional<QRectF> m_bounds;
    // What the icon keeps off: what shows of the field (or its window).
    std::optional<QRectF> m_box;
    // The collapsed frame the icon widened from, and the frame it widened to.
    std::optional<std::pair<QRect, QRect>> m_widened;
    bool m_expanded = false;
    bool m_suspended = false;
    std::optional<QPointF> m_fieldAnchor;
    // Moves on every stop and suspension, so a probe that was in flight
    // then cannot bring the icon back.
    quint64 m_generation = 0;
};

} // namespace solvane

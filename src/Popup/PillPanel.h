#pragma once

#include "Popup/ClockAnimation.h"
#include "Popup/PillServices.h"

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

namespace solvane {

class InputPill;
class PillReveal;
class PopupViewModel;

// The root of the ask pill's window: the input pill with its reveal, a drag
// of the pill by any part that is not a control, a double click that puts
// it back at its anchor, and Escape. Main thread.
class PillPanel : public QWidget
{
    Q_OBJECT
public:
    enum class DragPhase { changed, ended };

    // How far the pointer must move before a press becomes a drag.
    static constexpr int dragThreshold = 3;
    static constexpr Duration revealAnimation = std::chrono::milliseconds(200);

    struct Handlers
    {
        // The request and whether its Return came with Control.
        std::function<void(const QString &, bool)> onSubmit;
        // Each key pressed in the text field, before the field takes it.
        std::function<void(const QKeyEvent &)> onFieldKey;
        // Each change the user makes to the field's text, with the new text.
        std::function<void(const QString &)> onFieldEdited;
        std::function<void()> onUpgrade;
        std::function<void()> onDismiss;
        // A point in global screen coordinates.
        std::function<void(QPoint, DragPhase)> onDrag;
        std::function<void()> onSnapBack;
        std::function<void()> onTextPillShown;
        std::function<void()> onTextPillHidden;
        std::function<void()> onRecordingShown;
        std::function<void()> onScreenshotChipShown;
    };

    PillPanel(PopupViewModel &viewModel, PillServices services, Handlers handlers, QWidget *parent = nullptr);

    InputPill *inputPill() const { return m_pill; }
    PillReveal *reveal() const { return m_reveal; }

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void revealChanged();

    PopupViewModel &m_viewModel;
    PillServices m_services;
    Handlers m_handlers;
    InputPill *m_pill;
    PillReveal *m_reveal;
    std::optional<QPoint> m_pressAt;
    bool m_dragging = false;
    bool m_revealed = true;
    AnimationSlot m_revealAnimation;
};

} // namespace solvane

#pragma once

#include "DesignSystem/DSShape.h"

#include <QAbstractButton>
#include <functional>

class QKeyEvent;
class QPainter;

namespace solvane {

// Base of the design system's buttons: no bezel, no focus ring, no hover or
// pressed look; the click area is the drawn shape; a click runs the action.
class ShapeButton : public QAbstractButton
{
    Q_OBJECT
public:
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // Titles are shown and read out literally: an "&" is a character, never
    // an Alt shortcut (QAbstractButton::setText would register one).
    void setText(const QString &text);

    // The shape clicks must land in, in widget coordinates.
    virtual DSShape hitShape() const { return DSShape::capsule(); }
    // The focus ring's shape, and how far inside the edge it lies: a button
    // whose edge marks something else (a chosen chip) keeps its ring clear
    // of it.
    virtual DSShape focusShape() const { return hitShape(); }
    virtual qreal focusRingInset() const { return 1; }

    // For windows walked by keyboard: Tab reaches the button (a click does
    // not give it the focus), a ring inside its shape shows the focus, and
    // Return, Enter and Space press it.
    void takeKeyboardFocus();
    bool takesKeyboardFocus() const { return m_keyboard; }

protected:
    ShapeButton(std::function<void()> action, QWidget *parent);

    bool hitButton(const QPoint &pos) const override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    // Fills the capsule of `rect` and, when `outline` is set, strokes it
    // 1 pixel wide on its edge.
    void paintCapsule(QPainter &painter, const QRectF &rect, const QColor &fill,
                      const QColor &outline = QColor()) const;

private:
    void runAction();
    std::function<void()> m_action;
    bool m_keyboard = false;
};

// Return or Enter (not held down) presses `button` as Space does: true when
// it was one of them, the event taken.
bool pressOnReturn(QAbstractButton *button, QKeyEvent *event);

// Every design-system button under `root` takes the keyboard focus as
// takeKeyboardFocus() says: a window walked by keyboard. Buttons put under
// `root` later (in the same window) do too.
void takeKeyboardFocusIn(QWidget *root);
// The keyboard focus ring of a control of `widget`'s size: 2 pixels wide,
// `inset` inside `shape`.
void paintFocusRing(QPainter &painter, const QWidget *widget, const DSShape &shape, qreal inset = 1);
// Gives the focus to the first control under `root` that Tab reaches (a
// back button aside), once the event loop turns, unless the focus is already
// under it: a page that replaces one the keyboard was on.
void focusFirstIn(QWidget *root);
// The controls under `root`, in its own window, that Tab stops at now: shown,
// enabled, taking the focus by Tab; in the order they are drawn (each
// parent's children top to bottom, side by side left to right).
QList<QWidget *> tabStopsIn(QWidget *root);
// The stop Tab (`forward`) or Shift+Tab goes to from `from`, going round
// within `root`: from a widget outside `root`, its first (last) stop; from
// one inside that is no stop (a control being hidden), the nearest stop
// after (before) it. None when `root` has no stop.
QWidget *nextTabStopIn(QWidget *root, QWidget *from, bool forward);
// Gives `stop` the focus and scrolls every scroll area it lies in to show it.
void focusTabStop(QWidget *stop, Qt::FocusReason reason);
// A window of ours that closes (a dialog, a list) asks for the keyboard to
// go back to `opener` in the window that opened it. Called just before it
// closes: window managers hand the focus of a closing window to one of
// their own choosing, often another application's.
void giveFocusBack(QWidget *opener);
// The control with the keyboard in `widget`'s window, else `widget`: what a
// window opened from there gives the focus back to.
QWidget *focusOwnerIn(QWidget *widget);

} // namespace solvane

#include "DesignSystem/ShapeButton.h"

#include "DesignSystem/BackButton.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSMetric.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

namespace solvane {

namespace {

// Set on the root of a part of a window walked by keyboard.
constexpr const char *keyboardWalkProperty = "solvaneKeyboardWalk";

// Whether `widget` lies under a root takeKeyboardFocusIn() was given, in
// its own window (a list that drops down is a window of its own).
bool walkedByKeyboard(const QWidget *widget)
{
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        if (at->property(keyboardWalkProperty).toBool())
            return true;
        if (at->isWindow())
            return false;
    }
    return false;
}

} // namespace

ShapeButton::ShapeButton(std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_action(std::move(action))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, false);
    connect(this, &QAbstractButton::clicked, this, &ShapeButton::runAction);
}

void ShapeButton::setText(const QString &text)
{
    QAbstractButton::setText(text);
    setShortcut(QKeySequence());
    // Screen readers otherwise get the title with its "&" taken out.
    setAccessibleName(text);
}

void ShapeButton::takeKeyboardFocus()
{
    m_keyboard = true;
    setFocusPolicy(Qt::TabFocus);
}

bool ShapeButton::event(QEvent *event)
{
    // A button that comes into a part walked by keyboard after it was set
    // up (a pane built when it is first shown) is walked too.
    if ((event->type() == QEvent::Polish || event->type() == QEvent::ParentChange) && !m_keyboard
        && walkedByKeyboard(this))
        takeKeyboardFocus();
    const bool handled = QAbstractButton::event(event);
    if (event->type() == QEvent::Paint && m_keyboard && hasFocus()) {
        QPainter painter(this);
        paintFocusRing(painter, this, focusShape(), focusRingInset());
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        update();
    }
    return handled;
}

void ShapeButton::keyPressEvent(QKeyEvent *event)
{
    if (m_keyboard && pressOnReturn(this, event))
        return;
    QAbstractButton::keyPressEvent(event);
}

bool pressOnReturn(QAbstractButton *button, QKeyEvent *event)
{
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || event->isAutoRepeat())
        return false;
    if (button->isEnabled())
        button->click();
    event->accept();
    return true;
}

void ShapeButton::runAction()
{
    // A disabled button never acts, whatever delivered the click.
    if (isEnabled() && m_action)
        m_action();
}

bool ShapeButton::hitButton(const QPoint &pos) const
{
    return hitShape().contains(QRectF(rect()), QPointF(pos) + QPointF(0.5, 0.5));
}

void ShapeButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void ShapeButton::paintCapsule(QPainter &painter, const QRectF &rect, const QColor &fill,
                               const QColor &outline) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(DSShape::capsule().path(rect));
    if (outline.isValid()) {
        const QRectF edge = DSShape::strokeRect(rect, DSMetric::border);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(outline, DSMetric::border));
        painter.drawPath(DSShape::capsule().path(edge));
    }
    painter.restore();
}

void paintFocusRing(QPainter &painter, const QWidget *widget, const DSShape &shape, qreal inset)
{
    // Over whatever the control painted of itself, in the mid grey that
    // stands out 3 : 1 or more from every fill a control has, the near-white
    // and the near-black ones alike, in either appearance.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal ring = 2;
    const qreal in = ring / 2 + inset;
    const QRectF inner = QRectF(widget->rect()).adjusted(in, in, -in, -in);
    painter.setPen(QPen(DSColor::neutral500.resolve(widget), ring));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape.path(inner));
    painter.restore();
}

void takeKeyboardFocusIn(QWidget *root)
{
    root->setProperty(keyboardWalkProperty, true);
    for (ShapeButton *button : root->findChildren<ShapeButton *>())
        button->takeKeyboardFocus();
}

void focusFirstIn(QWidget *root)
{
    QTimer::singleShot(0, root, [root] {
        QWidget *focused = QApplication::focusWidget();
        if (focused && root->isAncestorOf(focused))
            return;
        for (QWidget *next = root->nextInFocusChain(); next && next != root; next = next->nextInFocusChain()) {
            // Not the way back: Return would undo the step just taken.
            if (root->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled()
                && next->isVisibleTo(root) && !qobject_cast<BackButton *>(next)) {
                next->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    });
}

namespace {

bool isTabStop(const QWidget *widget)
{
    // A widget whose focus goes to another is reached as that one.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() && widget->isEnabled()
        && widget->isVisible();
}

// Whether `a` comes before `b` as they are drawn side by side in one parent:
// on one line (their heights mostly overlap) the left one, else the upper.
bool drawnBefore(const QWidget *a, const QWidget *b)
{
    const QRect ra = a->geometry();
    const QRect rb = b->geometry();
    const int overlap = std::min(ra.bottom(), rb.bottom()) - std::max(ra.top(), rb.top()) + 1;
    if (overlap * 2 >= std::min(ra.height(), rb.height()))
        return ra.left() < rb.left();
    return ra.center().y() < rb.center().y();
}

// The stops under `at` in the order they are drawn, reading each parent's
// children top to bottom and left to right; `marker` (a widget being hidden
// may be one) is placed too: `markerAt` is the number of stops before it.
void collectDrawn(QWidget *at, const QWidget *marker, QList<QWidget *> &stops, qsizetype &markerAt)
{
    if (at == marker)
        markerAt = stops.size();
    if (isTabStop(at))
        stops << at;
    QList<QWidget *> children;
    for (QObject *object : at->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow())
            continue;
        if (!child->isVisibleTo(at) && child != marker && !child->isAncestorOf(marker))
            continue;
        qsizetype place = children.size();
        while (place > 0 && drawnBefore(child, children.at(place - 1)))
            --place;
        children.insert(place, child);
    }
    for (QWidget *child : std::as_const(children))
        collectDrawn(child, marker, stops, markerAt);
}

} // namespace

QList<QWidget *> tabStopsIn(QWidget *root)
{
    QList<QWidget *> stops;
    qsizetype markerAt = -1;
    if (root && root->isVisible())
        collectDrawn(root, nullptr, stops, markerAt);
    stops.removeAll(root);
    return stops;
}

QWidget *nextTabStopIn(QWidget *root, QWidget *from, bool forward)
{
    if (!root || !root->isVisible())
        return nullptr;
    QList<QWidget *> stops;
    qsizetype markerAt = -1;
    collectDrawn(root, from && root->isAncestorOf(from) ? from : nullptr, stops, markerAt);
    stops.removeAll(root);
    if (stops.isEmpty())
        return nullptr;
    const qsizetype count = stops.size();
    if (markerAt < 0)
        return forward ? stops.first() : stops.last();
    const bool onStop = markerAt < count && stops.at(markerAt) == from;
    const qsizetype next = forward ? markerAt + (onStop ? 1 : 0) : markerAt - 1;
    return stops.at(((next % count) + count) % count);
}

void focusTabStop(QWidget *stop, Qt::FocusReason reason)
{
    if (!stop)
        return;
    stop->setFocus(reason);
    for (QWidget *at = stop->parentWidget(); at && !at->isWindow(); at = at->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(at))
            scroll->ensureWidgetVisible(stop, 0, 8);
    }
}

QWidget *focusOwnerIn(QWidget *widget)
{
    QWidget *focused = QApplication::focusWidget();
    return focused && widget && focused->window() == widget->window() ? focused : widget;
}

void giveFocusBack(QWidget *opener)
{
    if (!opener || !opener->window()->isVisible())
        return;
    opener->window()->activateWindow();
    opener->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace solvane

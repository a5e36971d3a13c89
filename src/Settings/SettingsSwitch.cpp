/*
 * A 32 × 18 checkable button drawn as a capsule track with a round knob. The binding, not the
 * button's checked state, decides what is shown. A click writes the flipped bound value in
 * nextCheckState(), refresh() copies the value into the checked state without signals, and
 * paintEvent draws from the binding.
 */
#include "Settings/SettingsSwitch.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSShape.h"
#include "DesignSystem/ShapeButton.h"

#include <QEvent>
#include <QPainter>

namespace solvane {

SettingsSwitch::SettingsSwitch(SettingsBinding<bool> isOn, QWidget *parent)
    : QAbstractButton(parent)
    , m_isOn(std::move(isOn))
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    refresh();
}

QSize SettingsSwitch::sizeHint() const
{
    return {32, 18};
}

void SettingsSwitch::refresh()
{
    // Syncing the checked state from the binding emits no toggled signal.
    const QSignalBlocker block(this);
    setChecked(m_isOn.value());
    update();
}

void SettingsSwitch::nextCheckState()
{
    // Replaces Qt's own toggle: writes the negated bound value, then refresh() shows whatever the
    // binding holds afterwards.
    const bool next = !m_isOn.value();
    m_isOn.write(next);
    refresh();
}

void SettingsSwitch::changeEvent(QEvent *event)
{
    // Colour tokens may resolve differently after a palette change, so the switch repaints.
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = m_isOn.value();
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? DSColor::neutral950.resolve(this) : DSColor::neutral300.resolve(this));
    p.drawPath(DSShape::capsule().path(track));
    // The knob is the track height less 2 px on each side. Height 18 gives a 17 px track and a 13
    // px knob, set 2 px from the right end when on and from the left end when off.
    const qreal d = track.height() - 4;
    const qreal x = on ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(on ? DSColor::neutral0.resolve(this) : QColor(Qt::white));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus())
        paintFocusRing(p, this, DSShape::capsule());
}

} // namespace solvane

/*
 * Sizes and draws the filled capsule button. The constructor sets the title, font and enabled
 * state, then setFullWidth picks the size policy. sizeHint measures the title, minimumSizeHint
 * depends on the width mode, and paintEvent fills the capsule in fillColor before centring the
 * title over it.
 */
#include "DesignSystem/PrimaryButton.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace solvane {

namespace {
// Room on each side of the title: a 100-pixel title gives a 132-pixel hint.
constexpr qreal sidePadding = 16;
}

PrimaryButton::PrimaryButton(const QString &title, bool enabled, bool fullWidth,
                             std::function<void()> action, QWidget *parent)
    : ShapeButton(std::move(action), parent), m_fullWidth(!fullWidth)
{
    setText(title);
    setFont(DSFont::sf(14, QFont::Medium));
    setEnabled(enabled);
    // m_fullWidth starts as the opposite of fullWidth, so this call never returns early and always
    // sets the size policy.
    setFullWidth(fullWidth);
}

void PrimaryButton::setTitle(const QString &title)
{
    setText(title);
    updateGeometry();
    update();
}

void PrimaryButton::setFullWidth(bool fullWidth)
{
    if (m_fullWidth == fullWidth)
        return;
    m_fullWidth = fullWidth;
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

QSize PrimaryButton::sizeHint() const
{
    const qreal content = QFontMetricsF(font()).horizontalAdvance(text());
    return QSize(qCeil(content + 2 * sidePadding), int(DSMetric::buttonHeight));
}

QSize PrimaryButton::minimumSizeHint() const
{
    // In full width the button may shrink to a square of its height; otherwise it never goes below
    // the title's hint.
    return m_fullWidth ? QSize(int(DSMetric::buttonHeight), int(DSMetric::buttonHeight)) : sizeHint();
}

QColor PrimaryButton::fillColor() const
{
    return (isEnabled() ? DSColor::neutral950 : DSColor::neutral500).resolve(this);
}

void PrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintCapsule(p, QRectF(rect()), fillColor());
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(DSColor::neutral50.resolve(this));
    p.setFont(font());
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace solvane

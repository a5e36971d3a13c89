/*
 * Draws a capsule button with the glyph and a two-part label, regular then demi-bold, centred as
 * one run. A single width measure drives both the size hint and the point where painting starts.
 */
#include "DesignSystem/GoogleButton.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/GoogleGlyph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace solvane {

namespace {
constexpr qreal glyphGap = 16;
QFont leadFont() { return DSFont::sf(13, QFont::Normal); }
QFont brandFont() { return DSFont::sf(13, QFont::DemiBold); }
} // namespace

GoogleButton::GoogleButton(std::function<void()> action, QWidget *parent)
    : ShapeButton(std::move(action), parent), m_lead(tr("Continue with ")), m_brand(tr("Google"))
{
    setText(m_lead + m_brand);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

qreal GoogleButton::contentWidth() const
{
    // Adds the glyph, the gap and both text advances. For example, with text widths 90 and 44 this
    // is 13 + 16 + 90 + 44 = 163.
    return GoogleGlyph::side + glyphGap + QFontMetricsF(leadFont()).horizontalAdvance(m_lead)
        + QFontMetricsF(brandFont()).horizontalAdvance(m_brand);
}

QSize GoogleButton::sizeHint() const
{
    // Adds 32 for the side margins and rounds up, so 163 gives a width of 195 and the height is
    // always 36.
    return QSize(qCeil(contentWidth() + 32), int(DSMetric::googleButtonHeight));
}

QSize GoogleButton::minimumSizeHint() const
{
    // The minimum equals the preferred size, so a layout cannot squeeze the label below its full
    // width.
    return sizeHint();
}

void GoogleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r(rect());
    paintCapsule(p, r, DSColor::neutral50.resolve(this), DSColor::neutral200.resolve(this));

    const QColor ink = DSColor::neutral950.resolve(this);
    // Starting half the content width left of centre places the glyph and text together as one
    // centred group.
    qreal x = r.center().x() - contentWidth() / 2;
    GoogleGlyph::paint(p, QRectF(x, r.center().y() - GoogleGlyph::side / 2, GoogleGlyph::side,
                                 GoogleGlyph::side), ink);
    x += GoogleGlyph::side + glyphGap;

    // Both halves share one baseline, centred vertically as one run.
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(ink);
    const QFontMetricsF lead(leadFont());
    const qreal baseline = r.center().y() + (lead.ascent() - lead.descent()) / 2;
    p.setFont(leadFont());
    p.drawText(QPointF(x, baseline), m_lead);
    x += lead.horizontalAdvance(m_lead);
    p.setFont(brandFont());
    p.drawText(QPointF(x, baseline), m_brand);
}

} // namespace solvane

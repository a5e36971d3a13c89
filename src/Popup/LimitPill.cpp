/*
 * Draws the weekly-limit message on a pill surface, followed by a filled capsule button that runs
 * the upgrade action. The message's measured width fixes both the size hint and the button's x. So
 * the button always sits exactly `spacing` after the text, and `trailingPadding` is left after it.
 * The button is re-placed on construction and on each resize, and painting draws the surface
 * before the text.
 */
#include "Popup/LimitPill.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/ShapeButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace solvane {

namespace {

// "Upgrade" in the inverse ink on a filled capsule.
class UpgradeButton final : public ShapeButton
{
public:
    UpgradeButton(std::function<void()> action, QWidget *parent) : ShapeButton(std::move(action), parent)
    {
        setText(QStringLiteral("Upgrade"));
        setAccessibleName(QStringLiteral("Upgrade plan"));
        setFont(DSFont::sf(12, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        // This is the text advance plus 20 px (10 px on each side), and the font height plus 8. A
        // 50 px label gives a 70 px wide button.
        return QSize(qCeil(metrics.horizontalAdvance(text()) + 20), qCeil(metrics.height() + 8));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The fill uses neutral950 and the label uses neutral0, the reverse of the pill's own text
        // colour.
        paintCapsule(p, QRectF(rect()), DSColor::neutral950.resolve(this));
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font());
        p.setPen(DSColor::neutral0.resolve(this));
        p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

} // namespace

LimitPill::LimitPill(const QString &message, std::function<void()> onUpgrade, QWidget *parent)
    : PillSurface(parent), m_message(message), m_button(new UpgradeButton(std::move(onUpgrade), this))
{
    setFont(DSFont::sf(12));
    setAccessibleName(message);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // placeButton reads only the button's hint for size. It also uses the pill's current height,
    // so resizeEvent centres the button again once the real height is known.
    m_button->resize(m_button->sizeHint());
    placeButton();
}

qreal LimitPill::messageWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(m_message);
}

QSize LimitPill::sizeHint() const
{
    const QSize button = m_button->sizeHint();
    // Worked example: a 120 px message, a 70×24 button and a 15 px line give 10+120+8+70+4 = 212
    // wide and 4+24+4 = 32 high.
    const qreal row = std::max(QFontMetricsF(font()).height(), qreal(button.height()));
    return QSize(qCeil(leadingPadding + messageWidth() + spacing + button.width() + trailingPadding),
                 qCeil(verticalPadding + row + verticalPadding));
}

void LimitPill::placeButton()
{
    const QSize button = m_button->sizeHint();
    // The vertical offset uses integer division, so an odd leftover puts the extra pixel below the
    // button.
    m_button->setGeometry(qRound(leadingPadding + messageWidth() + spacing), (height() - button.height()) / 2,
                          button.width(), button.height());
}

void LimitPill::resizeEvent(QResizeEvent *event)
{
    PillSurface::resizeEvent(event);
    placeButton();
}

void LimitPill::paintEvent(QPaintEvent *event)
{
    PillSurface::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(DSColor::neutral950.resolve(this));
    // The text is drawn on a single line that never wraps. Its box is the measured advance plus
    // one pixel, and it is centred in the full height.
    p.drawText(QRectF(leadingPadding, 0, messageWidth() + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               m_message);
}

} // namespace solvane

/*
 * Lays out and paints a plan card: a fixed-height column of title block, hairline, feature rows
 * each led by a check mark, a stretch, and the button at the bottom. Two private widgets paint the
 * hairline and the check in colors resolved against themselves at paint time. The card paints its
 * own rounded background and adds a border only when not inverted. The inverted flag picks every
 * color pair, so text, rule and button stay readable on the dark fill.
 */
#include "Settings/PlanCardView.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "Settings/BillingButton.h"
#include "Settings/SettingsSymbols.h"
#include "Settings/SettingsText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane {

namespace {

// The card's hairline under the title block.
class Rule final : public QWidget
{
public:
    Rule(DynamicColor color, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_color(color)
    {
        // One pixel high and free to grow sideways, so the layout stretches it across the full
        // card width.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // The color is resolved at each paint rather than fixed at construction, so it follows the
    // widget's current appearance.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color.resolve(this)); }

private:
    DynamicColor m_color;
};

// A check mark the size of the feature text beside it.
class Check final : public QWidget
{
public:
    Check(DynamicColor color, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedSize(12, 12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The check path fits the 12 by 12 box inset by 1 at the sides and 2 at top and bottom, a
        // 10 by 8 area, stroked 1.4 wide.
        SettingsSymbols::stroke(p, SettingsSymbols::checkmark(QRectF(rect()).adjusted(1, 2, -1, -2)),
                                m_color.resolve(this), 1.4);
    }

private:
    DynamicColor m_color;
};

} // namespace

PlanCardView::PlanCardView(const QString &name, const QString &price, const QStringList &features, bool isInverted,
                           PlanCardButton button, QWidget *parent)
    : QWidget(parent)
    , m_inverted(isInverted)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const DynamicColor ink = isInverted ? DSColor::neutral0 : DSColor::neutral950;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *title = new QVBoxLayout;
    title->setSpacing(4);
    QFont nameFont = DSFont::title(20);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    auto *nameText = new SettingsText(name, nameFont, ink);
    nameText->setObjectName(QStringLiteral("planName"));
    title->addWidget(nameText);
    auto *priceText =
        new SettingsText(price, DSFont::sf(12), isInverted ? DSColor::neutral400 : DSColor::neutral500);
    priceText->setObjectName(QStringLiteral("planPrice"));
    title->addWidget(priceText);
    column->addLayout(title);

    column->addWidget(new Rule(isInverted ? DSColor::neutral800 : DSColor::neutral200));

    auto *list = new QVBoxLayout;
    list->setSpacing(8);
    for (const QString &feature : features) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new Check(ink), 0, Qt::AlignVCenter);
        row->addWidget(new SettingsText(feature, DSFont::sf(12), ink), 1, Qt::AlignVCenter);
        list->addLayout(row);
    }
    column->addLayout(list);
    // The stretch takes up the spare height of the fixed 280 card, so the button stays at the
    // bottom whether there are two features or five.
    column->addStretch(1);
    m_button = planButton(std::move(button));
    column->addWidget(m_button);
}

BillingButton *PlanCardView::planButton(PlanCardButton button)
{
    // The default look is the transparent one, white text and no fill; the filled style swaps to
    // dark text on a white fill.
    BillingButton::Look look{DSFont::sf(13, QFont::DemiBold), DSColor::neutral0, std::nullopt, 36, 16, true};
    if (button.style == PlanCardButton::Style::filled) {
        look.text = DSColor::neutral950;
        look.fill = DSColor::neutral0;
    }
    auto *widget = new BillingButton(button.title, look, std::move(button.action));
    widget->setEnabled(button.isEnabled);
    return widget;
}

void PlanCardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DSShape shape = DSShape::roundedRect(16);
    const QRectF area(rect());
    p.setPen(Qt::NoPen);
    p.setBrush((m_inverted ? DSColor::neutral950 : DSColor::neutral50).resolve(this));
    p.drawPath(shape.path(area));
    // Only the light card gets the neutral200 border, drawn on top of the fill.
    if (!m_inverted) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(DSColor::neutral200.resolve(this), 1));
        p.drawPath(shape.path(DSShape::strokeRect(area, 1)));
    }
}

} // namespace solvane

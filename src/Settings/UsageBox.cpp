/*
 * Builds the weekly usage banner as a row of two stacked text lines, a stretch and an optional
 * upgrade button, and paints it over the brand artwork through the static background painter. When
 * redacted, both texts still size the layout but take a transparent colour, and paintEvent draws
 * rounded bars over the geometry they occupy.
 */
#include "Settings/UsageBox.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSImage.h"
#include "DesignSystem/DSShape.h"
#include "Settings/BillingButton.h"
#include "Settings/SettingsText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane {

namespace {

constexpr DynamicColor white{{0xFFFFFF, 1.0}, {0xFFFFFF, 1.0}};
constexpr DynamicColor softWhite{{0xFFFFFF, 0.9}, {0xFFFFFF, 0.9}};
constexpr DynamicColor clear{{0xFFFFFF, 0.0}, {0xFFFFFF, 0.0}};
constexpr DynamicColor ink{{0x090909, 1.0}, {0x090909, 1.0}};

} // namespace

// The redacted choice is fixed here: m_redacted and the text colours are set only in this
// constructor.
UsageBox::UsageBox(const QString &planLabel, const QString &usageLine, bool showsUpgrade,
                   std::function<void()> onUpgrade, bool redacted, QWidget *parent)
    : QWidget(parent)
    , m_planLabel(new SettingsText(planLabel, DSFont::sf(13, QFont::Bold), redacted ? clear : white))
    , m_usageLine(new SettingsText(usageLine, DSFont::sf(12), redacted ? clear : softWhite))
    , m_redacted(redacted)
{
    // The height comes from the layout and the minimum below; only the width follows the parent.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_planLabel);
    texts->addWidget(m_usageLine);
    row->addLayout(texts);
    // The stretch pushes the button to the right edge, after the texts.
    row->addStretch(1);
    if (showsUpgrade) {
        // onUpgrade is moved into the button only when one is built; otherwise it is dropped.
        m_upgrade = new BillingButton(QStringLiteral("Upgrade to Pro"),
                                      {DSFont::sf(13, QFont::Medium), ink, white, 38, 16, false},
                                      std::move(onUpgrade));
        row->addWidget(m_upgrade);
    }
    // The box keeps the height of a box with its button, with or without one.
    setMinimumHeight(38 + 40);
}

QString UsageBox::planLabel() const
{
    return m_planLabel->text();
}

QString UsageBox::usageLine() const
{
    return m_usageLine->text();
}

void UsageBox::paintBackground(QPainter &painter, const QWidget *box)
{
    // Saved and restored so a caller such as paintEvent can keep drawing with the same painter
    // afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(box->rect());
    const DSShape shape = DSShape::roundedRect(12);
    painter.setClipPath(shape.path(area));
    const QImage &art = DSImage::brandArtwork();
    if (!art.isNull()) {
        // Scaled to cover the box: 400x200 artwork in a 600x150 box becomes 600x300, and centring
        // cuts 75 px off its top and bottom.
        const QSizeF covered = QSizeF(art.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(), covered);
        target.moveCenter(area.center());
        painter.drawImage(target, art);
    } else {
        // With no artwork, a plain fill stands in so the box is never left transparent.
        painter.fillRect(area, DSColor::neutral950.resolve(box));
    }
    // Clipping is turned off so the hairline is not cut by the rounded clip path.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(DSColor::neutral200.resolve(box), 1));
    painter.drawPath(shape.path(DSShape::strokeRect(area, 1)));
    painter.restore();
}

void UsageBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBackground(p, this);
    // Shown texts paint themselves as child widgets; only the background is drawn here.
    if (!m_redacted)
        return;
    // Placeholder bars where the two lines of text sit.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    for (const SettingsText *line : {m_planLabel, m_usageLine}) {
        const QRect text = line->geometry();
        // The bar is as wide as the text, capped at the label's width: 90 px of text in a 150 px
        // label gives 90, while 200 px of text gives 150.
        const int width = qMin(text.width(), line->fontMetrics().horizontalAdvance(line->text()));
        // The bar is 70% of the label's height, centred on it, so a 20 px label gets a 14 px bar.
        const QRectF bar(text.left(), text.center().y() - text.height() * 0.35, width, text.height() * 0.7);
        p.drawRoundedRect(bar, 3, 3);
    }
}

} // namespace solvane

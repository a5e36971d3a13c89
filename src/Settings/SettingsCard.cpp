/*
 * Builds a card as one column, with the heading above optional content and 24-pixel margins and
 * spacing. The card paints itself as a rounded rectangle of radius 16, filled with neutral0 and
 * outlined in neutral200, and repaints when its palette changes.
 */
#include "Settings/SettingsCard.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "Settings/SettingsText.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane {

SettingsCard::SettingsCard(const QString &heading, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_heading(new SettingsText(heading, DSFont::sf(15, QFont::DemiBold), DSColor::neutral950))
    , m_content(content)
{
    // Expanding across fills the width offered; Maximum down keeps the card no taller than its
    // layout asks.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    // An empty heading still takes its line.
    m_heading->setMinimumHeight(m_heading->fontMetrics().height());
    column->addWidget(m_heading);
    if (m_content)
        column->addWidget(m_content);
}

QString SettingsCard::heading() const
{
    return m_heading->text();
}

void SettingsCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DSShape shape = DSShape::roundedRect(16);
    p.setPen(Qt::NoPen);
    p.setBrush(DSColor::neutral0.resolve(this));
    p.drawPath(shape.path(QRectF(rect())));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(DSColor::neutral200.resolve(this), 1));
    // The border is drawn after the fill, so it lies on top of it.
    p.drawPath(shape.path(DSShape::strokeRect(QRectF(rect()), 1)));
}

void SettingsCard::changeEvent(QEvent *event)
{
    // Colours are resolved against the widget only while painting, so a palette change shows only
    // after a repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace solvane

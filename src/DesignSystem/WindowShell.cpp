/*
 * Builds the shell's body. A vertical column, inset by the window padding and by contentTop, holds
 * the content. paintEvent fills the whole widget with a rounded panel and draws the product name
 * centred in the header band. Palette changes trigger a repaint so the panel and text follow the
 * appearance.
 */
#include "DesignSystem/WindowShell.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/DSShape.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane {

namespace {
// The content starts this far below the window's top edge.
constexpr int contentTop = 74;
} // namespace

WindowShell::WindowShell(QWidget *content, QWidget *parent)
    : QWidget(parent), m_content(content), m_titlebarHeight(DSMetric::titlebarHeight)
{
    const int pad = int(DSMetric::windowPadding);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(pad, contentTop, pad, pad);
    if (m_content) {
        // Content that grows takes the whole area; content that does not is
        // centred in it.
        const QSizePolicy policy = m_content->sizePolicy();
        Qt::Alignment alignment;
        // Content that expands in a direction fills it; otherwise it is centred in that direction.
        // For example, Preferred width with Expanding height gives AlignHCenter only, and the
        // content takes the full height.
        if (!(policy.horizontalPolicy() & QSizePolicy::ExpandFlag))
            alignment |= Qt::AlignHCenter;
        if (!(policy.verticalPolicy() & QSizePolicy::ExpandFlag))
            alignment |= Qt::AlignVCenter;
        column->addWidget(m_content, 1, alignment);
    }
    else
        column->addStretch(1);
}

QString WindowShell::productName()
{
    return QCoreApplication::translate("WindowShell", "Solvane");
}

QFont WindowShell::headerFont()
{
    QFont font = DSFont::sf(15, QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.15);
    return font;
}

QRect WindowShell::headerRect() const
{
    const int pad = int(DSMetric::windowPadding);
    // The band is inset horizontally by the padding. A widget narrower than twice the padding
    // gives zero width rather than a negative one.
    return QRect(pad, 0, qMax(0, width() - 2 * pad), int(m_titlebarHeight));
}

QRect WindowShell::contentArea() const
{
    // Removing the column's margins set in the constructor from the contents rect leaves the area
    // the content is laid out in.
    return contentsRect().marginsRemoved(layout()->contentsMargins());
}

void WindowShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DSColor::neutral0.resolve(this));
    p.drawPath(DSShape::roundedRect(DSMetric::windowRadius).path(QRectF(rect())));

    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(headerFont());
    p.setPen(DSColor::neutral600.resolve(this));
    p.drawText(QRectF(headerRect()), Qt::AlignCenter | Qt::TextSingleLine, productName());
}

void WindowShell::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace solvane

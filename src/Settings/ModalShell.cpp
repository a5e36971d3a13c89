/*
 * Lays out a modal card. The content sits in a vertical layout inset by margin plus padding, and
 * the close button floats above it. The widget's fixed size is the card plus a shadow margin on
 * each side. The height set at construction can be recomputed with `fitCardToContent`.
 * `resizeEvent` keeps the button at the card's corner, and `paintEvent` draws the shadow, then the
 * card.
 */
#include "Settings/ModalShell.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSShape.h"
#include "Settings/RoundCloseButton.h"

#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane {

ModalShell::ModalShell(int width, std::optional<int> height, std::function<void()> onClose, QWidget *content,
                       QWidget *parent)
    : QWidget(parent)
    , m_width(width)
    , m_height(height)
    , m_content(content)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(outerMargin + padding, outerMargin + padding, outerMargin + padding,
                               outerMargin + padding);
    column->setSpacing(0);
    if (m_content) {
        m_content->setParent(this);
        column->addWidget(m_content);
    }
    // A screen reader reads the cross by its name; each modal names what it
    // closes.
    m_close = new RoundCloseButton(24, DSColor::neutral100, std::move(onClose), this);
    m_close->setAccessibleName(QStringLiteral("Close"));
    // Example: width 400, no height, and content asking for 200 give a card 248 tall and a widget
    // of 448 by 296.
    const int contentHeight =
        m_content ? qMax(0, m_content->sizeHint().expandedTo(m_content->minimumSize()).height()) : 0;
    const int cardHeight = m_height.value_or(contentHeight + 2 * padding);
    setFixedSize(m_width + 2 * outerMargin, cardHeight + 2 * outerMargin);
}

void ModalShell::fitCardToContent(int minimumHeight)
{
    int needed = 0;
    if (m_content) {
        // What the content asks for at the card's width: a fixed-size card
        // squeezes its children below that, and they are cut off.
        const int width = m_width - 2 * padding;
        if (QLayout *layout = m_content->layout()) {
            needed = layout->totalSizeHint().height();
            if (layout->hasHeightForWidth())
                needed = qMax(needed, layout->totalHeightForWidth(width));
        }
        needed = qMax(needed, m_content->sizeHint().height());
    }
    // Example: minimumHeight 300 and content needing 200 give max(300, 248) = 300.
    const int cardHeight = qMax(minimumHeight, needed + 2 * padding);
    m_height = cardHeight;
    setFixedSize(m_width + 2 * outerMargin, cardHeight + 2 * outerMargin);
}

QRect ModalShell::cardRect() const
{
    return rect().adjusted(outerMargin, outerMargin, -outerMargin, -outerMargin);
}

void ModalShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect card = cardRect();
    // The right edge sits 16 in from the card's right and the top 16 below its top; raised so it
    // stays above the content.
    m_close->move(card.right() + 1 - 16 - m_close->width(), card.top() + 16);
    m_close->raise();
}

void ModalShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(cardRect());
    // The shadow is drawn first so the card fill covers its inner part; both use radius 20.
    m_shadow.paint(p, card, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(DSColor::neutral0.resolve(this));
    p.drawPath(DSShape::roundedRect(20).path(card));
}

} // namespace solvane

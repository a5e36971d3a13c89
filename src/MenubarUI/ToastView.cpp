/*
 * Paints one toast card: a rounded translucent background, the severity glyph at the left, the
 * message in up to two lines and, when the toast has an action, a flat button at the right edge.
 * The message area ends where the button starts, so the button must be sized and placed by
 * applyActionColour before messageRect and visibleLines give their final result. A press on the
 * card or a click on the button calls the onDismiss callback; the button runs the action handler
 * first.
 */
#include "MenubarUI/ToastView.h"

#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DynamicColor.h"
#include "MenubarUI/StatusGlyphs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>

namespace solvane::MenubarUI {

namespace {

// Card layout in pixels. messageRect and paintEvent both use these values, so changing them moves
// the glyph and the text together.
constexpr int padX = 14;
constexpr int spacing = 10;
constexpr int symbolSize = 18;
constexpr qreal cornerRadius = 10;

QFont messageFont()
{
    return DSFont::sf(12);
}

bool isDark(const QWidget *widget)
{
    return DSAppearance::of(widget) == Appearance::Dark;
}

// The action's blue: a deeper one on the light card and a paler one on the
// dark card, so the title reads at 4.5 : 1 on either.
constexpr DynamicColor actionBlue{{0x0062CC, 1.0}, {0x4DA3FF, 1.0}};

} // namespace

ToastView::ToastView(Toast toast, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_toast(std::move(toast))
    , m_onDismiss(std::move(onDismiss))
{
    // Matches the size the panel gives its window.
    setFixedSize(cardSize);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(m_toast.message);
    if (m_toast.action) {
        m_button = new QPushButton(this);
        m_button->setFlat(true);
        m_button->setCursor(Qt::PointingHandCursor);
        m_button->setFocusPolicy(Qt::NoFocus);
        // Shown literally: no mnemonic from an "&" in the title.
        QString title = m_toast.action->title;
        m_button->setText(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        m_button->setFont(DSFont::sf(12, QFont::Medium));
        // Sets the button's colour, size and position before anything reads messageRect.
        applyActionColour();
        connect(m_button, &QPushButton::clicked, this, [this] {
            // These are copies, so neither call depends on this view's members staying valid while
            // the handler runs.
            const auto handler = m_toast.action->handler;
            const auto dismiss = m_onDismiss;
            if (handler)
                handler();
            if (dismiss)
                dismiss();
        });
    }
}

QRectF ToastView::messageRect() const
{
    // Example: left = 14 + 18 + 10 = 42. Without a button, right = 320 - 14 = 306, so the area is
    // 264 wide and 32 tall, starting at y 10.
    const qreal left = padX + symbolSize + spacing;
    qreal right = width() - padX;
    if (m_button)
        right = m_button->x() - spacing;
    // A button wide enough to pass the left edge gives an area of width 0 instead of a negative
    // one.
    return QRectF(left, 10, std::max<qreal>(0, right - left), height() - 20);
}

void ToastView::applyActionColour()
{
    if (!m_button)
        return;
    m_button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: %1; }")
                                .arg(actionBlue.resolve(this).name()));
    m_button->adjustSize();
    // The button's right edge sits padX from the card's edge and it is centred vertically.
    // Example: a button 20 tall goes to y = (52 - 20) / 2 = 16.
    m_button->move(width() - padX - m_button->width(), (height() - m_button->height()) / 2);
}

void ToastView::changeEvent(QEvent *event)
{
    // A palette change, such as a light/dark switch, re-resolves the blue and re-places the
    // button.
    if (event->type() == QEvent::PaletteChange)
        applyActionColour();
    QWidget::changeEvent(event);
}

QStringList ToastView::visibleLines() const
{
    const QFontMetricsF metrics(messageFont());
    const qreal width = messageRect().width();
    QString text = m_toast.message;
    // Explicit newlines become line separators so QTextLayout breaks at them.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, messageFont());
    QTextOption option;
    // Wraps at word boundaries, or inside a word that is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // When a second line is created, everything from its start is elided into that one line,
        // so the result never has more than two entries.
        if (lines.size() == 1) {
            // The second line takes the rest of the message, elided.
            const QString rest = text.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Trimmed to drop the space left at the wrap point.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void ToastView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(this);
    QPainterPath card;
    // The half-pixel inset puts the 1-pixel border on pixel centres inside the widget.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    // Alpha 242 of 255 leaves the card about 95% opaque.
    p.fillPath(card, dark ? QColor(0x2D, 0x2D, 0x30, 242) : QColor(0xFF, 0xFF, 0xFF, 242));
    p.setPen(QPen(dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30), 1));
    p.drawPath(card);

    const QPixmap symbol = StatusGlyphs::severitySymbol(m_toast.severity, symbolSize, devicePixelRatioF());
    // Centres the glyph vertically: (52 - 18) / 2 = 17.
    p.drawPixmap(QPointF(padX, (height() - symbolSize) / 2.0), symbol);

    p.setFont(messageFont());
    p.setPen(dark ? Qt::white : QColor(0x16, 0x16, 0x16));
    const QStringList lines = visibleLines();
    const QFontMetricsF metrics(messageFont());
    const QRectF area = messageRect();
    const qreal lineHeight = metrics.lineSpacing();
    // Centres the block of lines in the area. Example: the area's centre is 10 + 32 / 2 = 26, so
    // two lines of spacing 15 start at 26 - 15 = 11.
    qreal y = area.center().y() - lineHeight * lines.size() / 2.0;
    for (const QString &line : lines) {
        p.drawText(QRectF(area.left(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

void ToastView::mousePressEvent(QMouseEvent *event)
{
    // Accepted so the press does not travel on to the window. Presses on the button are handled by
    // the button itself.
    event->accept();
    if (m_onDismiss) {
        const auto dismiss = m_onDismiss;
        dismiss();
    }
}

} // namespace solvane::MenubarUI

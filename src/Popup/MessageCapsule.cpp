/*
 * Lays out one sentence, with an optional symbol, inside a capsule. Size, the exposed lines and
 * painting all come from layoutText, which is recomputed on every call so the three always agree.
 * A short text (counted in graphemes) keeps its natural width on one line. A longer one is broken
 * by QTextLayout at wrapWidth, and at most maxLines are kept, with the last one elided. Painting
 * centres the text block vertically and stands the symbol on the first baseline.
 */
#include "Popup/MessageCapsule.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "Popup/PillSymbol.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtMath>

namespace solvane {

MessageCapsule::MessageCapsule(std::optional<QString> icon, DynamicColor tint, const QString &text, QWidget *parent)
    : PillSurface(parent), m_icon(std::move(icon)), m_tint(tint), m_text(text)
{
    setFont(DSFont::sf(12.5));
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int MessageCapsule::characterCount(const QString &text)
{
    // Each boundary after the start adds one, so "e" followed by a combining accent is two code
    // units but counts as 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

qreal MessageCapsule::iconAdvance() const
{
    // Without a symbol this is 0, so the text starts right at horizontalPadding.
    return m_icon ? PillSymbol::size(iconPointSize).width() + iconSpacing : 0;
}

MessageCapsule::Layout MessageCapsule::layoutText() const
{
    const QFontMetricsF metrics(font());
    Layout layout;
    layout.lineHeight = metrics.lineSpacing();
    layout.ascent = metrics.ascent();
    // The threshold counts characters, not pixels, so a 48-grapheme text stays on one line however
    // wide it measures.
    if (characterCount(m_text) <= longTextThreshold) {
        layout.lines << m_text;
        layout.textWidth = metrics.horizontalAdvance(m_text);
        return layout;
    }
    QTextLayout text(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(option);
    text.beginLayout();
    QList<QPair<int, int>> spans;
    for (;;) {
        QTextLine line = text.createLine();
        if (!line.isValid())
            break;
        // Only each line's start and length are kept; the text itself is cut from m_text below.
        line.setLineWidth(wrapWidth);
        spans << qMakePair(line.textStart(), line.textLength());
    }
    text.endLayout();
    for (int i = 0; i < spans.size() && i < maxLines; ++i) {
        QString line = m_text.mid(spans[i].first, spans[i].second);
        if (i == maxLines - 1 && spans.size() > maxLines)
            line = metrics.elidedText(m_text.mid(spans[i].first).simplified(), Qt::ElideRight, wrapWidth);
        // Trimming removes the space a word-boundary break leaves at a line's end.
        layout.lines << line.trimmed();
    }
    // A long text always reports the full wrapWidth, even if every kept line is shorter.
    layout.textWidth = wrapWidth;
    return layout;
}

QStringList MessageCapsule::lines() const
{
    return layoutText().lines;
}

QSize MessageCapsule::sizeHint() const
{
    const Layout layout = layoutText();
    const qreal width = horizontalPadding + iconAdvance() + layout.textWidth + horizontalPadding;
    // One line with a 15 px line spacing gives 12+15 = 27, raised to the 28 minimum. Three lines
    // give 12+45 = 57.
    const qreal height = std::max(minimumHeight, verticalPadding * 2 + layout.lineHeight * layout.lines.size());
    return QSize(qCeil(width), qCeil(height));
}

void MessageCapsule::paintEvent(QPaintEvent *event)
{
    PillSurface::paintEvent(event);
    const Layout layout = layoutText();
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    const qreal blockHeight = layout.lineHeight * layout.lines.size();
    const qreal top = (qreal(height()) - blockHeight) / 2;
    const qreal firstBaseline = top + layout.ascent;
    if (m_icon) {
        // The symbol stands on the first line's baseline.
        const QSizeF box = PillSymbol::size(iconPointSize);
        // The symbol's box ends on the first baseline and uses the tint, while the text uses
        // neutral950.
        PillSymbol::paint(p, *m_icon, QRectF(QPointF(horizontalPadding, firstBaseline - box.height()), box),
                          m_tint.resolve(this), 1.6);
    }
    p.setPen(DSColor::neutral950.resolve(this));
    const qreal x = horizontalPadding + iconAdvance();
    for (int i = 0; i < layout.lines.size(); ++i)
        p.drawText(QPointF(x, firstBaseline + i * layout.lineHeight), layout.lines[i]);
}

} // namespace solvane

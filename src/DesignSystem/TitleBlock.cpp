/*
 * Lays out and paints a centred title and an optional subtitle in QTextDocuments that are
 * formWidth wide. fill sets a document's font, width, centring, line height and colour.
 * layoutTitle and layoutSubtitle pass it their fonts and palette colours. Both the height measures
 * and paintEvent build fresh documents from these, so size and painting agree, and the colours
 * follow the palette at each paint.
 */
#include "DesignSystem/TitleBlock.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"

#include <QEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtMath>

namespace solvane {

namespace {
// A zero document margin makes the measured height the text alone; every block is centred across
// formWidth.
void fill(QTextDocument &doc, const QString &text, const QFont &font, const QColor &color,
          qreal lineSpacing)
{
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
    doc.setTextWidth(DSMetric::formWidth);
    doc.setPlainText(text);
    QTextCursor cursor(&doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignHCenter);
    if (lineSpacing > 0)
        block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(block);
    QTextCharFormat chars;
    chars.setFont(font);
    chars.setForeground(color);
    cursor.mergeCharFormat(chars);
}
} // namespace

TitleBlock::TitleBlock(const QString &title, const std::optional<QString> &subtitle, qreal titleSize,
                       qreal subtitleSize, QWidget *parent)
    : QWidget(parent), m_title(title), m_subtitle(subtitle), m_titleSize(titleSize),
      m_subtitleSize(subtitleSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont TitleBlock::titleFont() const
{
    QFont font = DSFont::title(m_titleSize, QFont::Normal);
    // Tighter tracking from 32 points up: -0.32 pixels, otherwise -0.24.
    font.setLetterSpacing(QFont::AbsoluteSpacing, m_titleSize >= 32 ? -0.32 : -0.24);
    return font;
}

QFont TitleBlock::subtitleFont() const
{
    return DSFont::sf(m_subtitleSize, QFont::Normal);
}

qreal TitleBlock::subtitleLineSpacing() const
{
    // Added after each subtitle line: 6 from size 16 up, otherwise 5.
    return m_subtitleSize >= 16 ? 6 : 5;
}

void TitleBlock::layoutTitle(QTextDocument &doc) const
{
    fill(doc, m_title, titleFont(), DSColor::neutral950.resolve(this), 0);
}

void TitleBlock::layoutSubtitle(QTextDocument &doc) const
{
    fill(doc, m_subtitle.value_or(QString()), subtitleFont(), DSColor::neutral600.resolve(this),
         subtitleLineSpacing());
}

qreal TitleBlock::titleHeight() const
{
    QTextDocument doc;
    layoutTitle(doc);
    return doc.size().height();
}

qreal TitleBlock::subtitleHeight() const
{
    if (!m_subtitle)
        return 0;
    // Two lines at spacing 6 end with 6 extra below the second, which is then taken off.
    QTextDocument doc;
    layoutSubtitle(doc);
    // The layout adds the spacing after every line; it belongs between them.
    return doc.size().height() - subtitleLineSpacing();
}

QSize TitleBlock::sizeHint() const
{
    qreal height = titleHeight();
    if (m_subtitle)
        height += spacing + subtitleHeight();
    return QSize(int(DSMetric::formWidth), qCeil(height));
}

QSize TitleBlock::minimumSizeHint() const
{
    // Never smaller than its hint, so a layout cannot clip a wrapped line.
    return sizeHint();
}

void TitleBlock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Centres the formWidth column: a 400-wide widget with a formWidth of 320 starts at 40.
    const qreal left = (width() - DSMetric::formWidth) / 2;
    QTextDocument title;
    layoutTitle(title);
    p.translate(left, 0);
    title.drawContents(&p);
    if (m_subtitle) {
        QTextDocument subtitle;
        layoutSubtitle(subtitle);
        // The subtitle starts below the measured title plus the gap, the same sum sizeHint uses.
        p.translate(0, titleHeight() + spacing);
        subtitle.drawContents(&p);
    }
}

void TitleBlock::changeEvent(QEvent *event)
{
    // Colours are resolved at paint time, so a palette change needs only a repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace solvane

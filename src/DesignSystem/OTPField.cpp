/*
 * Shows six code cells painted over a one-pixel, almost invisible QLineEdit that holds the
 * keyboard focus. Every user edit goes through onEdited, which filters it to digits, writes the
 * result back into the input, stores it in m_code, repaints and emits codeChanged when it differs;
 * setCode pushes an owner's code into both the input and m_code. The event filter repaints on the
 * input's focus changes so the active cell's border follows focus, and it swallows Return.
 * paintEvent and cellRect work out every cell from sizeHint, with the row centred in whatever size
 * the widget has.
 */
#include "DesignSystem/OTPField.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/DSShape.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace solvane {

OTPField::OTPField(const QString &code, bool error, QWidget *parent)
    : QWidget(parent), m_code(code), m_error(error)
{
    // The input is made transparent and faint rather than hidden, because a hidden widget cannot
    // take the keyboard focus.
    m_input = new QLineEdit(this);
    m_input->setFrame(false);
    m_input->setText(code);
    m_input->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_input->setContextMenuPolicy(Qt::NoContextMenu);
    // Digits only, for on-screen keyboards and input methods.
    m_input->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    QPalette pal = m_input->palette();
    for (auto role : {QPalette::Base, QPalette::Text, QPalette::Highlight, QPalette::HighlightedText})
        pal.setColor(role, Qt::transparent);
    m_input->setPalette(pal);
    auto *faint = new QGraphicsOpacityEffect(m_input);
    faint->setOpacity(0.02);
    m_input->setGraphicsEffect(faint);
    // Watched for focus changes, which move the dark border, and for Return, which is swallowed.
    m_input->installEventFilter(this);
    connect(m_input, &QLineEdit::textEdited, this, &OTPField::onEdited);

    // Focusing the field, from a tab chain or a dialog, lands on the input.
    setFocusProxy(m_input);
    setFont(DSFont::sf(20, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString OTPField::filter(const QString &text)
{
    // Stops at the sixth digit, so "a1 2-3456789" gives "123456"; text with no digits gives an
    // empty code.
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
            if (digits.size() == cellCount)
                break;
        }
    }
    return digits;
}

void OTPField::onEdited(const QString &text)
{
    const QString filtered = filter(text);
    // The input always shows the code, so a rejected character vanishes.
    if (filtered != text)
        m_input->setText(filtered);
    if (filtered != m_code) {
        m_code = filtered;
        update();
        emit codeChanged(m_code);
    } else {
        // Repaints even when the code is unchanged, as after a rejected character.
        update();
    }
}

// Not filtered: the owner's code is stored as given, but only the first cellCount characters are
// ever painted.
void OTPField::setCode(const QString &code)
{
    if (m_input->text() != code)
        m_input->setText(code);
    if (code == m_code)
        return;
    m_code = code;
    update();
    emit codeChanged(m_code);
}

void OTPField::setError(bool error)
{
    m_error = error;
    update();
}

bool OTPField::isFocused() const
{
    return m_input->hasFocus();
}

std::optional<int> OTPField::activeCell() const
{
    if (!isFocused())
        return std::nullopt;
    // Clamped to the last cell: "123" gives cell 3, and "123456" gives min(6, 5) = 5.
    return std::min<int>(int(m_code.size()), cellCount - 1);
}

QColor OTPField::cellBorderColor(int index) const
{
    // The error colour wins over focus, so every cell is red while an error is set.
    if (m_error)
        return DSColor::errorBorder.resolve(this);
    if (activeCell() == index)
        return DSColor::neutral950.resolve(this);
    return DSColor::neutral200.resolve(this);
}

QRect OTPField::rowRect() const
{
    const QSize row = sizeHint();
    // Centres the fixed row: at width 400 the row is 304 wide, so it starts at x = (400 - 304) / 2
    // = 48.
    return QRect(QPoint((width() - row.width()) / 2, (height() - row.height()) / 2), row);
}

QRect OTPField::cellRect(int index) const
{
    const QRect row = rowRect();
    // Each cell steps by 52, so cell 2 starts 104 pixels from the row's left edge.
    return QRect(row.left() + index * (cellWidth + cellSpacing), row.top(), cellWidth, cellHeight);
}

QSize OTPField::sizeHint() const
{
    // 6 * 44 + 5 * 8 = 304 wide and 48 high.
    return QSize(cellCount * cellWidth + (cellCount - 1) * cellSpacing, cellHeight);
}

QSize OTPField::minimumSizeHint() const
{
    // With the fixed size policy, the field never shrinks below its six cells.
    return sizeHint();
}

void OTPField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor fill = DSColor::neutral100.resolve(this);
    const QColor ink = DSColor::neutral950.resolve(this);
    const DSShape shape = DSShape::roundedRect(cellRadius);
    for (int i = 0; i < cellCount; ++i) {
        const QRectF cell(cellRect(i));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(shape.path(cell));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(cellBorderColor(i), DSMetric::border));
        p.drawPath(shape.path(DSShape::strokeRect(cell, DSMetric::border)));
        // A code shorter than six leaves the trailing cells empty.
        if (i < m_code.size()) {
            p.setPen(ink);
            p.drawText(cell, Qt::AlignCenter, m_code.mid(i, 1));
        }
    }
}

void OTPField::mousePressEvent(QMouseEvent *event)
{
    m_input->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void OTPField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keyboard goes to the code as soon as the field shows.
    m_input->setFocus(Qt::OtherFocusReason);
}

void OTPField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Kept one pixel square at the centre, inside the field, so it stays focusable without being
    // seen.
    m_input->setGeometry(QRect(rect().center(), QSize(1, 1)));
}

bool OTPField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            update();
            break;
        case QEvent::KeyPress: {
            // Return is not a submit here, and must not reach a default button.
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace solvane

/*
 * A fixed-size capsule around a frameless line edit. Edits the user makes write through the
 * binding, and refresh() pulls the binding's value back in. The widget paints the capsule fill and
 * a 1 px outline whose colour follows the line edit's focus. An event filter on the edit triggers
 * a repaint whenever it gains or loses focus.
 */
#include "Settings/SettingsTextField.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace solvane {

SettingsTextField::SettingsTextField(SettingsBinding<QString> text, const QString &placeholder, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_edit(new QLineEdit(this))
{
    // Fixed at the 332 × 36 size hint.
    setFixedSize(sizeHint());
    m_edit->setFrame(false);
    // Turns off the macOS focus rectangle, leaving the outline as the only sign of focus.
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setFont(DSFont::sf(13));
    m_edit->setPlaceholderText(placeholder);
    // Together with the transparent Base colour set in applyColors, lets the capsule painted
    // underneath show through.
    m_edit->setAutoFillBackground(false);
    m_edit->setText(m_text.value());
    // Lets this widget repaint its outline when the edit gains or loses focus.
    m_edit->installEventFilter(this);
    // Focus given to the field goes on to the edit.
    setFocusProxy(m_edit);
    auto *row = new QHBoxLayout(this);
    // The 16 px side padding keeps the text clear of the rounded ends.
    row->setContentsMargins(16, 0, 16, 0);
    row->addWidget(m_edit);
    applyColors();
    // Typing, pasting and deleting all count; setting the text from the
    // binding does not write it back.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &value) { m_text.write(value); });
}

bool SettingsTextField::isFocused() const
{
    return m_edit->hasFocus();
}

QColor SettingsTextField::outlineColor() const
{
    return isFocused() ? DSColor::neutral950.resolve(this) : DSColor::neutral200.resolve(this);
}

void SettingsTextField::refresh()
{
    const QString value = m_text.value();
    // Skips setText when nothing changed, since setText moves the cursor to the end and clears the
    // edit's undo history.
    if (m_edit->text() != value)
        m_edit->setText(value);
}

void SettingsTextField::applyColors()
{
    QPalette p = m_edit->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, DSColor::neutral950.resolve(this));
    p.setColor(QPalette::PlaceholderText, DSColor::neutral500.resolve(this));
    m_edit->setPalette(p);
}

void SettingsTextField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DSShape capsule = DSShape::capsule();
    p.setPen(Qt::NoPen);
    p.setBrush(DSColor::neutral100.resolve(this));
    p.drawPath(capsule.path(QRectF(rect())));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(outlineColor(), 1));
    p.drawPath(capsule.path(DSShape::strokeRect(QRectF(rect()), 1)));
}

void SettingsTextField::changeEvent(QEvent *event)
{
    // Resolves the tokens again for the new palette and repaints the outline.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
        update();
    }
    QWidget::changeEvent(event);
}

bool SettingsTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // Does not consume the event, so the edit still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

} // namespace solvane

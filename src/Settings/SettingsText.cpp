/*
 * A label that keeps a colour token and writes its resolved colour into its own palette, as both
 * WindowText and Text. This happens at construction, on setColor() and after palette changes.
 */
#include "Settings/SettingsText.h"

#include <QEvent>

namespace solvane {

SettingsText::SettingsText(const QString &text, const QFont &font, DynamicColor color, QWidget *parent)
    : QLabel(parent)
    , m_color(color)
{
    // Markup in the string is shown literally.
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
    applyColor();
}

void SettingsText::setColor(DynamicColor color)
{
    m_color = color;
    applyColor();
}

void SettingsText::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // applyColor's own setPalette raises another PaletteChange; the comparison stops the loop once
    // the colour already matches.
    if (event->type() == QEvent::PaletteChange && palette().color(QPalette::WindowText) != m_color.resolve(this))
        applyColor();
}

void SettingsText::applyColor()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color.resolve(this));
    p.setColor(QPalette::Text, m_color.resolve(this));
    setPalette(p);
}

} // namespace solvane

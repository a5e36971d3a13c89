#include "DesignSystem/PillSecureField.h"

#include "DesignSystem/RevealToggle.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace solvane {

PillSecureField::PillSecureField(const std::optional<QString> &label, const QString &placeholder,
                                 const QString &text, const std::optional<QString> &error, bool autofocus,
                                 QWidget *parent)
    : PillFieldBase(label, placeholder, text, error, autofocus, parent)
{
    input()->setEchoMode(QLineEdit::Password);
    m_toggle = new RevealToggle(input()->parentWidget());
    rowLayout()->addWidget(m_toggle, 0, Qt::AlignVCenter);
    connect(m_toggle, &QAbstractButton::clicked, this, &PillSecureField::flipReveal);
    applyAppearance();
}

void PillSecureField::flipReveal()
{
    // One input whose echo mode changes: the text, the cursor and the focus
    // stay where they are.
    m_revealed = !m_revealed;
    input()->setEchoMode(m_revealed ? QLineEdit::Normal : QLineEdit::Password);
    m_toggle->setRevealed(m_revealed);
}

void PillSecureField::applyAppearance()
{
    PillFieldBase::applyAppearance();
    if (m_toggle)
        m_toggle->update();
}

} // namespace solvane

/*
 * Builds the plain text field: each argument goes unchanged to PillFieldBase, and nothing is added
 * here.
 */
#include "DesignSystem/PillTextField.h"

namespace solvane {

PillTextField::PillTextField(const std::optional<QString> &label, const QString &placeholder,
                             const QString &text, const std::optional<QString> &error, bool autofocus,
                             QWidget *parent)
    : PillFieldBase(label, placeholder, text, error, autofocus, parent)
{
}

} // namespace solvane

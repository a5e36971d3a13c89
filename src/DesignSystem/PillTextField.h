/*
 * Declares the plain single-line field: a PillFieldBase taking the same constructor arguments and
 * adding no behaviour of its own.
 */
#pragma once

#include "DesignSystem/PillFieldBase.h"

namespace solvane {

// The shared single-line text field.
class PillTextField : public PillFieldBase
{
    Q_OBJECT
public:
    PillTextField(const std::optional<QString> &label, const QString &placeholder, const QString &text,
                  const std::optional<QString> &error, bool autofocus, QWidget *parent = nullptr);
};

} // namespace solvane

#pragma once

#include "DesignSystem/PillFieldBase.h"

namespace solvane {

class RevealToggle;

// The shared password field: masked at first, with a toggle at the trailing
// end that shows or hides the text. Whether it is shown belongs to this
// instance alone; a field made anew starts masked.
class PillSecureField : public PillFieldBase
{
    Q_OBJECT
public:
    PillSecureField(const std::optional<QString> &label, const QString &placeholder, const QString &text,
                    const std::optional<QString> &error, bool autofocus, QWidget *parent = nullptr);

protected:
    void applyAppearance() override;

private:
    void flipReveal();

    RevealToggle *m_toggle = nullptr;
    bool m_revealed = false;
};

} // namespace solvane

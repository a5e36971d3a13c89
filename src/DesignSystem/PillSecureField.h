#pragma once

#include "DesignSystem/PillFieldBase.h"

namespace solvane {

class RevealToggle;

// The shared password field: masked at first, with a toggle at the trailing
// end that shows or hides the text. Whether it is shown belongs to this
// instance alone; a field made anew starts masked. The text never leaves it
// through the clipboard (no copy, cut or context menu; a selection of the
// shown text is not left in the X selection) nor stays in an undo history.
class PillSecureField : public PillFieldBase
{
    Q_OBJECT
public:
    PillSecureField(const std::optional<QString> &label, const QString &placeholder, const QString &text,
                    const std::optional<QString> &error, bool autofocus, QWidget *parent = nullptr);

protected:
    void applyAppearance() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void flipReveal();

    RevealToggle *m_toggle = nullptr;
    bool m_revealed = false;
};

} // namespace solvane

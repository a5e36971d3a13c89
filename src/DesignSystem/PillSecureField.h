#pragma once

#include "DesignSystem/PillFieldBase.h"

#include <QClipboard>

namespace solvane {

class RevealToggle;

// The shared password field: masked at first, with a toggle at the trailing
// end that shows or hides the text. Whether it is shown belongs to this
// instance alone; a field made anew starts masked. The text never leaves it
// through CLIPBOARD or PRIMARY, shown or not, whatever selects it (no copy,
// cut or context menu; a mouse selection of the shown text is not given to
// PRIMARY, and any selection of it that reaches an X selection is taken back
// at once) nor stays in an undo history. Every password field is one of these.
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
    void setShown(bool shown);
    void withdrawFromSelection(QClipboard::Mode mode);

    RevealToggle *m_toggle = nullptr;
    bool m_revealed = false;
    bool m_releasingMasked = false;
};

} // namespace solvane

/*
 * Holds what the controller and the view share, signalling only on a real change; an equal kind,
 * same case and text, causes no rebuild.
 */
#include "Popup/RewriteHUDState.h"

namespace solvane {

void RewriteHUDState::setKind(const RewriteHUDKind &kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    emit kindChanged();
}

void RewriteHUDState::setRevealed(bool revealed)
{
    if (revealed == m_revealed)
        return;
    m_revealed = revealed;
    emit revealedChanged(revealed);
}

} // namespace solvane

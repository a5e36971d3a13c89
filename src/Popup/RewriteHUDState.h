#pragma once

#include "Popup/RewriteHUDKind.h"

#include <QObject>
#include <functional>

namespace solvane {

// What the status display's controller and its view share.
class RewriteHUDState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    RewriteHUDKind kind() const { return m_kind; }
    void setKind(const RewriteHUDKind &kind);

    // Drives the reveal: false puts the pill at its reveal scale at once;
    // true grows it to full size with an animation.
    bool revealed() const { return m_revealed; }
    void setRevealed(bool revealed);

    std::function<void()> onUpgrade = [] {};

signals:
    void kindChanged();
    void revealedChanged(bool revealed);

private:
    RewriteHUDKind m_kind = RewriteHUDKind::working();
    bool m_revealed = true;
};

} // namespace solvane

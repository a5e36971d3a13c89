#pragma once

#include "Shortcuts/ShortcutAction.h"

#include <QList>
#include <QString>

namespace solvane {

// What one button of the side panel shows and does.
struct SidePanelButton
{
    ShortcutAction action;
    // An image of the module's resources (SidePanelImages).
    QString image;
    QString label;

    bool operator==(const SidePanelButton &) const = default;
};

// The side panel's buttons, top to bottom.
class SidePanelViewModel
{
public:
    SidePanelViewModel();
    const QList<SidePanelButton> &buttons() const { return m_buttons; }

private:
    QList<SidePanelButton> m_buttons;
};

} // namespace solvane

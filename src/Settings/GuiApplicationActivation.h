#pragma once

#include "Settings/ApplicationActivation.h"

namespace solvane {

// Follows the GUI application's state: fires each time it turns active,
// which on X11 follows the focus moving into one of our windows.
class GuiApplicationActivation final : public ApplicationActivation
{
    Q_OBJECT
public:
    explicit GuiApplicationActivation(QObject *parent = nullptr);
};

} // namespace solvane

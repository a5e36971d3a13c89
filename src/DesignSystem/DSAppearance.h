#pragma once

#include <QPalette>

class QWidget;

namespace solvane {

enum class Appearance { Light, Dark };

// Light or dark, read from a palette: dark exactly when the window colour is
// darker than mid grey. Reading the widget's own palette lets a subtree draw
// dark inside a light window; DesktopAppearance keeps the application's
// palette on the desktop's colour scheme.
class DSAppearance
{
public:
    static Appearance of(const QPalette &palette);
    static Appearance of(const QWidget *widget);
    static Appearance application();

    // A palette whose roles follow the design tokens of one appearance, for
    // windows (and tests) that want to pin an appearance.
    static QPalette palette(Appearance appearance);
};

} // namespace solvane

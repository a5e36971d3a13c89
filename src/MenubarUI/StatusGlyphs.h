#pragma once

#include "MenubarUI/Toast.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace solvane::MenubarUI {

// The small drawn images of the tray and the toast card.
namespace StatusGlyphs {

// The application's mark for the tray in `ink` (light on dark panels, dark on
// light ones); a null icon when the artwork cannot be loaded.
QIcon idleIcon(const QColor &ink);
// A warning triangle in `ink`.
QIcon errorIcon(const QColor &ink);
// The severity symbol of a toast, `size` pixels square, in its own colour.
QPixmap severitySymbol(ToastSeverity severity, int size, qreal devicePixelRatio = 1.0);
QColor severityColor(ToastSeverity severity);

} // namespace StatusGlyphs

} // namespace solvane::MenubarUI

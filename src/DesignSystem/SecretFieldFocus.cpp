/*
 * Reports false whenever no window of this process has focus, whatever widget QApplication still
 * records as focused.
 */
#include "DesignSystem/SecretFieldFocus.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

namespace solvane {

bool secretFieldHasFocus()
{
    if (!QGuiApplication::focusWindow())
        return false;
    const QWidget *widget = QApplication::focusWidget();
    return widget && (widget->inputMethodHints() & (Qt::ImhHiddenText | Qt::ImhSensitiveData));
}

} // namespace solvane

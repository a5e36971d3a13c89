#pragma once

#include <QObject>

namespace solvane {

enum class ColorScheme { noPreference, light, dark };

// The desktop's wish for light or dark windows. Qt 6.4 has no colour-scheme
// API; the implementation reads the desktop's own settings.
class ColorSchemePreference : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ColorScheme colorScheme() const = 0;

signals:
    void colorSchemeChanged(ColorScheme scheme);
};

} // namespace solvane

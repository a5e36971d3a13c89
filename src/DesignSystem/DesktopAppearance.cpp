/*
 * Follows the colour-scheme preference by swapping in the design system's light or dark
 * application palette. It keeps the platform palette from before the first swap and puts it back
 * when the preference is withdrawn or this object is destroyed.
 */
#include "DesignSystem/DesktopAppearance.h"

#include "DesignSystem/DSAppearance.h"

#include <QApplication>

namespace solvane {

DesktopAppearance::DesktopAppearance(ColorSchemePreference &preference, QObject *parent) : QObject(parent)
{
    connect(&preference, &ColorSchemePreference::colorSchemeChanged, this, &DesktopAppearance::apply);
    apply(preference.colorScheme());
}

DesktopAppearance::~DesktopAppearance()
{
    if (m_platformPalette)
        QApplication::setPalette(*m_platformPalette);
}

void DesktopAppearance::apply(ColorScheme scheme)
{
    if (scheme == ColorScheme::noPreference) {
        if (m_platformPalette) {
            QApplication::setPalette(*m_platformPalette);
            m_platformPalette.reset();
        }
        return;
    }
    // Saved only before the first override, so a later switch from light to dark does not store
    // the design palette as the platform's.
    if (!m_platformPalette)
        m_platformPalette = QApplication::palette();
    QApplication::setPalette(DSAppearance::palette(scheme == ColorScheme::dark ? Appearance::Dark : Appearance::Light));
}

} // namespace solvane

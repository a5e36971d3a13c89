/*
 * A color scheme preference that the test sets. setColorScheme() emits colorSchemeChanged only
 * when the scheme really changes, so setting the current value again sends no signal.
 */
#pragma once

#include "Platform/DesktopEffects/ColorSchemePreference.h"

namespace solvane {

class FakeColorSchemePreference final : public ColorSchemePreference
{
    Q_OBJECT
public:
    explicit FakeColorSchemePreference(ColorScheme scheme = ColorScheme::noPreference, QObject *parent = nullptr)
        : ColorSchemePreference(parent), m_scheme(scheme)
    {
    }
    ColorScheme colorScheme() const override { return m_scheme; }
    void setColorScheme(ColorScheme scheme)
    {
        if (scheme == m_scheme)
            return;
        m_scheme = scheme;
        emit colorSchemeChanged(scheme);
    }

private:
    ColorScheme m_scheme;
};

} // namespace solvane

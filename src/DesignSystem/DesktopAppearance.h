#pragma once

#include "Platform/DesktopEffects/ColorSchemePreference.h"

#include <QObject>
#include <QPalette>
#include <optional>

namespace solvane {

// Keeps the application's palette on the desktop's colour scheme, live, so
// every view that resolves its tokens from its palette draws light or dark as
// the desktop asks. With no preference the platform's own palette stays (and
// is put back when a preference is withdrawn). Widgets that pin a palette of
// their own keep it.
class DesktopAppearance final : public QObject
{
    Q_OBJECT
public:
    explicit DesktopAppearance(ColorSchemePreference &preference, QObject *parent = nullptr);
    ~DesktopAppearance() override;

private:
    void apply(ColorScheme scheme);

    std::optional<QPalette> m_platformPalette;
};

} // namespace solvane

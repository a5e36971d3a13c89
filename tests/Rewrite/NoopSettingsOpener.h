#pragma once

#include "Rewrite/SettingsOpening.h"

namespace solvane {

// Stands in where there is no settings window.
class NoopSettingsOpener final : public SettingsOpening
{
public:
    void openProviderModelWithBanner(const QString &) override {}
    void openUpgrade() override {}
};

} // namespace solvane

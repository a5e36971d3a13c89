#pragma once

#include <QString>

namespace solvane {

// Opens the settings window at a section. Main thread.
class SettingsOpening
{
public:
    virtual ~SettingsOpening() = default;

    // The model-provider section, with a banner text.
    virtual void openProviderModelWithBanner(const QString &banner) = 0;
    // The plan and upgrade section.
    virtual void openUpgrade() {}
};

} // namespace solvane

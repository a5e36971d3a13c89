/*
 * Forwards the two SettingsOpening requests to closures the owner supplies, at construction or
 * later through setActions, so the requester needs nothing of the shell; a request whose closure
 * is empty does nothing.
 */
#pragma once

#include "Rewrite/SettingsOpening.h"

#include <functional>

namespace solvane {

// Opens the settings through two closures given by the owner; does nothing
// until they are set.
class ClosureSettingsOpener final : public SettingsOpening
{
public:
    ClosureSettingsOpener() = default;
    ClosureSettingsOpener(std::function<void(const QString &)> open, std::function<void()> upgrade)
        : m_openAction(std::move(open))
        , m_upgradeAction(std::move(upgrade))
    {
    }

    // Replaces both closures together; passing an empty one switches its request off again.
    void setActions(std::function<void(const QString &)> open, std::function<void()> upgrade)
    {
        m_openAction = std::move(open);
        m_upgradeAction = std::move(upgrade);
    }

    void openProviderModelWithBanner(const QString &banner) override
    {
        if (m_openAction)
            m_openAction(banner);
    }
    void openUpgrade() override
    {
        if (m_upgradeAction)
            m_upgradeAction();
    }

private:
    std::function<void(const QString &)> m_openAction;
    std::function<void()> m_upgradeAction;
};

} // namespace solvane

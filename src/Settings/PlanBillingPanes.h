#pragma once

#include "Settings/SettingsPaneFactory.h"

#include <memory>

namespace solvane {

class ApplicationActivation;
class BillingPaneViewModel;
class NotificationCenter;

// Fills a settings window's Plan & billing slot and its upgrade modal, over
// one plan model per window: made with the first of them, owned by the root
// view and gone with it. Main thread.
class PlanBillingPanes
{
public:
    PlanBillingPanes(NotificationCenter &center, std::shared_ptr<ApplicationActivation> activation);

    // The window's model, made on first use.
    BillingPaneViewModel &model(SettingsRootView &root) const;
    QWidget *pane(SettingsRootView &root) const;
    QWidget *upgradeModal(SettingsRootView &root, std::function<void()> onClose) const;

    // Adds the pane and the modal to `factory`. Builders already in it are
    // asked first; a null answer from them falls through to these.
    void install(SettingsPaneFactory &factory) const;

private:
    NotificationCenter *m_center;
    std::shared_ptr<ApplicationActivation> m_activation;
};

} // namespace solvane

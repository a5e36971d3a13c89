/*
 * Builds the Plan & billing pane and the upgrade modal for a settings root view, both over one
 * BillingPaneViewModel that is found by object name among the root's direct children or made on
 * first request with the root as its parent. install copies this object into two builder lambdas
 * and chains them into the factory. Each lambda answers only its own pane or modal kind and
 * returns null for every other.
 */
#include "Settings/PlanBillingPanes.h"

#include "Settings/ApplicationActivation.h"
#include "Settings/BillingPaneViewModel.h"
#include "Settings/PlanBillingPane.h"
#include "Settings/SettingsNavigation.h"
#include "Settings/SettingsRootView.h"
#include "Settings/UpgradeModal.h"

namespace solvane {

namespace {
const QString modelName = QStringLiteral("billingPaneViewModel");
}

PlanBillingPanes::PlanBillingPanes(NotificationCenter &center, std::shared_ptr<ApplicationActivation> activation)
    : m_center(&center)
    , m_activation(std::move(activation))
{
}

BillingPaneViewModel &PlanBillingPanes::model(SettingsRootView &root) const
{
    // Only direct children are searched, so a model under another root is never picked up; the
    // object name set below is what lets the next call find this model.
    if (auto *existing = root.findChild<BillingPaneViewModel *>(modelName, Qt::FindDirectChildrenOnly))
        return *existing;
    const SettingsServices &services = root.services();
    BillingPaneViewModel::Dependencies deps;
    deps.billing = services.billing;
    deps.urlOpener = services.urlOpener;
    deps.clock = services.clock;
    deps.center = m_center;
    deps.activation = m_activation.get();
    deps.deepLink = services.deepLink;
    // Parented to the root, so Qt deletes the model together with the window.
    auto *model = new BillingPaneViewModel(std::move(deps), std::nullopt, BillingPaneViewModel::defaultPollInterval,
                                           BillingPaneViewModel::defaultMaxPollAttempts, &root);
    model->setObjectName(modelName);
    return *model;
}

QWidget *PlanBillingPanes::pane(SettingsRootView &root) const
{
    // The guarded pointer makes the upgrade callback do nothing once the window has been deleted,
    // instead of touching a dead root.
    QPointer<SettingsRootView> window = &root;
    return new PlanBillingPane(model(root), [window] {
        if (window)
            window->navigation().setShowUpgrade(true);
    });
}

QWidget *PlanBillingPanes::upgradeModal(SettingsRootView &root, std::function<void()> onClose) const
{
    return new UpgradeModal(model(root), root.services().urlOpener, std::move(onClose));
}

void PlanBillingPanes::install(SettingsPaneFactory &factory) const
{
    // A copy, so both lambdas carry their own center pointer and a share of the activation and do
    // not depend on this object outliving the factory.
    const PlanBillingPanes self = *this;
    SettingsPaneFactory plan;
    plan.pane = [self](SettingsPane pane, SettingsRootView &root) -> QWidget * {
        return pane == SettingsPane::planBilling ? self.pane(root) : nullptr;
    };
    plan.modal = [self](SettingsModalKind kind, SettingsRootView &root, std::function<void()> onClose) -> QWidget * {
        return kind == SettingsModalKind::upgrade ? self.upgradeModal(root, std::move(onClose)) : nullptr;
    };
    factory = SettingsPaneFactory::chain(std::move(factory), std::move(plan));
}

} // namespace solvane

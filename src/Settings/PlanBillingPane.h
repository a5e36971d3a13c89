#pragma once

#include "Foundation/CancellationToken.h"
#include "Settings/SettingsCard.h"

#include <QPointer>
#include <functional>

class QVBoxLayout;

namespace solvane {

class BillingPaneViewModel;

// The plan and billing pane: one card with the usage banner, the state of an
// upgrade under way and a line on what the plan gives, or a placeholder
// while loading and a way back after a failed first load. It keeps no state
// of its own: what it shows follows the shared model.
class PlanBillingPane : public SettingsCard
{
    Q_OBJECT
public:
    PlanBillingPane(BillingPaneViewModel &model, std::function<void()> onUpgrade, QWidget *parent = nullptr);
    ~PlanBillingPane() override;

    // The widget that shows the current state (for tests).
    QWidget *stateView() const { return m_state; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void sync(bool force = false);
    QWidget *loadingState();
    QWidget *failedState();
    QWidget *loadedState();
    QWidget *betaState();
    QWidget *upgradeStatusRow();
    QWidget *helperLine();

    QPointer<BillingPaneViewModel> m_model;
    std::function<void()> m_onUpgrade;
    QVBoxLayout *m_column;
    QPointer<QWidget> m_state;
    QString m_shown;
    std::unique_ptr<CancellationSource> m_appearing;
};

} // namespace solvane

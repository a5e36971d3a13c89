#pragma once

#include "Foundation/CancellationToken.h"
#include "Settings/ModalShell.h"

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class QVBoxLayout;

namespace solvane {

class BillingPaneViewModel;
class UrlOpener;

// What a plan card's button stands for, decided each time the modal is
// drawn.
enum class PlanButtonRole { currentPlan, upgrade, downgrade };

// The Basic and Pro plans side by side, the way to Pro checkout or to the
// billing portal, the wait for a checkout and the confirmation of an
// upgrade. No state of its own: it reads and drives the shared model.
class UpgradeModal : public ModalShell
{
    Q_OBJECT
public:
    static constexpr int cardWidth = 620;
    static constexpr int cardHeight = 500;
    static QUrl supportLink() { return QUrl(QStringLiteral("mailto:support@solvane.app")); }

    UpgradeModal(BillingPaneViewModel &model, std::shared_ptr<UrlOpener> opener, std::function<void()> onClose,
                 QWidget *parent = nullptr);
    ~UpgradeModal() override;

    // The widget that shows the current content (for tests).
    QWidget *contentView() const { return m_view; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void sync(bool force = false);
    QWidget *plansContent();
    QWidget *successContent();
    void act(PlanButtonRole role);

    QPointer<BillingPaneViewModel> m_model;
    std::shared_ptr<UrlOpener> m_opener;
    std::function<void()> m_onClose;
    QVBoxLayout *m_column;
    QPointer<QWidget> m_view;
    QString m_shown;
    std::unique_ptr<CancellationSource> m_pricing;
};

} // namespace solvane

// The plan and billing pane and the upgrade modal offscreen, over the real
// model with a scripted billing service: what each state shows, what each
// button does, and PNG renders of them in both appearances.
#include "Account/ScriptedAccountService.h"
#include "Billing/ScriptedBillingService.h"
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/PrimaryButton.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/TestClock.h"
#include "Fence.h"
#include "Platform/DesktopEffects/FakeMotionPreference.h"
#include "Settings/ApplicationActivation.h"
#include "Settings/BetaUsageBox.h"
#include "Settings/BillingButton.h"
#include "Settings/BillingPaneViewModel.h"
#include "Settings/PlanBillingPane.h"
#include "Settings/PlanBillingPanes.h"
#include "Settings/PlanCardView.h"
#include "Settings/RecordingUrlOpener.h"
#include "Settings/SettingsDeepLink.h"
#include "Settings/SettingsModal.h"
#include "Settings/SettingsNavigation.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsTextField.h"
#include "Settings/UpgradeModal.h"
#include "Settings/UsageBox.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "RenderCheck.h"

using namespace solvane;
using Flow = BillingPaneViewModel::UpgradeFlow;

namespace {

// Builds the folder for this pane's PNG renders under the gallery root fixed at build time. It
// creates the folder and any missing parents on every call, so the save in
// RendersInBothAppearances does not fail for a missing directory. The result of mkpath is not
// checked.
QString galleryDir()
{
    const QString path = QStringLiteral(SOLVANE_SETTINGS_GALLERY_DIR) + QStringLiteral("/plan");
    QDir().mkpath(path);
    return path;
}

// The texts and buttons a user sees in `root`.
QStringList texts(QWidget *root)
{
    // Labels come in findChildren order, so comparing whole lists pins the order as well as the
    // words. isVisibleTo(root) drops labels hidden inside the pane even while the pane itself is
    // shown. A rich-text label is read by its accessible name rather than its markup.
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            out << (label->textFormat() == Qt::RichText ? label->accessibleName() : label->text());
    return out;
}

QList<BillingButton *> buttons(QWidget *root)
{
    // Only BillingButton instances are collected. That is why the modal's Done button, a
    // PrimaryButton, is found with findChild instead of through these helpers.
    QList<BillingButton *> out;
    for (BillingButton *button : root->findChildren<BillingButton *>())
        if (button->isVisibleTo(root))
            out << button;
    return out;
}

BillingButton *button(QWidget *root, const QString &title, int nth = 0)
{
    // Because of the post-decrement, nth counts only buttons whose title matches. For example, nth
    // = 1 skips the first "Upgrade to Pro" and returns the second. When there is no such button
    // the result is nullptr, which callers either assert on or click straight away.
    for (BillingButton *b : buttons(root))
        if (b->title() == title && nth-- == 0)
            return b;
    return nullptr;
}

QStringList titles(QWidget *root)
{
    QStringList out;
    for (BillingButton *b : buttons(root))
        out << b->title();
    return out;
}

void click(QWidget *widget)
{
    // Clicks the centre of the widget with the left button and no modifiers. QTest delivers the
    // click synchronously, so the tests check counters such as upgrades right afterwards without
    // calling settle().
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Fields are initialised in declaration order. model is built last, from the services and fakes
// declared above it, so moving its declaration higher would build the model from members that do
// not exist yet.
class PlanBillingPaneTest : public ::testing::Test
{
protected:
    std::unique_ptr<BillingPaneViewModel> makeModel()
    {
        // The model gets raw pointers to center, activation and deepLink, which are fixture
        // members. Every model made here must therefore be gone before the fixture is destroyed.
        BillingPaneViewModel::Dependencies deps;
        deps.billing = billing;
        deps.urlOpener = opener;
        deps.clock = clock;
        deps.center = &center;
        deps.activation = &activation;
        deps.deepLink = &deepLink;
        return std::make_unique<BillingPaneViewModel>(deps);
    }

    std::unique_ptr<PlanBillingPane> makePane()
    {
        // The callback only counts upgrade requests, so the pane tests see that the pane asks for
        // the upgrade without a modal opening. show() is what triggers the first load, and
        // settle() lets it finish before the test reads the pane.
        auto pane = std::make_unique<PlanBillingPane>(*model, [this] { ++upgrades; });
        pane->resize(676, 300);
        pane->show();
        settle();
        return pane;
    }

    std::unique_ptr<UpgradeModal> makeModal()
    {
        // The modal reads the same model as any pane, so flow state such as a pending checkout
        // carries over between them. Its close callback is counted in closes.
        auto modal = std::make_unique<UpgradeModal>(*model, opener, [this] { ++closes; });
        modal->show();
        settle();
        return modal;
    }

    void settle()
    {
        // Deferred deletions are flushed after the fence. Without this, a widget removed with
        // deleteLater, such as an old waiting row or address field, would still be found by
        // findChild.
        test::fence();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<ScriptedBillingService> billing = std::make_shared<ScriptedBillingService>();
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    NotificationCenter center;
    ApplicationActivation activation;
    SettingsDeepLink deepLink;
    std::unique_ptr<BillingPaneViewModel> model = makeModel();
    // upgrades counts the pane's upgrade callbacks, and closes counts the modal's close callbacks.
    int upgrades = 0;
    int closes = 0;
};

} // namespace

TEST_F(PlanBillingPaneTest, LoadingThenFailureThenTryAgain)
{
    // Held snapshot requests stay open until finishSnapshot answers them, so the loading
    // placeholder can be inspected.
    billing->holdSnapshots = true;
    auto pane = makePane();
    // The placeholder is there before any answer.
    EXPECT_EQ(texts(pane.get()), (QStringList{"Plan and billing", "Your plan", "Loading usage…"}));
    EXPECT_TRUE(buttons(pane.get()).isEmpty());
    auto *box = pane->findChild<UsageBox *>();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isRedacted());

    // Answers the first held request with an offline error, which turns the placeholder into the
    // failure line and a single retry button.
    billing->finishSnapshot(0, BillingError::offline());
    settle();
    EXPECT_EQ(texts(pane.get()), (QStringList{"Plan and billing", "Couldn't load your plan."}));
    EXPECT_EQ(titles(pane.get()), QStringList{"Try again"});

    // holdSnapshots is still true, so the retried request is held as well and the placeholder
    // reappears until it is answered.
    click(button(pane.get(), "Try again"));
    settle();
    EXPECT_TRUE(texts(pane.get()).contains("Loading usage…"));
    // A free snapshot with 700 used of a 2000 limit is shown as 2000 − 700 = 1300 remaining.
    billing->finishSnapshot(0, ScriptedBillingService::freeSnapshot(700, 2000));
    settle();
    EXPECT_TRUE(texts(pane.get()).contains("1300 of 2000 words remaining this week."));
}

TEST_F(PlanBillingPaneTest, FreeProAndBetaPlans)
{
    // No hold is set, so the scripted snapshot arrives during makePane's settle and the free plan
    // shows at once.
    auto pane = makePane();
    EXPECT_EQ(texts(pane.get()),
              (QStringList{"Plan and billing", "Free plan", "1300 of 2000 words remaining this week.",
                           "Limit resets every Sunday, 12 a.m PT. Upgrade to Pro for unlimited words."}));
    ASSERT_EQ(titles(pane.get()), QStringList{"Upgrade to Pro"});
    click(button(pane.get(), "Upgrade to Pro"));
    // The pane only reports the click through its callback; the test checks it was counted once.
    EXPECT_EQ(upgrades, 1);
    // Appearing loaded the plan and the price, once.
    EXPECT_EQ(billing->snapshotCalls, 1);
    EXPECT_EQ(billing->pricingCalls, 1);

    // Shown again within 5 seconds: the held plan, no request.
    pane->hide();
    pane->show();
    settle();
    EXPECT_EQ(billing->snapshotCalls, 1);

    // reload() fetches again even though the held plan is fresh, which is how each later plan
    // change reaches the pane.
    billing->snapshotResult = ScriptedBillingService::proSnapshot();
    model->reload();
    settle();
    EXPECT_EQ(texts(pane.get()), (QStringList{"Plan and billing", "Pro plan", "Unlimited words this week.",
                                              "You're on the Pro plan — enjoy unlimited words."}));
    EXPECT_TRUE(buttons(pane.get()).isEmpty());

    // Beta: no status row and no helper line, even while a checkout is awaited.
    billing->snapshotResult = ScriptedBillingService::freeSnapshot(10, std::nullopt);
    model->reload();
    // The checkout-returned notification moves the flow to awaitingCheckout, as the ASSERT below
    // confirms. The beta text must still show no status row.
    center.post(QStringLiteral("io.solvane.app.checkoutReturned"));
    settle();
    ASSERT_EQ(model->upgradeFlow(), Flow::awaitingCheckout);
    EXPECT_EQ(texts(pane.get()),
              (QStringList{"Plan and billing", "You're in the Beta Program",
                           "Enjoy unlimited usage while Solvane is in beta.",
                           "After beta, you'll continue on the Free plan with 2,000 words each week."}));
    auto *beta = pane->findChild<BetaUsageBox *>();
    ASSERT_TRUE(beta);
    // The beta tag passes mouse events through to what lies beneath it.
    EXPECT_TRUE(beta->betaTag()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(PlanBillingPaneTest, UpgradeStatusRowFollowsTheFlow)
{
    auto pane = makePane();
    // Holding link requests keeps the checkout request open, so the disabled banner button can be
    // seen while it waits.
    billing->holdLinks = true;
    model->startCheckout();
    settle();
    // One checkout at a time: the banner's button waits with the request.
    ASSERT_TRUE(button(pane.get(), "Upgrade to Pro"));
    EXPECT_FALSE(button(pane.get(), "Upgrade to Pro")->isEnabled());
    // Answering the first held link request ends the wait. The button is enabled again and the
    // browser hint appears.
    billing->finishLink(0, QUrl("https://billing.example/checkout/1"));
    settle();
    EXPECT_TRUE(button(pane.get(), "Upgrade to Pro")->isEnabled());
    EXPECT_TRUE(texts(pane.get()).contains("Finish your upgrade in the browser — we'll confirm it here."));

    billing->snapshotResult = ScriptedBillingService::proSnapshot();
    // Once the script returns a Pro snapshot, four seconds on the test clock are enough for the
    // wait to pick it up and report completion. The upgrade button then goes away.
    clock->advance(std::chrono::seconds(4));
    settle();
    EXPECT_TRUE(texts(pane.get()).contains("Upgrade complete — you're on Pro."));
    EXPECT_TRUE(texts(pane.get()).contains("Pro plan"));
    EXPECT_FALSE(button(pane.get(), "Upgrade to Pro"));
    // After ten more seconds the completion message has gone, while the Pro plan remains.
    clock->advance(std::chrono::seconds(10));
    settle();
    EXPECT_FALSE(texts(pane.get()).contains("Upgrade complete — you're on Pro."));
}

TEST_F(PlanBillingPaneTest, ModalButtonsByPlan)
{
    // The plan is loaded before the modal is built. The assertion below then checks that, by the
    // time the modal shows, pricing has been fetched exactly once.
    model->reload();
    auto modal = makeModal();
    EXPECT_EQ(billing->pricingCalls, 1);
    EXPECT_TRUE(texts(modal.get()).contains("Get more out of Solvane"));
    EXPECT_TRUE(texts(modal.get()).contains("$15 per month"));
    // On the free plan the basic card shows "Current plan", disabled but filled, and the Pro card
    // is drawn inverted with an active upgrade button.
    EXPECT_EQ(titles(modal.get()), (QStringList{"Current plan", "Upgrade to Pro", "Contact us."}));
    auto *basic = modal->findChild<PlanCardView *>("basicCard");
    auto *pro = modal->findChild<PlanCardView *>("proCard");
    ASSERT_TRUE(basic && pro);
    EXPECT_FALSE(basic->isInverted());
    EXPECT_TRUE(pro->isInverted());
    EXPECT_FALSE(basic->button()->isEnabled());
    EXPECT_TRUE(basic->button()->isFilled());
    EXPECT_TRUE(pro->button()->isEnabled());
    EXPECT_TRUE(pro->button()->isFilled());
    // A click on the disabled current-plan button must reach neither checkout nor the billing
    // portal.
    click(basic->button());
    EXPECT_EQ(billing->checkoutCalls + billing->portalCalls, 0);

    click(button(modal.get(), "Contact us."));
    // The contact button goes through the recording opener, so the mail link is the first thing
    // opened.
    EXPECT_EQ(opener->opened.value(0), QUrl("mailto:support@solvane.app"));

    billing->snapshotResult = ScriptedBillingService::proSnapshot();
    model->reload();
    settle();
    // On Pro the buttons swap: the basic card offers the downgrade, and the Pro card's
    // current-plan button is disabled, unfilled and drawn in neutral0 text.
    EXPECT_EQ(titles(modal.get()), (QStringList{"Downgrade to Basic", "Current plan", "Contact us."}));
    // The Pro card is looked up again after the reload instead of reusing the earlier pointer.
    pro = modal->findChild<PlanCardView *>("proCard");
    ASSERT_TRUE(pro);
    EXPECT_FALSE(pro->button()->isEnabled());
    EXPECT_FALSE(pro->button()->isFilled());
    EXPECT_EQ(pro->button()->textColor(), DSColor::neutral0.resolve(pro->button()));
    click(pro->button());
    EXPECT_EQ(billing->checkoutCalls, 0);

    // The portal opens and no wait starts; a failure shows under the cards.
    click(button(modal.get(), "Downgrade to Basic"));
    settle();
    EXPECT_EQ(opener->opened.value(1), QUrl("https://billing.example/portal/1"));
    EXPECT_FALSE(modal->findChild<QWidget *>("waitingRow"));
    // A 409 from the portal is shown as the no-subscription message under the cards, still without
    // a wait.
    billing->portalResult = BillingError::http(409);
    click(button(modal.get(), "Downgrade to Basic"));
    settle();
    EXPECT_TRUE(texts(modal.get()).contains("You don't have a subscription to manage yet."));
    EXPECT_FALSE(modal->findChild<QWidget *>("waitingRow"));
}

TEST_F(PlanBillingPaneTest, ModalCheckoutWaitSuccessAndClose)
{
    model->reload();
    auto modal = makeModal();
    // An offline checkout leaves the flow idle and shows the offline notice in the modal.
    billing->checkoutResult = BillingError::offline();
    click(button(modal.get(), "Upgrade to Pro"));
    settle();
    EXPECT_TRUE(texts(modal.get()).contains("You appear to be offline."));

    // A return link starts the wait: the notice stays above the waiting row.
    center.post(QStringLiteral("io.solvane.app.checkoutReturned"));
    settle();
    auto *notice = modal->findChild<QWidget *>("checkoutNotice");
    auto *waiting = modal->findChild<QWidget *>("waitingRow");
    ASSERT_TRUE(notice && waiting);
    // The comparison is made in modal coordinates, so the notice must sit above the waiting row
    // however the two are nested.
    EXPECT_LT(notice->mapTo(modal.get(), QPoint()).y(), waiting->mapTo(modal.get(), QPoint()).y());
    EXPECT_TRUE(texts(modal.get()).contains("Waiting for your checkout to finish in the browser…"));

    // Closing clears the notice and leaves the poll running.
    modal.reset();
    EXPECT_EQ(model->checkoutNotice(), std::nullopt);
    EXPECT_EQ(model->upgradeFlow(), Flow::awaitingCheckout);
    billing->snapshotResult = ScriptedBillingService::proSnapshot();
    // A new modal opened during the wait picks up the success once the clock moves four seconds
    // and the Pro snapshot is fetched.
    modal = makeModal();
    clock->advance(std::chrono::seconds(4));
    settle();
    EXPECT_EQ(model->upgradeFlow(), Flow::succeeded);
    EXPECT_TRUE(texts(modal.get()).contains("You're on Pro!"));
    EXPECT_TRUE(texts(modal.get()).contains("Unlimited words are unlocked. Enjoy!"));
    auto *done = modal->findChild<PrimaryButton *>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title(), "Done");
    // Done acknowledges the upgrade, which puts the flow back to idle, and fires the close
    // callback once.
    click(done);
    EXPECT_EQ(model->upgradeFlow(), Flow::idle);
    EXPECT_EQ(closes, 1);
}

TEST_F(PlanBillingPaneTest, AWaitingCheckoutShowsItsAddressToOpenByHand)
{
    model->reload();
    auto modal = makeModal();
    // Checkout uses the scripted default link. The opener records it as the first URL opened, and
    // the flow waits for it.
    click(button(modal.get(), "Upgrade to Pro"));
    settle();
    ASSERT_EQ(model->upgradeFlow(), Flow::awaitingCheckout);
    EXPECT_EQ(opener->opened.value(0), QUrl("https://billing.example/checkout/1"));
    auto *field = modal->findChild<SettingsTextField *>("checkoutAddress");
    ASSERT_TRUE(field) << "the browser may never have come up";
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->lineEdit()->text(), "https://billing.example/checkout/1");
    EXPECT_TRUE(field->lineEdit()->isReadOnly());
    field->lineEdit()->selectAll();
    EXPECT_EQ(field->lineEdit()->selectedText(), "https://billing.example/checkout/1") << "it can be copied";
    auto *waiting = modal->findChild<QWidget *>("waitingRow");
    ASSERT_TRUE(waiting);
    // The field and the waiting row are mapped into the content widget's coordinates. Both must
    // lie wholly inside it, which catches layouts that push them off the card.
    const QRect card = modal->content()->rect();
    for (QWidget *shown : {static_cast<QWidget *>(field), waiting}) {
        const QRect area(shown->mapTo(modal->content(), QPoint()), shown->size());
        EXPECT_TRUE(card.contains(area)) << shown->objectName().toStdString() << " leaves the card";
    }

    // The address goes with the wait.
    billing->snapshotResult = ScriptedBillingService::proSnapshot();
    // Success clears the address in the model. After settle's deferred-delete flush, the field is
    // also gone from the modal.
    clock->advance(std::chrono::seconds(4));
    settle();
    EXPECT_EQ(model->upgradeFlow(), Flow::succeeded);
    EXPECT_EQ(model->checkoutAddress(), std::nullopt);
    EXPECT_FALSE(modal->findChild<SettingsTextField *>("checkoutAddress"));
}

TEST_F(PlanBillingPaneTest, InstalledIntoTheWindowWithOneModelPerWindow)
{
    auto account = std::make_shared<test::ScriptedAccountService>();
    // Gives the window a confirmed account session.
    account->session = test::ScriptedAccountService::confirmed();
    FakeMotionPreference motion{true};
    SettingsServices services;
    services.account = account;
    services.billing = billing;
    services.urlOpener = opener;
    services.clock = clock;
    services.motion = &motion;
    services.deepLink = &deepLink;
    // A builder already there is asked first and keeps its slots.
    SettingsPaneFactory factory;
    // This builder answers only for the account pane and returns nullptr for every other pane.
    // That leaves Plan & billing to the builder that install adds.
    factory.pane = [](SettingsPane pane, SettingsRootView &) -> QWidget * {
        return pane == SettingsPane::account ? new QLabel(QStringLiteral("mine")) : nullptr;
    };
    PlanBillingPanes(center, nullptr).install(factory);

    SettingsRootView root(services, factory, [] {});
    root.show();
    // Selecting Plan & billing in the settings modal asks the factory for the pane, which is then
    // found as the modal's pane view.
    root.navigation().setModalSelection(SettingsPane::planBilling);
    settle();
    auto *pane = qobject_cast<PlanBillingPane *>(root.settingsModal()->paneView());
    ASSERT_TRUE(pane);
    ASSERT_TRUE(button(pane, "Upgrade to Pro"));
    click(button(pane, "Upgrade to Pro"));
    settle();
    // Inside a window the pane's upgrade callback opens an UpgradeModal as the root's current
    // modal. Only one model exists under the root.
    auto *modal = qobject_cast<UpgradeModal *>(root.currentModal());
    ASSERT_TRUE(modal);
    EXPECT_EQ(root.findChildren<BillingPaneViewModel *>().size(), 1);

    // Both read the same model: a checkout from the modal shows in the pane.
    click(modal->findChild<PlanCardView *>("proCard")->button());
    settle();
    EXPECT_TRUE(texts(pane).contains("Finish your upgrade in the browser — we'll confirm it here."));
    // Switching to Account shows the earlier builder's label, which confirms it was asked first.
    root.navigation().setModalSelection(SettingsPane::account);
    EXPECT_EQ(qobject_cast<QLabel *>(root.settingsModal()->paneView())->text(), "mine");

    SettingsRootView other(services, factory, [] {});
    // model() on a second window returns a model parented under that window, separate from the
    // first window's.
    BillingPaneViewModel *made = &PlanBillingPanes(center, nullptr).model(other);
    EXPECT_EQ(made, other.findChild<BillingPaneViewModel *>());
    EXPECT_NE(other.findChild<BillingPaneViewModel *>(), root.findChild<BillingPaneViewModel *>());
}

TEST_F(PlanBillingPaneTest, RendersInBothAppearances)
{
    // Each appearance sets its palette for one loop pass only. A fresh model and pane are made in
    // each pass, so no state leaks from light into dark.
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QString suffix = appearance == Appearance::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        // Each save settles first and then grabs the widget. The render checks must find no
        // faults, and the image is written as name-suffix.png.
        auto save = [&](QWidget *widget, const QString &name) {
            settle();
            const QImage image = widget->grab().toImage();
            const QStringList faults = test::renderFaults(*widget, image);
            EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << "-" << suffix.toStdString() << ":\n"
                                          << faults.join('\n').toStdString();
            EXPECT_TRUE(image.save(galleryDir() + QStringLiteral("/%1-%2.png").arg(name, suffix)));
        };
        // Replacing model destroys the old model. That is why the old pane is reset at the end of
        // the previous pass and each modal lives only inside its braces.
        model = makeModel();
        billing->snapshotResult = ScriptedBillingService::freeSnapshot();
        // The free result is queued but held, so the first image shows the loading state and the
        // offline answer produces the failure image.
        billing->holdSnapshots = true;
        auto pane = makePane();
        save(pane.get(), "pane-loading");
        billing->finishSnapshot(0, BillingError::offline());
        save(pane.get(), "pane-failed");
        billing->holdSnapshots = false;
        model->reload();
        save(pane.get(), "pane-free");
        center.post(QStringLiteral("io.solvane.app.checkoutReturned"));
        save(pane.get(), "pane-awaiting");
        {
            auto modal = makeModal();
            save(modal.get(), "modal-awaiting");
        }
        billing->snapshotResult = ScriptedBillingService::proSnapshot();
        // As in the flow test, four seconds with a Pro snapshot complete the wait. The pane then
        // shows success until acknowledgeUpgrade returns it to the plain Pro state.
        clock->advance(std::chrono::seconds(4));
        save(pane.get(), "pane-succeeded");
        {
            auto modal = makeModal();
            save(modal.get(), "modal-succeeded");
        }
        model->acknowledgeUpgrade();
        save(pane.get(), "pane-pro");
        {
            auto modal = makeModal();
            save(modal.get(), "modal-pro");
        }
        // No limit means beta, here with nothing used.
        billing->snapshotResult = ScriptedBillingService::freeSnapshot(0, std::nullopt);
        model->reload();
        save(pane.get(), "pane-beta");
        billing->snapshotResult = ScriptedBillingService::freeSnapshot();
        model->reload();
        // A checkout that is not available yet shows a notice in the free modal instead of
        // starting a wait.
        billing->checkoutResult = BillingError::notAvailableYet();
        {
            auto modal = makeModal();
            click(button(modal.get(), "Upgrade to Pro"));
            save(modal.get(), "modal-free-notice");
        }
        // Waiting for the checkout it opened: the waiting line and the
        // address to open by hand come under the cards, which stay whole.
        billing->checkoutResult = QUrl(QStringLiteral("https://billing.example/checkout/1"));
        {
            auto modal = makeModal();
            click(button(modal.get(), "Upgrade to Pro"));
            ASSERT_TRUE(modal->findChild<QWidget *>("checkoutAddress"));
            save(modal.get(), "modal-awaiting-address");
            for (const char *card : {"basicCard", "proCard"}) {
                auto *view = modal->findChild<PlanCardView *>(card);
                ASSERT_TRUE(view);
                // Each card's laid-out height must be at least its size hint, so the rows added
                // below do not squeeze the cards.
                EXPECT_GE(view->QWidget::height(), view->sizeHint().height()) << card << " is cut short";
            }
        }
        // The pane holds a reference to the model and is destroyed before the next pass replaces
        // the model.
        pane.reset();
    }
}

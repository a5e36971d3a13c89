/*
 * Shows the upgrade modal over a billing view model. It holds either two plan cards with a notice
 * and a waiting row, or a success message once the upgrade flow has succeeded. On each model
 * change, sync turns what the view shows into a key string and rebuilds the content only when that
 * key differs. The old widget is then replaced and the card is fitted again. Showing the modal
 * starts a cancellable pricing load, and hiding it cancels that load and clears the checkout
 * notice. Plan buttons hand off to the model's checkout or portal tasks.
 */
#include "Settings/UpgradeModal.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/PrimaryButton.h"
#include "DesignSystem/ShapeButton.h"
#include "Settings/BillingButton.h"
#include "Settings/BillingPaneViewModel.h"
#include "Settings/BillingSpinner.h"
#include "Settings/CheckCircle.h"
#include "Settings/PlanCardView.h"
#include "Settings/SettingsText.h"
#include "Settings/SettingsTextField.h"
#include "Settings/UrlOpener.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace solvane {

namespace {

// A centred, wrapping label for titles and status sentences, so long text breaks inside the card.
SettingsText *centredText(const QString &text, const QFont &font, DynamicColor color)
{
    auto *label = new SettingsText(text, font, color);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

QFont titleFont()
{
    QFont font = DSFont::title(24);
    // A negative absolute spacing draws the title 0.24 px tighter per character.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.24);
    return font;
}

} // namespace

UpgradeModal::UpgradeModal(BillingPaneViewModel &model, std::shared_ptr<UrlOpener> opener,
                           std::function<void()> onClose, QWidget *parent)
    : ModalShell(cardWidth, cardHeight, onClose, new QWidget, parent)
    , m_model(&model)
    , m_opener(std::move(opener))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("upgradeModal"));
    // Gives the shell's close button a name a screen reader can announce.
    closeButton()->setAccessibleName(QStringLiteral("Close upgrade"));
    // The shell gets an empty content widget. This column on it is where each sync places the
    // current view.
    m_column = new QVBoxLayout(content());
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Model changes call sync without force, so a change that leaves the key unchanged does not
    // rebuild.
    connect(&model, &BillingPaneViewModel::changed, this, [this] { sync(); });
    // The first content is built before the modal is ever shown.
    sync(true);
}

UpgradeModal::~UpgradeModal()
{
    if (m_pricing)
        m_pricing->cancel();
    // A failure sentence never greets the next opening.
    if (m_model)
        m_model->clearCheckoutNotice();
}

void UpgradeModal::showEvent(QShowEvent *event)
{
    ModalShell::showEvent(event);
    if (m_pricing)
        m_pricing->cancel();
    // Each showing gets a fresh cancellation source; the one from the previous showing is
    // cancelled first.
    m_pricing = std::make_unique<CancellationSource>();
    // The coroutine takes the model as a QPointer and the token by value, so it keeps no reference
    // to the modal. It returns early if the model is gone or the token is cancelled.
    auto load = [](QPointer<BillingPaneViewModel> model, CancellationToken token) -> QCoro::Task<void> {
        if (!model || token.isCancelled())
            co_return;
        co_await model->loadPricingIfNeeded();
    };
    load(m_model, m_pricing->token());
}

void UpgradeModal::hideEvent(QHideEvent *event)
{
    ModalShell::hideEvent(event);
    if (m_pricing)
        m_pricing->cancel();
    // The notice is cleared on hide as well as in the destructor, so it is gone even when a closed
    // modal is kept and shown again.
    if (m_model)
        m_model->clearCheckoutNotice();
}

void UpgradeModal::changeEvent(QEvent *event)
{
    ModalShell::changeEvent(event);
    // A palette change only triggers a repaint; the content is not rebuilt.
    if (event->type() == QEvent::PaletteChange)
        update();
}

void UpgradeModal::sync(bool force)
{
    if (!m_model)
        return;
    const BillingPaneViewModel &model = *m_model;
    // Once the flow has succeeded the key stays "success", so later model changes leave the
    // success view alone.
    const bool success = model.upgradeFlow() == BillingPaneViewModel::UpgradeFlow::succeeded;
    // The key joins every value the plans view reads, with "-" for a missing notice or address.
    // The two-string arg fills %5 and %6 in one call. A change in any of these values, such as
    // isBusy flipping, rebuilds the content.
    const QString shown = success ? QStringLiteral("success")
                                  : QStringLiteral("plans|%1|%2|%3|%4|%5|%6|%7")
                                        .arg(model.isPro())
                                        .arg(int(model.upgradeFlow()))
                                        .arg(model.checkoutNotice().value_or(QStringLiteral("-")))
                                        .arg(model.proNameText(), model.proPriceText())
                                        .arg(model.isBusy())
                                        .arg(model.checkoutAddress() ? model.checkoutAddress()->toString()
                                                                     : QStringLiteral("-"));
    // Returns when nothing shown would change and a view already exists; force skips this check.
    if (!force && shown == m_shown && m_view)
        return;
    m_shown = shown;
    // The keyboard goes on in the content built anew, on its first control.
    const bool hadFocus = m_view && m_view->isAncestorOf(QApplication::focusWidget());
    if (m_view) {
        // The clicked button may belong to the old content.
        m_view->hide();
        m_view->deleteLater();
    }
    m_view = success ? successContent() : plansContent();
    m_column->addWidget(m_view);
    // The waiting line and the address field come and go: the card grows
    // to hold them instead of squeezing the plan cards. Shown now (not on
    // the layout's next turn), so the layout counts it.
    m_view->show();
    fitCardToContent(cardHeight);
    // Focus is moved only when it was already inside the content, so a rebuild never pulls focus
    // from the close button.
    if (hadFocus)
        focusFirstIn(m_view);
}

void UpgradeModal::act(PlanButtonRole role)
{
    // With the model gone every button does nothing; the currentPlan role matches neither branch
    // below either.
    if (!m_model)
        return;
    // The tasks belong to the model and run on after the modal closes.
    if (role == PlanButtonRole::upgrade)
        m_model->startCheckout();
    else if (role == PlanButtonRole::downgrade)
        m_model->openPortal();
}

QWidget *UpgradeModal::plansContent()
{
    // No null check here: the only caller, sync, has just checked m_model.
    const BillingPaneViewModel &model = *m_model;
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addStretch(1);
    column->addWidget(centredText(QStringLiteral("Get more out of Solvane"), titleFont(), DSColor::neutral950));

    // One checkout or portal request at a time: the enabled button waits
    // while one runs.
    const bool pro = model.isPro();
    const bool idle = !model.isBusy();
    // The plan the user is on gets the currentPlan role, and the other card carries the action
    // that moves to it.
    const PlanButtonRole basicRole = pro ? PlanButtonRole::downgrade : PlanButtonRole::currentPlan;
    const PlanButtonRole proRole = pro ? PlanButtonRole::currentPlan : PlanButtonRole::upgrade;
    PlanCardButton basicButton{pro ? QStringLiteral("Downgrade to Basic") : QStringLiteral("Current plan"),
                               PlanCardButton::Style::filled, pro && idle, [this, basicRole] { act(basicRole); }};
    PlanCardButton proButton{pro ? QStringLiteral("Current plan") : QStringLiteral("Upgrade to Pro"),
                             pro ? PlanCardButton::Style::transparent : PlanCardButton::Style::filled, !pro && idle,
                             [this, proRole] { act(proRole); }};
    auto *cards = new QWidget;
    // The fixed 500 px is shared by two cards with equal stretch: 246 px each after the 8 px
    // spacing.
    cards->setFixedWidth(500);
    auto *row = new QHBoxLayout(cards);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *basic = new PlanCardView(QStringLiteral("Basic"), QStringLiteral("Free"),
                                   {QStringLiteral("2000 words per week"), QStringLiteral("Basic language models"),
                                    QStringLiteral("100+ languages"), QStringLiteral("Zero data retention")},
                                   false, basicButton);
    basic->setObjectName(QStringLiteral("basicCard"));
    auto *proCard = new PlanCardView(model.proNameText(), model.proPriceText(),
                                     {QStringLiteral("Everything in basic"), QStringLiteral("Unlimited words per week"),
                                      QStringLiteral("Best language models"),
                                      QStringLiteral("Early access to new features")},
                                     true, proButton);
    proCard->setObjectName(QStringLiteral("proCard"));
    row->addWidget(basic, 1, Qt::AlignTop);
    row->addWidget(proCard, 1, Qt::AlignTop);
    column->addWidget(cards, 0, Qt::AlignHCenter);

    // The notice and the waiting row share one slot so both fit the card.
    const bool awaiting = model.upgradeFlow() == BillingPaneViewModel::UpgradeFlow::awaitingCheckout;
    // The status block is added only when there is a notice or a checkout is awaited, so an idle
    // modal has no empty gap.
    if (model.checkoutNotice() || awaiting) {
        auto *status = new QWidget;
        auto *lines = new QVBoxLayout(status);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(8);
        if (model.checkoutNotice()) {
            auto *notice = centredText(*model.checkoutNotice(), DSFont::sf(12), DSColor::neutral600);
            notice->setObjectName(QStringLiteral("checkoutNotice"));
            lines->addWidget(notice);
        }
        if (awaiting) {
            auto *waiting = new QWidget;
            waiting->setObjectName(QStringLiteral("waitingRow"));
            auto *line = new QHBoxLayout(waiting);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            line->addStretch(1);
            // A 14 px spinner beside the sentence; the stretches on either side keep the pair
            // centred.
            line->addWidget(new BillingSpinner(14), 0, Qt::AlignVCenter);
            line->addWidget(new SettingsText(QStringLiteral("Waiting for your checkout to finish in the browser…"),
                                             DSFont::sf(12), DSColor::neutral600),
                            0, Qt::AlignVCenter);
            line->addStretch(1);
            lines->addWidget(waiting);
            // When no browser came up (none installed, or one that will not
            // start for this user), the page can still be opened by hand.
            if (const auto &address = model.checkoutAddress()) {
                auto *byHand = centredText(QStringLiteral("No browser opened? Open this address in one:"),
                                           DSFont::sf(12), DSColor::neutral600);
                byHand->setObjectName(QStringLiteral("checkoutAddressHint"));
                lines->addWidget(byHand);
                auto *field = new SettingsTextField(SettingsBinding<QString>::stored(address->toString()), QString());
                field->setObjectName(QStringLiteral("checkoutAddress"));
                // Read-only keeps the address selectable for copying but stops edits.
                field->lineEdit()->setReadOnly(true);
                // With the cursor at 0 the field shows the start of a long address rather than its
                // end.
                field->lineEdit()->setCursorPosition(0);
                // The same 500 px as the plan cards, so the field lines up with them.
                field->setFixedWidth(500);
                lines->addWidget(field, 0, Qt::AlignHCenter);
            }
        }
        column->addWidget(status);
    }

    auto *footer = new QWidget;
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(0);
    footerRow->addStretch(1);
    footerRow->addWidget(new SettingsText(QStringLiteral("Questions about billing? "), DSFont::sf(12),
                                          DSColor::neutral950),
                         0, Qt::AlignVCenter);
    // Copied into a local so the link lambda keeps the opener alive without capturing the modal.
    const auto opener = m_opener;
    footerRow->addWidget(new BillingButton(QStringLiteral("Contact us."),
                                           {DSFont::sf(12, QFont::DemiBold), DSColor::neutral950, std::nullopt, 18, 0,
                                            false},
                                           [opener] {
                                               const QUrl link = supportLink();
                                               // Nothing opens when there is no opener or the
                                               // support link is invalid.
                                               if (opener && link.isValid())
                                                   opener->open(link);
                                           }),
                         0, Qt::AlignVCenter);
    footerRow->addStretch(1);
    column->addWidget(footer);
    column->addStretch(1);
    return body;
}

QWidget *UpgradeModal::successContent()
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(24);
    column->addStretch(1);
    // A 44 px check mark centred above the success texts.
    column->addWidget(new CheckCircle(44, DSColor::neutral950), 0, Qt::AlignHCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(centredText(QStringLiteral("You're on Pro!"), titleFont(), DSColor::neutral950));
    texts->addWidget(
        centredText(QStringLiteral("Unlimited words are unlocked. Enjoy!"), DSFont::sf(13), DSColor::neutral600));
    column->addLayout(texts);
    // The button lambda captures a QPointer and a copy of the callback, so it never reaches into
    // the modal itself.
    QPointer<BillingPaneViewModel> model = m_model;
    auto onClose = m_onClose;
    column->addWidget(new PrimaryButton(QStringLiteral("Done"), true, false,
                                        [model, onClose] {
                                            // The model hears of the acknowledgement before the
                                            // close callback runs; a vanished model is skipped.
                                            if (model)
                                                model->acknowledgeUpgrade();
                                            if (onClose)
                                                onClose();
                                        }),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    return body;
}

} // namespace solvane

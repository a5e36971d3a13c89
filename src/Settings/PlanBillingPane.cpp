/*
 * Shows the plan card in one of four states (loading, failed, beta or loaded) built from
 * BillingPaneViewModel. `sync` turns the model into a short signature and replaces the state
 * widget only when that signature changes or a rebuild is forced. It runs on every `changed`
 * signal and on palette changes. While shown, the pane runs an async refresh that is cancelled on
 * hide or destruction.
 */
#include "Settings/PlanBillingPane.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "Settings/BetaUsageBox.h"
#include "Settings/BillingButton.h"
#include "Settings/BillingPaneViewModel.h"
#include "Settings/BillingSpinner.h"
#include "Settings/CheckCircle.h"
#include "Settings/PlanCardVariant.h"
#include "Settings/SettingsText.h"
#include "Settings/UsageBox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace solvane {

namespace {

// Two widgets side by side, centred by a stretch on each side.
QWidget *centred(QWidget *a, QWidget *b, int spacing)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    layout->addWidget(a, 0, Qt::AlignVCenter);
    layout->addWidget(b, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

// Word-wrapped, centred text that takes the full row width.
SettingsText *paragraph(const QString &text, const QFont &font, DynamicColor color)
{
    auto *label = new SettingsText(text, font, color);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// The text is HTML-escaped so its characters show literally; the colour goes in as #rrggbb.
QString html(const QString &text, const QColor &color, int weight)
{
    return QStringLiteral("<span style=\"color:%1; font-weight:%2\">%3</span>")
        .arg(color.name(QColor::HexRgb))
        .arg(weight)
        .arg(text.toHtmlEscaped());
}

} // namespace

// The card gets an empty widget as content, and the state column is built inside it. The first
// sync is forced so a state exists before any signal arrives.
PlanBillingPane::PlanBillingPane(BillingPaneViewModel &model, std::function<void()> onUpgrade, QWidget *parent)
    : SettingsCard(QStringLiteral("Plan and billing"), new QWidget, parent)
    , m_model(&model)
    , m_onUpgrade(std::move(onUpgrade))
{
    setObjectName(QStringLiteral("pane-planBilling"));
    m_column = new QVBoxLayout(content());
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    connect(&model, &BillingPaneViewModel::changed, this, [this] { sync(); });
    sync(true);
}

PlanBillingPane::~PlanBillingPane()
{
    if (m_appearing)
        m_appearing->cancel();
}

void PlanBillingPane::showEvent(QShowEvent *event)
{
    SettingsCard::showEvent(event);
    if (m_appearing)
        m_appearing->cancel();
    // A new source for each showing; the earlier one is cancelled so its task stops at its next
    // check.
    m_appearing = std::make_unique<CancellationSource>();
    // Bound to the pane's time on screen: leaving stops the second step.
    auto appear = [](QPointer<BillingPaneViewModel> model, CancellationToken token) -> QCoro::Task<void> {
        if (!model || token.isCancelled())
            co_return;
        co_await model->refreshOnAppear();
        if (!model || token.isCancelled())
            co_return;
        co_await model->loadPricingIfNeeded();
    };
    // Started and not awaited; the pane keeps only the cancellation source.
    appear(m_model, m_appearing->token());
}

void PlanBillingPane::hideEvent(QHideEvent *event)
{
    SettingsCard::hideEvent(event);
    if (m_appearing)
        m_appearing->cancel();
}

void PlanBillingPane::changeEvent(QEvent *event)
{
    SettingsCard::changeEvent(event);
    // The helper line's colours are written into its text.
    if (event->type() == QEvent::PaletteChange)
        sync(true);
}

void PlanBillingPane::sync(bool force)
{
    if (!m_model)
        return;
    const BillingPaneViewModel &model = *m_model;
    using Phase = BillingPaneViewModel::Phase;
    QString shown;
    switch (model.phase()) {
    case Phase::loading:
        shown = QStringLiteral("loading");
        break;
    case Phase::failed:
        shown = QStringLiteral("failed");
        break;
    case Phase::loaded:
        // The loaded signature holds every value the loaded state shows, so a change in any of
        // them rebuilds it. For example, a free plan that turns busy changes the last field. Beta
        // ignores them all.
        shown = planCardVariant(model.snapshot()) == PlanCardVariant::beta
                    ? QStringLiteral("beta")
                    : QStringLiteral("loaded|%1|%2|%3|%4")
                          .arg(model.isPro())
                          .arg(model.usageLine())
                          .arg(int(model.upgradeFlow()))
                          .arg(model.isBusy());
        break;
    }
    // Unchanged and already built: the widgets are kept.
    if (!force && shown == m_shown && m_state)
        return;
    m_shown = shown;
    if (m_state) {
        // A button of the old state may be the one whose click got us here.
        m_state->hide();
        m_state->deleteLater();
    }
    switch (model.phase()) {
    case Phase::loading:
        m_state = loadingState();
        break;
    case Phase::failed:
        m_state = failedState();
        break;
    case Phase::loaded:
        m_state = shown == QLatin1String("beta") ? betaState() : loadedState();
        break;
    }
    // The new state is appended; the old one leaves on its deferred deletion.
    m_column->addWidget(m_state);
}

QWidget *PlanBillingPane::loadingState()
{
    // A placeholder box whose button does nothing.
    return new UsageBox(QStringLiteral("Your plan"), QStringLiteral("Loading usage…"), false, [] {}, true);
}

QWidget *PlanBillingPane::failedState()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new SettingsText(QStringLiteral("Couldn't load your plan."), DSFont::sf(13),
                                       DSColor::neutral600));
    layout->addStretch(1);
    // Captured as QPointer so a click after the model is gone does nothing.
    QPointer<BillingPaneViewModel> model = m_model;
    layout->addWidget(new BillingButton(QStringLiteral("Try again"),
                                        {DSFont::sf(13, QFont::Medium), DSColor::neutral950, std::nullopt, 24, 0, false},
                                        [model] {
                                            if (model)
                                                model->reload();
                                        }));
    return row;
}

QWidget *PlanBillingPane::loadedState()
{
    const BillingPaneViewModel &model = *m_model;
    auto *stack = new QWidget;
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *box = new UsageBox(model.isPro() ? QStringLiteral("Pro plan") : QStringLiteral("Free plan"),
                             model.usageLine(), !model.isPro(), m_onUpgrade);
    // One checkout at a time.
    if (box->upgradeButton())
        box->upgradeButton()->setEnabled(!model.isBusy());
    column->addWidget(box);
    if (QWidget *status = upgradeStatusRow())
        column->addWidget(status);
    column->addWidget(helperLine());
    return stack;
}

QWidget *PlanBillingPane::betaState()
{
    auto *stack = new QWidget;
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new BetaUsageBox);
    column->addWidget(paragraph(QStringLiteral("After beta, you'll continue on the Free plan with 2,000 words each week."),
                                DSFont::sf(12), DSColor::neutral700));
    return stack;
}

// No row while idle; otherwise a spinner or a check beside its message.
QWidget *PlanBillingPane::upgradeStatusRow()
{
    using Flow = BillingPaneViewModel::UpgradeFlow;
    switch (m_model->upgradeFlow()) {
    case Flow::idle:
        return nullptr;
    case Flow::awaitingCheckout:
        return centred(new BillingSpinner(14),
                       new SettingsText(QStringLiteral("Finish your upgrade in the browser — we'll confirm it here."),
                                        DSFont::sf(12), DSColor::neutral600),
                       8);
    case Flow::succeeded:
        return centred(new CheckCircle(14, DSColor::neutral950),
                       new SettingsText(QStringLiteral("Upgrade complete — you're on Pro."),
                                        DSFont::sf(12, QFont::Medium), DSColor::neutral950),
                       8);
    }
    return nullptr;
}

QWidget *PlanBillingPane::helperLine()
{
    if (m_model->isPro())
        return paragraph(QStringLiteral("You're on the Pro plan — enjoy unlimited words."), DSFont::sf(12),
                         DSColor::neutral700);
    // Our own words in two colours: the only rich text of the pane. The
    // emphasis is text, not a link.
    auto *line = paragraph(QString(), DSFont::sf(12), DSColor::neutral700);
    line->setTextFormat(Qt::RichText);
    line->setTextInteractionFlags(Qt::NoTextInteraction);
    line->setObjectName(QStringLiteral("helperLine"));
    // The colours are resolved now and baked into the HTML, which is why a palette change forces a
    // rebuild.
    const QColor soft = DSColor::neutral700.resolve(this);
    const QColor strong = DSColor::neutral950.resolve(this);
    line->setText(html(QStringLiteral("Limit resets every Sunday, 12 a.m PT. "), soft, 400)
                  + html(QStringLiteral("Upgrade to Pro"), strong, 500)
                  + html(QStringLiteral(" for unlimited words."), soft, 400));
    // Screen readers get the plain sentence without the markup.
    line->setAccessibleName(QStringLiteral("Limit resets every Sunday, 12 a.m PT. Upgrade to Pro for unlimited words."));
    return line;
}

} // namespace solvane

/*
 * Builds the widget for each onboarding step and the root view that swaps them as the flow moves.
 * OnboardingRootView listens for the view model's changed signal and replaces the step widget only
 * when the current step differs from the one shown, deleting the old one later. Each step view
 * writes the user's input straight into the view model through setters or advance/back, and its
 * refresh() redraws from the model on every change, so the model decides what is shown. The
 * permissions and microphone steps poll only while visible and stop on hide and on destruction.
 * Requests and finishing run as detached coroutines whose outcome comes back through the model.
 */
#include "Onboarding/OnboardingSteps.h"

#include "DesignSystem/BackButton.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "DesignSystem/HowToUseVideo.h"
#include "DesignSystem/PillTextField.h"
#include "DesignSystem/PrimaryButton.h"
#include "DesignSystem/ShapeButton.h"
#include "DesignSystem/TertiaryButton.h"
#include "DesignSystem/WindowShell.h"
#include "Onboarding/AudioInputPickerModel.h"
#include "Onboarding/AudioWavePill.h"
#include "Onboarding/AuthControls.h"
#include "Onboarding/MicLevelMeter.h"
#include "Onboarding/OnboardingControls.h"
#include "Onboarding/OnboardingViewModel.h"
#include "PermissionsKit/PermissionStatusStore.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace solvane {

namespace {

// Title size passed to each OnboardingScreen built here.
constexpr qreal stepTitleSize = 24;

// Requests run detached; their outcome comes back through the model.
template<typename Fn>
void startTask(Fn &&fn)
{
    // The returned task is dropped; the step learns of the result only through the model's changed
    // signal.
    auto task = fn();
    Q_UNUSED(task);
}

QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, DynamicColor color)
{
    auto *label = new QLabel(text);
    // Plain text, so user-supplied or fixed copy is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(DSFont::sf(size, weight));
    tint(label, color);
    return label;
}

QWidget *column(int spacing, int width, std::initializer_list<QWidget *> widgets)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    // A width of zero or less leaves the column free to size itself.
    if (width > 0)
        holder->setFixedWidth(width);
    return holder;
}

// Gives the step widget a zero-margin layout holding `content`, so the screen fills the whole
// step.
void fill(QWidget *self, QWidget *content)
{
    auto *layout = new QVBoxLayout(self);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

// A hairline between the style rows.
QWidget *rowDivider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    // The Window role is tinted because an auto-filled background paints with that role.
    tint(line, DSColor::neutral200, QPalette::Window);
    return line;
}

// A rounded card: neutral50 fill, neutral200 outline.
class Card final : public QWidget
{
public:
    Card(qreal radius, std::optional<DynamicColor> fill, DynamicColor stroke)
        : m_radius(radius), m_fill(fill), m_stroke(stroke)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const DSShape shape = DSShape::roundedRect(m_radius);
        // The fill is optional and drawn first, so the outline always sits on top.
        if (m_fill) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_fill->resolve(this));
            painter.drawPath(shape.path(rect()));
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(m_stroke.resolve(this), 1));
        // The rect is inset by half a pixel so the 1-pixel line lies on pixel centres and is not
        // cut off at the widget's edge.
        painter.drawPath(shape.path(DSShape::strokeRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 1)));
    }

private:
    qreal m_radius;
    std::optional<DynamicColor> m_fill;
    DynamicColor m_stroke;
};

PrimaryButton *forwardButton(const QString &title, std::function<void()> action)
{
    auto *button = new PrimaryButton(title, true, false, std::move(action));
    // The accessible name repeats the visible title.
    button->setAccessibleName(title);
    return button;
}

} // namespace

const QStringList &onboardingLanguages()
{
    // One list for both language fields, built once on first use; the returned reference stays
    // valid for the process.
    static const QStringList languages{QStringLiteral("English (US)"), QStringLiteral("English (UK)"),
                                       QStringLiteral("Spanish"),      QStringLiteral("French"),
                                       QStringLiteral("German"),       QStringLiteral("Portuguese (BR)"),
                                       QStringLiteral("Japanese"),     QStringLiteral("Chinese (Simplified)")};
    return languages;
}

// Root -------------------------------------------------------------------------

OnboardingRootView::OnboardingRootView(OnboardingViewModel *vm, WindowEffects effects,
                                       OnboardingWindowController::PickerFactory makePicker,
                                       std::function<void()> onFinish, std::function<void()> onQuit, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_effects(effects)
    , m_makePicker(std::move(makePicker))
    , m_onFinish(std::move(onFinish))
    , m_onQuit(std::move(onQuit))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(vm, &OnboardingViewModel::changed, this, &OnboardingRootView::sync);
    sync();
}

void OnboardingRootView::sync()
{
    const OnboardingStep step = m_vm->currentStep();
    // Repeated changed signals on the same step (every keystroke in a field) keep the existing
    // view and its state.
    if (m_current && step == m_shown)
        return;
    const QWidget *focused = QApplication::focusWidget();
    // Read before the old view is hidden, because hiding moves the focus away from it.
    const bool keyboardWasHere = m_current && focused && m_current->isAncestorOf(focused);
    if (QWidget *old = m_current) {
        m_current = nullptr;
        old->hide();
        layout()->removeWidget(old);
        // Deleted later: the old step's button may be what moved the flow on.
        old->deleteLater();
    }
    QWidget *view = nullptr;
    switch (step) {
    case OnboardingStep::profile:
        view = new ProfileStepView(m_vm);
        break;
    case OnboardingStep::writingPrefs:
        view = new WritingPrefsStepView(m_vm);
        break;
    case OnboardingStep::permissions:
        view = new PermissionsStepView(m_vm);
        break;
    case OnboardingStep::micTest:
        // A picker is made per visit; without a factory the microphone step has no picker and lets
        // the user continue at once.
        view = new MicTestStepView(m_vm, m_makePicker ? m_makePicker() : nullptr);
        break;
    case OnboardingStep::explore:
        view = new ExploreStepView(m_vm, m_effects);
        break;
    case OnboardingStep::done:
        view = new DoneStepView(m_vm, m_onFinish);
        break;
    }
    m_shown = step;
    m_current = view;
    layout()->addWidget(view);
    takeKeyboardFocusIn(view);
    // Focus is moved into the new step only when it was inside the old one, which is about to be
    // deleted.
    if (keyboardWasHere)
        focusFirstIn(view);
}

// Profile ----------------------------------------------------------------------

ProfileStepView::ProfileStepView(OnboardingViewModel *vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    // An empty back callback: this is the first step.
    auto *screen = new OnboardingScreen(QStringLiteral("Welcome onboard!"), QStringLiteral("A few details to get started."),
                                        stepTitleSize, {});
    m_name = new PillTextField(QStringLiteral("Name"), QString(), vm->name(), std::nullopt, true);
    m_role = new PillTextField(QStringLiteral("Role"), QString(), vm->role(), std::nullopt, false);
    m_company = new PillTextField(QStringLiteral("Company"), QString(), vm->company(), std::nullopt, false);
    m_native = new SelectField(QStringLiteral("Native language"), QStringLiteral("Select a language"), onboardingLanguages());
    m_communication =
        new SelectField(QStringLiteral("Communication language"), QStringLiteral("Select a language"), onboardingLanguages());
    screen->addContent(column(24, 350, {m_name, m_role, m_company, m_native, m_communication}));
    // Enabled or disabled by refresh from canAdvanceProfile.
    m_next = forwardButton(QStringLiteral("Next"), [vm] { vm->advance(); });
    screen->addAction(m_next);
    fill(this, screen);

    // Each edit goes straight into the model, whose changed signal calls refresh, which re-enables
    // Next as fields fill.
    connect(m_name, &PillFieldBase::textChanged, vm, &OnboardingViewModel::setName);
    connect(m_role, &PillFieldBase::textChanged, vm, &OnboardingViewModel::setRole);
    connect(m_company, &PillFieldBase::textChanged, vm, &OnboardingViewModel::setCompany);
    connect(m_native, &SelectField::chosen, vm, &OnboardingViewModel::setNativeLanguage);
    connect(m_communication, &SelectField::chosen, vm, &OnboardingViewModel::setCommunicationLanguage);
    connect(vm, &OnboardingViewModel::changed, this, &ProfileStepView::refresh);
    refresh();
}

void ProfileStepView::refresh()
{
    auto sync = [](PillFieldBase *field, const QString &value) {
        // Written only when different, so the refresh caused by the user's own typing leaves the
        // field as it is.
        if (field->text() != value)
            field->setText(value);
    };
    sync(m_name, m_vm->name());
    sync(m_role, m_vm->role());
    sync(m_company, m_vm->company());
    // An empty language shows the placeholder.
    auto optional = [](const QString &text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
    m_native->setSelection(optional(m_vm->nativeLanguage()));
    m_communication->setSelection(optional(m_vm->communicationLanguage()));
    m_next->setEnabled(m_vm->canAdvanceProfile());
}

// Writing style ------------------------------------------------------------------

WritingPrefsStepView::WritingPrefsStepView(OnboardingViewModel *vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    auto *screen = new OnboardingScreen(
        QStringLiteral("Your communication style"),
        QStringLiteral("These preferences help Solvane write more naturally for you and can be updated anytime."),
        stepTitleSize, [vm] { vm->back(); });
    using Setter = void (OnboardingViewModel::*)(const std::optional<QString> &);
    // The rows are built in this order and refresh reads m_rows[0] to m_rows[4] in the same order;
    // changing one means changing both.
    const struct
    {
        QString label;
        QStringList options;
        Setter set;
    } rows[] = {
        {QStringLiteral("Tone"), StylePreferences::Options::tone(), &OnboardingViewModel::setTone},
        {QStringLiteral("Length"), StylePreferences::Options::length(), &OnboardingViewModel::setLength},
        {QStringLiteral("Directness"), StylePreferences::Options::directness(), &OnboardingViewModel::setDirectness},
        {QStringLiteral("Polish Level"), StylePreferences::Options::polish(), &OnboardingViewModel::setPolish},
        {QStringLiteral("Emoji use"), StylePreferences::Options::emoji(), &OnboardingViewModel::setEmoji},
    };
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    for (const auto &row : rows) {
        // A divider before every row but the first: five rows get four dividers.
        if (!m_rows.isEmpty())
            layout->addWidget(rowDivider());
        auto *segmented = new SegmentedRow(row.label, row.options);
        // Each row carries its own setter, called with the chosen option wrapped in an optional.
        connect(segmented, &SegmentedRow::chosen, vm, [vm, set = row.set](const QString &option) { (vm->*set)(option); });
        m_rows.append(segmented);
        layout->addWidget(segmented);
    }
    content->setFixedWidth(572);
    screen->addContent(content);
    // Skip and Next both only advance; Skip keeps whatever was chosen.
    auto *skip = new TertiaryButton(QStringLiteral("Skip"), [vm] { vm->advance(); });
    skip->setAccessibleName(QStringLiteral("Skip"));
    screen->addAction(skip);
    screen->addAction(forwardButton(QStringLiteral("Next"), [vm] { vm->advance(); }));
    fill(this, screen);
    connect(vm, &OnboardingViewModel::changed, this, &WritingPrefsStepView::refresh);
    refresh();
}

void WritingPrefsStepView::refresh()
{
    // Indices follow the order of the rows table in the constructor.
    m_rows[0]->setSelection(m_vm->tone());
    m_rows[1]->setSelection(m_vm->length());
    m_rows[2]->setSelection(m_vm->directness());
    m_rows[3]->setSelection(m_vm->polish());
    m_rows[4]->setSelection(m_vm->emoji());
}

// Permissions ----------------------------------------------------------------------

namespace {

struct PermissionRowText
{
    Permission permission;
    QString heading;
    QString sub;
};

// The order matters: refresh pairs m_rows[i] with permissionRows[i].
const PermissionRowText permissionRows[] = {
    {Permission::accessibility, QStringLiteral("Allow Solvane to write for you"),
     QStringLiteral("Lets Solvane insert text where you need it.")},
    {Permission::microphone, QStringLiteral("Allow Solvane to use your microphone"),
     QStringLiteral("Lets Solvane turn your voice into text.")},
    // The explanation follows where this copy sends speech (see below).
    {Permission::speechRecognition, QStringLiteral("Allow Solvane to recognize your speech"), QString()},
    {Permission::screenRecording, QStringLiteral("Allow Solvane to see your screen"),
     QStringLiteral("Lets Solvane understand what you're working on.")},
};

} // namespace

const QString PermissionsStepView::speechOnDeviceText = QStringLiteral("Lets Solvane transcribe your dictation on your computer.");
const QString PermissionsStepView::speechSentText =
    QStringLiteral("Lets Solvane transcribe your dictation: your speech is sent to Solvane's server.");

PermissionsStepView::PermissionsStepView(OnboardingViewModel *vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    auto *screen = new OnboardingScreen(QStringLiteral("Give Solvane access to your computer"),
                                        QStringLiteral("Allow a few permissions so Solvane can work seamlessly across your apps."),
                                        stepTitleSize, [vm] { vm->back(); });
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    for (const auto &row : permissionRows) {
        QString sub = row.sub;
        // The speech text is chosen once, from dictatesOnDevice at construction; refresh does not
        // change it.
        if (row.permission == Permission::speechRecognition)
            sub = vm->dictatesOnDevice() ? speechOnDeviceText : speechSentText;
        auto *permissionRow = new PermissionRow(row.heading, sub, [vm, permission = row.permission] {
            // The request runs detached; the row turns to "Allowed" when the model reports the
            // grant.
            startTask([vm, permission] { return vm->requestPermission(permission); });
        });
        m_rows.append(permissionRow);
        layout->addWidget(permissionRow);
    }
    // Plain text: it leads nowhere.
    auto *help = new QWidget;
    help->setObjectName(QStringLiteral("helpLine"));
    auto *helpLayout = new QHBoxLayout(help);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    helpLayout->setSpacing(0);
    helpLayout->addStretch(1);
    helpLayout->addWidget(textLabel(QStringLiteral("Need help? "), 14, QFont::Normal, DSColor::neutral600));
    helpLayout->addWidget(textLabel(QStringLiteral("View setup guide."), 14, QFont::Normal, DSColor::neutral950));
    helpLayout->addStretch(1);
    layout->addWidget(help);
    content->setFixedWidth(500);
    screen->addContent(content);
    m_next = forwardButton(QStringLiteral("Next"), [vm] { vm->advance(); });
    screen->addAction(m_next);
    fill(this, screen);
    connect(vm, &OnboardingViewModel::changed, this, &PermissionsStepView::refresh);
    refresh();
}

PermissionsStepView::~PermissionsStepView()
{
    // Stopped here too, balancing the start in showEvent for a view that is deleted while shown.
    m_vm->permissions()->stopAutoRefresh();
}

void PermissionsStepView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Statuses are polled only while this step is on screen, so a grant made outside the window
    // shows up without a click.
    m_vm->permissions()->startAutoRefresh();
}

void PermissionsStepView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_vm->permissions()->stopAutoRefresh();
}

void PermissionsStepView::refresh()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const Permission permission = permissionRows[i].permission;
        m_rows[i]->setGranted(m_vm->isGranted(permission));
        // A restricted microphone status is shown as having no microphone instead of an Allow
        // button.
        const bool noMicrophone = permission == Permission::microphone
            && m_vm->permissions()->status(permission) == PermissionStatus::restricted;
        m_rows[i]->setNote(noMicrophone ? QStringLiteral("No microphone found") : QString());
    }
    // Next waits for every required permission.
    m_next->setEnabled(m_vm->requiredPermissionsGranted());
}

// Microphone test ---------------------------------------------------------------------

MicTestStepView::MicTestStepView(OnboardingViewModel *vm, std::unique_ptr<AudioInputPickerModel> picker,
                                 QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_picker(std::move(picker))
{
    auto *screen = new OnboardingScreen(QStringLiteral("Let's test your microphone"), std::nullopt, stepTitleSize,
                                        [vm] { vm->back(); });
    // Card with a neutral50 fill, a neutral200 outline and radius 16.
    auto *card = new Card(16, DSColor::neutral50, DSColor::neutral200);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(24, 24, 24, 24);
    cardLayout->setSpacing(48);
    cardLayout->addStretch(1);
    auto *prompt = textLabel(QStringLiteral("Speak for a few seconds and check if the audio waves move as you talk"), 14,
                             QFont::Medium, DSColor::neutral950);
    prompt->setWordWrap(true);
    prompt->setAlignment(Qt::AlignHCenter);
    prompt->setFixedWidth(272);
    cardLayout->addWidget(prompt, 0, Qt::AlignHCenter);
    m_wave = new AudioWavePill(41);
    cardLayout->addWidget(m_wave, 0, Qt::AlignHCenter);
    cardLayout->addStretch(1);
    card->setFixedSize(500, 300);

    auto *other = textLabel(QStringLiteral("If nothing moves, try another microphone."), 14, QFont::Normal,
                            DSColor::neutral600);
    // Without a picker the field has no options and shows only the default option's name as
    // placeholder.
    m_field = new SelectField(std::nullopt, AudioInputPickerModel::defaultOptionName,
                              m_picker ? m_picker->options() : QStringList{});
    m_field->setFixedWidth(350);
    auto *chooser = new QWidget;
    auto *chooserLayout = new QVBoxLayout(chooser);
    chooserLayout->setContentsMargins(0, 0, 0, 0);
    chooserLayout->setSpacing(16);
    chooserLayout->addWidget(other, 0, Qt::AlignHCenter);
    chooserLayout->addWidget(m_field, 0, Qt::AlignHCenter);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(48);
    contentLayout->addWidget(card, 0, Qt::AlignHCenter);
    contentLayout->addWidget(chooser, 0, Qt::AlignHCenter);
    screen->addContent(content);

    m_hint = textLabel(notDetectedText, 14, QFont::Normal, DSColor::neutral950);
    m_hint->setObjectName(QStringLiteral("micHint"));
    // The hint keeps its space when hidden, so the bottom bar does not shift as it fades out.
    QSizePolicy keep = m_hint->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_hint->setSizePolicy(keep);
    auto *opacity = new QGraphicsOpacityEffect(m_hint);
    opacity->setOpacity(1.0);
    // The fades in refresh animate this effect's opacity.
    m_hint->setGraphicsEffect(opacity);
    screen->addAction(m_hint);
    m_continue = forwardButton(QStringLiteral("Continue"), [vm] { vm->advance(); });
    screen->addAction(m_continue);
    fill(this, screen);

    // Without a picker nothing is connected and refresh runs only once.
    if (m_picker) {
        connect(m_field, &SelectField::chosen, m_picker.get(), &AudioInputPickerModel::select);
        connect(m_picker.get(), &AudioInputPickerModel::changed, this, &MicTestStepView::refresh);
    }
    refresh();
}

MicTestStepView::~MicTestStepView()
{
    stopWork();
}

const QString MicTestStepView::notDetectedText = QStringLiteral("We haven't detected your microphone yet.");
const QString MicTestStepView::silentText =
    QStringLiteral("We haven't heard anything. Dictation may not work with this microphone.");

bool MicTestStepView::canContinue() const
{
    if (!m_picker)
        return true;
    // Continue is allowed with no picker, once a signal was heard, with at most one input to
    // choose from, or after the silence grace. Example: three inputs, no signal, grace not over:
    // disabled.
    return m_picker->meter()->detectedSignal() || m_picker->options().size() <= 1 || m_listenedLongEnough;
}

void MicTestStepView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_running makes repeated show events start the picker once.
    if (!m_picker || m_running)
        return;
    m_running = true;
    m_picker->refresh();
    m_picker->start();
    m_picker->startAutoRefresh(1.5);
    // The silence wait runs once per view: after it has elapsed, a later show does not start it
    // again.
    if (!m_listenedLongEnough) {
        m_silenceWait.emplace();
        auto task = waitOutSilence(this, m_picker->clock(), m_silenceWait->token());
        Q_UNUSED(task);
    }
}

// The view is passed as a QPointer and the wait carries a token, since the view may be hidden or
// destroyed while the clock sleeps.
QCoro::Task<void> MicTestStepView::waitOutSilence(QPointer<MicTestStepView> self, std::shared_ptr<Clock> clock,
                                                  CancellationToken token)
{
    const bool slept = co_await clock->sleep(seconds(silenceGraceSeconds), token);
    // A cancelled or failed sleep, or a view already gone, changes nothing.
    if (!slept || token.isCancelled() || !self)
        co_return;
    self->m_silenceWait.reset();
    // From now on canContinue is true and the hint shows the silence text.
    self->m_listenedLongEnough = true;
    self->m_hint->setText(silentText);
    self->refresh();
}

void MicTestStepView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopWork();
}

void MicTestStepView::stopWork()
{
    // m_running makes this safe to call from both hideEvent and the destructor.
    if (!m_picker || !m_running)
        return;
    m_running = false;
    m_picker->stop();
    m_picker->stopAutoRefresh();
    if (m_silenceWait) {
        // Cancelled and reset so the next show starts a fresh wait, since m_listenedLongEnough is
        // still false.
        m_silenceWait->cancel();
        m_silenceWait.reset();
    }
}

void MicTestStepView::refresh()
{
    if (m_picker) {
        m_field->setOptions(m_picker->options());
        m_field->setSelection(m_picker->selectionName());
        m_wave->setLevel(m_picker->meter()->level());
    }
    m_continue->setEnabled(canContinue());
    const bool detected = m_picker && m_picker->meter()->detectedSignal();
    // Nothing to animate when the hint already matches: shown (m_hintShown true) with nothing
    // detected gives false == false and returns.
    if (detected == !m_hintShown)
        return;
    m_hintShown = !detected;
    auto *effect = static_cast<QGraphicsOpacityEffect *>(m_hint->graphicsEffect());
    // Parented to the hint and deleted when stopped, so each transition makes a short-lived
    // animation.
    auto *fade = new QPropertyAnimation(effect, "opacity", m_hint);
    fade->setDuration(180);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setEndValue(detected ? 0.0 : 1.0);
    if (detected) {
        // Out of the accessibility tree once faded: nothing to read out.
        QPointer<QLabel> hint = m_hint;
        connect(fade, &QPropertyAnimation::finished, m_hint, [hint] {
            if (hint)
                hint->hide();
        });
    } else {
        // Shown before fading in, so the label is visible while its opacity rises.
        m_hint->show();
    }
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Explore ------------------------------------------------------------------------------

const QString ExploreStepView::videoDescription = QStringLiteral(
    "Find the right words with Solvane. Tell Solvane what you want to say, and it will write a draft using the context "
    "on your screen and your writing preferences. Already have a draft? Ask Solvane to rewrite it or adjust the tone.");

namespace {

// Draws the card's border over the clip.
class BorderOverlay final : public QWidget
{
public:
    explicit BorderOverlay(QWidget *parent) : QWidget(parent)
    {
        // Clicks pass through the border to the video beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(DSColor::neutral300.resolve(this), 1));
        // The same half-pixel inset as the card, on the video's radius of 24.
        painter.drawPath(DSShape::roundedRect(24).path(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

// The clip, clipped to a rounded rectangle with a hairline inside its edge;
// one accessibility element that describes what the clip shows.
class VideoCard final : public QWidget
{
public:
    explicit VideoCard(const WindowEffects &effects)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_video = new HowToUseVideo(HowToUseVideo::Clip::onboarding, effects);
        m_video->setAccessibleName(ExploreStepView::videoDescription);
        layout->addWidget(m_video);
        m_border = new BorderOverlay(this);
        setAccessibleName(ExploreStepView::videoDescription);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const QPainterPath path = DSShape::roundedRect(24).path(rect());
        // The video is masked to the rounded shape's polygon so its corners don't show past the
        // border.
        m_video->setMask(QRegion(path.toFillPolygon().toPolygon()));
        m_border->setGeometry(rect());
        // Raised after every resize so the border stays above the video.
        m_border->raise();
    }

private:
    HowToUseVideo *m_video;
    BorderOverlay *m_border;
};

} // namespace

ExploreStepView::ExploreStepView(OnboardingViewModel *vm, WindowEffects effects, QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(32);
    // Stretch 1: the video takes the height left over by the button row.
    layout->addWidget(new VideoCard(effects), 1);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *back = new BackButton([vm] { vm->back(); });
    back->setAccessibleName(QStringLiteral("Back"));
    row->addWidget(back);
    row->addStretch(1);
    row->addWidget(forwardButton(QStringLiteral("Continue"), [vm] { vm->advance(); }));
    layout->addLayout(row);
    // This step builds its own back button row inside a WindowShell instead of using
    // OnboardingScreen.
    fill(this, new WindowShell(content));
}

// Done ----------------------------------------------------------------------------------

namespace {

// Arguments, not captures: the coroutine outlives the lambda that starts it.
QCoro::Task<void> finishThen(QPointer<OnboardingViewModel> vm, std::function<void()> onFinish)
{
    auto finishing = vm->finish();
    co_await std::move(finishing);
    // Checked after the await: the model may have been destroyed while finishing, and then
    // onFinish is not called.
    if (vm && onFinish)
        onFinish();
}

} // namespace

DoneStepView::DoneStepView(OnboardingViewModel *vm, std::function<void()> onFinish, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    auto *content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(32);
    layout->addStretch(1);
    auto *title = new QLabel(QStringLiteral("You're all set."));
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = DSFont::title(32);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.32);
    title->setFont(titleFont);
    tint(title, DSColor::neutral950);
    title->setAlignment(Qt::AlignHCenter);
    auto *subtitle = textLabel(
        QStringLiteral("Solvane is now running in the background and ready whenever you need it."), 16, QFont::Normal,
        DSColor::neutral600);
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setFixedWidth(350);
    // Wrapped text asks its layout for the height of every line it needs.
    subtitle->setMinimumHeight(subtitle->heightForWidth(350));
    title->setMinimumHeight(title->sizeHint().height());
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(title, 0, Qt::AlignHCenter);
    texts->addWidget(subtitle, 0, Qt::AlignHCenter);
    layout->addLayout(texts);

    // Runs once: the button stays off while the flow finishes.
    m_start = forwardButton(QStringLiteral("Start using Solvane"), [vm, onFinish] {
        // A second click while finishing is ignored; refresh also disables the button during it.
        if (vm->isFinishing())
            return;
        auto task = finishThen(vm, onFinish);
        Q_UNUSED(task);
    });
    layout->addWidget(m_start, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    auto *shell = new WindowShell(content);
    bottomLeftBack(shell, [vm] { vm->back(); });
    fill(this, shell);
    connect(vm, &OnboardingViewModel::changed, this, &DoneStepView::refresh);
    refresh();
}

void DoneStepView::refresh()
{
    // Re-enabled when finishing ends, so a failed finish can be retried.
    m_start->setEnabled(!m_vm->isFinishing());
}

} // namespace solvane

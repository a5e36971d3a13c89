/*
 * Builds the seven sign-in screens as widgets over one AuthViewModel and swaps them as its route
 * changes. Each screen derives from AuthScreen: its constructor adds rows to a fixed-width column,
 * binds fields to model setters and ends with finish(), which connects the model's changed signal
 * to refresh(). refresh pulls field texts, the request phase and button enablement back from the
 * model, so the widgets mirror the model rather than keep state of their own. Buttons start model
 * coroutines and drop the tasks; their results return through changed. AuthRootView rebuilds the
 * screen only when the route differs from the one shown.
 */
#include "Onboarding/AuthScreens.h"

#include "DesignSystem/AppLogo.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/GoogleButton.h"
#include "DesignSystem/OTPField.h"
#include "DesignSystem/PillSecureField.h"
#include "DesignSystem/PillTextField.h"
#include "DesignSystem/PrimaryButton.h"
#include "DesignSystem/ShapeButton.h"
#include "DesignSystem/TitleBlock.h"
#include "DesignSystem/WindowShell.h"
#include "Onboarding/AuthControls.h"
#include "Onboarding/AuthViewModel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace solvane {

namespace {

// Placeholder shown in every e-mail field.
const QString sampleEmail = QStringLiteral("you@example.com");
// Base that the legal link paths are appended to.
const QString siteHome = QStringLiteral("https://solvane.app");
// Width shared by the column and every full-width row.
constexpr int formWidth = int(DSMetric::formWidth);

// Requests run detached; their outcome comes back through the model.
template<typename Fn>
void startRequest(Fn &&fn)
{
    // Calling fn here, inside the click handler, starts a fresh request on each click.
    auto task = fn();
    Q_UNUSED(task);
}

// Plain text so addresses or names are never read as rich text.
QLabel *plainLabel(const QString &text, qreal size, DynamicColor color, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(DSFont::sf(size));
    tint(label, color);
    return label;
}

// The holder has no parent; addRow's layout adopts it.
QWidget *row(std::initializer_list<QWidget *> widgets, int spacing)
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    return holder;
}

} // namespace

AuthScreen::AuthScreen(AuthViewModel *vm, bool withBack, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_column(new QWidget)
    , m_withBack(withBack)
{
    // The column starts with a stretch and finish() adds a second, so the rows between them sit
    // vertically centred in the shell.
    auto *layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(DSMetric::contentGap));
    layout->addStretch(1);
    m_column->setFixedWidth(formWidth);
    m_shell = new WindowShell(m_column);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_shell);
}

// Appends after the leading stretch; rows must be added before finish(), or they land below the
// trailing stretch.
void AuthScreen::addRow(QWidget *widget, Qt::Alignment alignment)
{
    static_cast<QVBoxLayout *>(m_column->layout())->addWidget(widget, 0, alignment);
}

// Must be the last call of a subclass constructor: refresh() is virtual and reads the subclass's
// widgets, which exist only by then.
void AuthScreen::finish()
{
    static_cast<QVBoxLayout *>(m_column->layout())->addStretch(1);
    if (m_withBack)
        bottomLeftBack(m_shell, [vm = m_vm] { vm->back(); });
    takeKeyboardFocusIn(this);
    connect(m_vm, &AuthViewModel::changed, this, [this] { refresh(); });
    // Fills the screen once from the model's current state instead of waiting for the first
    // changed signal.
    refresh();
}

// Writes only when the model differs, so echoing a field's own edit back never calls setText on
// the field being typed in.
void AuthScreen::sync(PillFieldBase *field, const QString &value)
{
    if (field->text() != value)
        field->setText(value);
}

// Model to field happens once here and later through sync() in refresh(); field to model through
// the setter on each edit.
void AuthScreen::bind(PillFieldBase *field, const QString &(AuthViewModel::*get)() const,
                      void (AuthViewModel::*set)(const QString &))
{
    field->setText((m_vm->*get)());
    connect(field, &PillFieldBase::textChanged, this, [vm = m_vm, set](const QString &text) { (vm->*set)(text); });
}

// Welcome --------------------------------------------------------------------

WelcomeScreen::WelcomeScreen(AuthViewModel *vm, QWidget *parent)
    : AuthScreen(vm, false, parent)
{
    addRow(new AppLogo, Qt::AlignHCenter);
    addRow(new TitleBlock(QStringLiteral("Welcome to Solvane"), QStringLiteral("Turn your thoughts into clear communication."),
                          32, 16));
    // Only switches route; the request itself starts on the sign-in screen.
    auto *start = new PrimaryButton(QStringLiteral("Sign in via browser"), true, false, [vm] { vm->go(AuthRoute::signIn); });
    start->setObjectName(QStringLiteral("startButton"));
    addRow(start, Qt::AlignHCenter);
    // The two links are buttons of their own, so Tab reaches them, shows
    // which one it is on, and Return or Space opens it.
    const auto link = [](const QString &title, const QString &path, const char *name) {
        // Each link opens siteHome plus its path in the default browser.
        auto *button = new LinkButton(title, 11, DSColor::neutral950, [path] {
            QDesktopServices::openUrl(QUrl(siteHome + path));
        });
        button->setFont(DSFont::sf(11, QFont::DemiBold));
        button->setObjectName(QString::fromLatin1(name));
        return static_cast<QWidget *>(button);
    };
    // Two centred lines: the lead-in, then links and words with zero spacing, so the spaces come
    // from the label texts.
    auto *finePrint = new QWidget;
    finePrint->setObjectName(QStringLiteral("finePrint"));
    auto *lines = new QVBoxLayout(finePrint);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addWidget(plainLabel(QStringLiteral("By continuing, you agree to our"), 11, DSColor::neutral600), 0,
                     Qt::AlignHCenter);
    auto *linkLine = new QWidget;
    auto *words = new QHBoxLayout(linkLine);
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(0);
    words->addWidget(link(QStringLiteral("Terms of Service"), QStringLiteral("/legal/terms"), "termsLink"), 0,
                     Qt::AlignVCenter);
    words->addWidget(plainLabel(QStringLiteral(" and "), 11, DSColor::neutral600), 0, Qt::AlignVCenter);
    words->addWidget(link(QStringLiteral("Privacy Policy"), QStringLiteral("/legal/privacy"), "privacyLink"), 0,
                     Qt::AlignVCenter);
    words->addWidget(plainLabel(QStringLiteral("."), 11, DSColor::neutral600), 0, Qt::AlignVCenter);
    lines->addWidget(linkLine, 0, Qt::AlignHCenter);
    finePrint->setFixedWidth(formWidth);
    addRow(finePrint);
    finish();
}

// Sign in --------------------------------------------------------------------

SignInScreen::SignInScreen(AuthViewModel *vm, QWidget *parent)
    : AuthScreen(vm, false, parent)
{
    addRow(new AppLogo, Qt::AlignHCenter);

    auto *form = new QWidget;
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(24);
    m_email = new PillTextField(QStringLiteral("Email"), sampleEmail, {}, std::nullopt, true);
    m_email->setObjectName(QStringLiteral("emailField"));
    formLayout->addWidget(m_email);
    auto *passwordBlock = new QWidget;
    auto *passwordLayout = new QVBoxLayout(passwordBlock);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->setSpacing(8);
    m_password = new PillSecureField(QStringLiteral("Password"), QStringLiteral("••••••••"), {}, std::nullopt, false);
    m_password->setObjectName(QStringLiteral("passwordField"));
    passwordLayout->addWidget(m_password);
    auto *forgot = new LinkButton(QStringLiteral("Forgot password?"), 11, DSColor::neutral600,
                                  [vm] { vm->go(AuthRoute::forgotPassword); });
    forgot->setObjectName(QStringLiteral("forgotLink"));
    passwordLayout->addWidget(forgot, 0, Qt::AlignRight);
    formLayout->addWidget(passwordBlock);
    form->setFixedWidth(formWidth);
    addRow(form);

    m_error = new AuthErrorText;
    addRow(m_error);
    // Clicks while disabled do nothing; refresh() decides when the button is enabled.
    m_signIn = new PrimaryButton(QStringLiteral("Sign in"), false, true, [vm] { startRequest([vm] { return vm->signIn(); }); });
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setFixedWidth(formWidth);
    addRow(m_signIn);
    addRow(new OrDivider(QStringLiteral("or continue with")));
    auto *google = new GoogleButton([vm] { startRequest([vm] { return vm->continueWithGoogle(); }); });
    google->setObjectName(QStringLiteral("googleButton"));
    google->setFixedWidth(formWidth);
    addRow(google);

    // While the browser is open for Google sign-in: a way to give up.
    auto *cancel = new LinkButton(QStringLiteral("Cancel"), 12, DSColor::neutral950,
                                  [vm] { vm->cancelBrowserSignIn(); });
    cancel->setObjectName(QStringLiteral("cancelBrowserLink"));
    // Shown only while the model is waiting for the browser, see refresh().
    m_browserWait = row({static_cast<QWidget *>(plainLabel(QStringLiteral("Finish signing in in your browser."), 12,
                                                           DSColor::neutral600)),
                         static_cast<QWidget *>(cancel)},
                        4);
    addRow(m_browserWait, Qt::AlignHCenter);

    auto *signUp = new LinkButton(QStringLiteral("Sign up"), 12, DSColor::neutral950,
                                  [vm] { vm->go(AuthRoute::signUp); });
    signUp->setObjectName(QStringLiteral("signUpLink"));
    addRow(row({static_cast<QWidget *>(plainLabel(QStringLiteral("Don't have an account?"), 12,
                                                  DSColor::neutral600)),
                static_cast<QWidget *>(signUp)},
               4),
           Qt::AlignHCenter);

    bind(m_email, &AuthViewModel::email, &AuthViewModel::setEmail);
    bind(m_password, &AuthViewModel::password, &AuthViewModel::setPassword);
    // Return in either field signs in, as the button would (not while it is
    // disabled).
    for (PillFieldBase *field : {m_email, m_password})
        connect(field, &PillFieldBase::returnPressed, m_signIn, &QAbstractButton::click);
    finish();
}

void SignInScreen::refresh()
{
    sync(m_email, m_vm->email());
    sync(m_password, m_vm->password());
    m_error->setPhase(m_vm->phase());
    // Disabled during a request, so neither the button nor Return in a field can send a second
    // one.
    m_signIn->setEnabled(m_vm->canSignIn() && !m_vm->phase().isSubmitting());
    m_browserWait->setVisible(m_vm->isWaitingForBrowser());
}

// Sign up --------------------------------------------------------------------

SignUpScreen::SignUpScreen(AuthViewModel *vm, QWidget *parent)
    : AuthScreen(vm, false, parent)
{
    addRow(new AppLogo, Qt::AlignHCenter);
    addRow(new TitleBlock(QStringLiteral("Create your account"), QStringLiteral("Start writing with Solvane."), 24, 14));
    auto *form = new QWidget;
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(24);
    m_name = new PillTextField(QStringLiteral("Name"), QStringLiteral("Your name"), {}, std::nullopt, true);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_email = new PillTextField(QStringLiteral("Email"), sampleEmail, {}, std::nullopt, false);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_password = new PillSecureField(QStringLiteral("Password"), QStringLiteral("At least 8 characters"), {}, std::nullopt,
                                     false);
    m_password->setObjectName(QStringLiteral("passwordField"));
    formLayout->addWidget(m_name);
    formLayout->addWidget(m_email);
    formLayout->addWidget(m_password);
    form->setFixedWidth(formWidth);
    addRow(form);
    m_error = new AuthErrorText;
    addRow(m_error);
    m_create = new PrimaryButton(QStringLiteral("Create account"), false, true,
                                 [vm] { startRequest([vm] { return vm->signUp(); }); });
    m_create->setObjectName(QStringLiteral("createAccountButton"));
    m_create->setFixedWidth(formWidth);
    addRow(m_create);
    auto *signIn = new LinkButton(QStringLiteral("Sign in"), 12, DSColor::neutral950,
                                  [vm] { vm->go(AuthRoute::signIn); });
    signIn->setObjectName(QStringLiteral("signInLink"));
    addRow(row({static_cast<QWidget *>(plainLabel(QStringLiteral("Already have an account?"), 12,
                                                  DSColor::neutral600)),
                static_cast<QWidget *>(signIn)},
               4),
           Qt::AlignHCenter);

    bind(m_name, &AuthViewModel::name, &AuthViewModel::setName);
    bind(m_email, &AuthViewModel::email, &AuthViewModel::setEmail);
    bind(m_password, &AuthViewModel::password, &AuthViewModel::setPassword);
    // Return in any field creates the account, as the button would (not
    // while it is disabled).
    for (PillFieldBase *field : {m_name, m_email, m_password})
        connect(field, &PillFieldBase::returnPressed, m_create, &QAbstractButton::click);
    finish();
}

void SignUpScreen::refresh()
{
    sync(m_name, m_vm->name());
    sync(m_email, m_vm->email());
    sync(m_password, m_vm->password());
    // Hint for the current password text, recomputed on every model change.
    m_password->setError(AuthViewModel::shortPasswordHint(m_vm->password()));
    m_error->setPhase(m_vm->phase());
    m_create->setEnabled(m_vm->canSignUp() && !m_vm->phase().isSubmitting());
}

// Forgot password ------------------------------------------------------------

ForgotPasswordScreen::ForgotPasswordScreen(AuthViewModel *vm, QWidget *parent)
    : AuthScreen(vm, true, parent)
{
    auto *title = new TitleBlock(QStringLiteral("Reset password"),
                                 QStringLiteral("Enter the email address associated with your account, and we'll send you "
                                                "a link to reset your password."),
                                 32, 16);
    title->setFixedWidth(formWidth);
    addRow(title);
    m_email = new PillTextField(QStringLiteral("Email"), sampleEmail, {}, std::nullopt, false);
    m_email->setObjectName(QStringLiteral("emailField"));
    addRow(m_email);
    m_error = new AuthErrorText;
    addRow(m_error);
    m_continue = new PrimaryButton(QStringLiteral("Continue"), false, true,
                                   [vm] { startRequest([vm] { return vm->sendReset(); }); });
    m_continue->setObjectName(QStringLiteral("continueButton"));
    addRow(m_continue);
    bind(m_email, &AuthViewModel::email, &AuthViewModel::setEmail);
    connect(m_email, &PillFieldBase::returnPressed, m_continue, &QAbstractButton::click);
    finish();
}

void ForgotPasswordScreen::refresh()
{
    sync(m_email, m_vm->email());
    m_error->setPhase(m_vm->phase());
    // Enabled only for an address isValidEmail accepts and while no request is running.
    m_continue->setEnabled(AuthViewModel::isValidEmail(m_vm->email()) && !m_vm->phase().isSubmitting());
}

// Check inbox ----------------------------------------------------------------

QString CheckInboxScreen::text(const QString &email)
{
    // An empty address reads as "your email" in the sentence.
    const QString address = email.isEmpty() ? QStringLiteral("your email") : email;
    return QStringLiteral("Thanks! If ") + address
        + QStringLiteral(" matches an email address we have on file, we've sent you an email with instructions to reset "
                         "your password.\n\nIf you don't receive an email within 5 minutes, check your spam folder, "
                         "resend the email, or try a different email address.");
}

// For example 30 gives "Resend (30s)"; 0 or below gives "Resend email".
QString CheckInboxScreen::resendLabel(int seconds)
{
    if (seconds < 1)
        return QStringLiteral("Resend email");
    return QStringLiteral("Resend (%1s)").arg(seconds);
}

CheckInboxScreen::CheckInboxScreen(AuthViewModel *vm, QWidget *parent)
    : AuthScreen(vm, true, parent)
{
    auto *heading = new QWidget;
    auto *headingLayout = new QVBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Check your inbox"));
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = DSFont::title(32);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.32);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    tint(title, DSColor::neutral950);
    headingLayout->addWidget(title);
    m_paragraph = plainLabel({}, 16, DSColor::neutral600);
    m_paragraph->setObjectName(QStringLiteral("inboxText"));
    m_paragraph->setWordWrap(true);
    headingLayout->addWidget(m_paragraph);
    heading->setFixedWidth(formWidth);
    addRow(heading);
    m_error = new AuthErrorText;
    addRow(m_error);
    // Starts with the idle label; the first refresh() replaces it with the model's countdown.
    m_resend = new PrimaryButton(resendLabel(0), false, true, [vm] { startRequest([vm] { return vm->resendReset(); }); });
    m_resend->setObjectName(QStringLiteral("resendButton"));
    addRow(m_resend);
    finish();
}

void CheckInboxScreen::refresh()
{
    m_paragraph->setText(text(m_vm->email()));
    m_error->setPhase(m_vm->phase());
    m_resend->setTitle(resendLabel(m_vm->resendSeconds()));
    // Enabled once the countdown reaches zero and no request is running.
    m_resend->setEnabled(m_vm->resendSeconds() <= 0 && !m_vm->phase().isSubmitting());
}

// Code -----------------------------------------------------------------------

QString OTPVerifyScreen::subtitle(const QString &email)
{
    return QStringLiteral("Enter the 6-digit code we emailed to ") + (email.isEmpty() ? QStringLiteral("your email") : email)
        + QStringLiteral(".");
}

QString OTPVerifyScreen::resendCodeLabel(int seconds)
{
    if (seconds < 1)
        return QStringLiteral("Resend code");
    return QStringLiteral("Resend code (%1s)").arg(seconds);
}

OTPVerifyScreen::OTPVerifyScreen(AuthViewModel *vm, QWidget *parent)
    : AuthScreen(vm, true, parent)
    , m_shownEmail(vm->email())
{
    m_title = new TitleBlock(QStringLiteral("Verify your email"), subtitle(vm->email()), 32, 16);
    m_title->setFixedWidth(formWidth);
    addRow(m_title);
    m_code = new OTPField(vm->otpCode(), false);
    m_code->setObjectName(QStringLiteral("codeField"));
    addRow(m_code);
    m_error = new AuthErrorText;
    addRow(m_error);
    m_verify = new PrimaryButton(QStringLiteral("Verify"), false, true, [vm] { startRequest([vm] { return vm->verifyOTP(); }); });
    m_verify->setObjectName(QStringLiteral("verifyButton"));
    addRow(m_verify);
    m_resendCode = new LinkButton(resendCodeLabel(vm->codeResendSeconds()), 12, DSColor::neutral950,
                                  [vm] { startRequest([vm] { return vm->resendSignUpCode(); }); });
    m_resendCode->setObjectName(QStringLiteral("resendCodeLink"));
    addRow(m_resendCode, Qt::AlignHCenter);
    // Edits go through codeEdited rather than bind(), since a complete code submits itself.
    connect(m_code, &OTPField::codeChanged, this, &OTPVerifyScreen::codeEdited);
    finish();
}

// Submits automatically once the code has six characters, not while a request runs, and not twice
// for the same code: retyping the last submitted six characters sends nothing, though the Verify
// button still can.
void OTPVerifyScreen::codeEdited(const QString &code)
{
    m_vm->setOtpCode(code);
    if (AuthViewModel::characterCount(code) != 6)
        return;
    if (m_vm->phase().isSubmitting())
        return;
    if (code == m_lastSubmitted)
        return;
    m_lastSubmitted = code;
    startRequest([vm = m_vm] { return vm->verifyOTP(); });
}

void OTPVerifyScreen::refresh()
{
    if (m_shownEmail != m_vm->email()) {
        m_shownEmail = m_vm->email();
        // The title block draws its texts once; a new address needs a new block.
        auto *title = new TitleBlock(QStringLiteral("Verify your email"), subtitle(m_shownEmail), 32, 16);
        title->setFixedWidth(formWidth);
        // The new block takes the old one's place in the column; deleteLater frees the old one
        // after the current event.
        column()->layout()->replaceWidget(m_title, title);
        m_title->deleteLater();
        m_title = title;
    }
    if (m_code->code() != m_vm->otpCode()) {
        // Blocked so setCode does not emit codeChanged, which would go back through codeEdited and
        // could submit.
        const QSignalBlocker blocker(m_code);
        m_code->setCode(m_vm->otpCode());
    }
    // Marks the code field whenever the request phase is an error.
    m_code->setError(m_vm->phase().isError());
    m_error->setPhase(m_vm->phase());
    m_verify->setEnabled(m_vm->canVerify() && !m_vm->phase().isSubmitting());
    m_resendCode->setTitle(resendCodeLabel(m_vm->codeResendSeconds()));
    m_resendCode->setEnabled(m_vm->canResendSignUpCode());
}

// New password ---------------------------------------------------------------

SetNewPasswordScreen::SetNewPasswordScreen(AuthViewModel *vm, QWidget *parent)
    : AuthScreen(vm, false, parent)
{
    addRow(new TitleBlock(QStringLiteral("Set a new password"), QStringLiteral("Choose a new password for your account."), 32,
                          16));
    m_password = new PillSecureField(QStringLiteral("New password"), QStringLiteral("At least 8 characters"), {},
                                     std::nullopt, false);
    m_password->setObjectName(QStringLiteral("newPasswordField"));
    addRow(m_password);
    m_error = new AuthErrorText;
    addRow(m_error);
    m_update = new PrimaryButton(QStringLiteral("Update password"), false, true,
                                 [vm] { startRequest([vm] { return vm->setNewPassword(); }); });
    m_update->setObjectName(QStringLiteral("updatePasswordButton"));
    m_update->setFixedWidth(formWidth);
    addRow(m_update);
    // The member-pointer type picks the setNewPassword overload that takes text; the button calls
    // the request that takes none.
    bind(m_password, &AuthViewModel::newPassword, &AuthViewModel::setNewPassword);
    connect(m_password, &PillFieldBase::returnPressed, m_update, &QAbstractButton::click);
    finish();
}

void SetNewPasswordScreen::refresh()
{
    sync(m_password, m_vm->newPassword());
    m_password->setError(AuthViewModel::shortPasswordHint(m_vm->newPassword()));
    m_error->setPhase(m_vm->phase());
    m_update->setEnabled(m_vm->canSetPassword() && !m_vm->phase().isSubmitting());
}

// Root -----------------------------------------------------------------------

AuthRootView::AuthRootView(AuthViewModel *vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only a route change rebuilds; every other change is left to the current screen's refresh().
    m_shown = vm->route();
    showRoute();
    connect(vm, &AuthViewModel::changed, this, [this] {
        if (m_vm->route() != m_shown) {
            m_shown = m_vm->route();
            showRoute();
        }
    });
}

void AuthRootView::showRoute()
{
    // Read before the old screen goes, so keyboard focus moves into the new screen only when it
    // was in the old one.
    const QWidget *focused = QApplication::focusWidget();
    const bool keyboardWasHere = m_screen && focused && m_screen->isAncestorOf(focused);
    if (m_screen) {
        // deleteLater, not delete: the route change usually comes from a click handler running
        // inside this very screen.
        layout()->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    // One case per route; each new screen has no parent until addWidget adopts it.
    switch (m_shown) {
    case AuthRoute::welcome:
        m_screen = new WelcomeScreen(m_vm);
        break;
    case AuthRoute::signIn:
        m_screen = new SignInScreen(m_vm);
        break;
    case AuthRoute::signUp:
        m_screen = new SignUpScreen(m_vm);
        break;
    case AuthRoute::forgotPassword:
        m_screen = new ForgotPasswordScreen(m_vm);
        break;
    case AuthRoute::checkInbox:
        m_screen = new CheckInboxScreen(m_vm);
        break;
    case AuthRoute::verifyOTP:
        m_screen = new OTPVerifyScreen(m_vm);
        break;
    case AuthRoute::setNewPassword:
        m_screen = new SetNewPasswordScreen(m_vm);
        break;
    }
    layout()->addWidget(m_screen);
    if (keyboardWasHere)
        focusFirstIn(m_screen);
    m_screen->show();
}

} // namespace solvane

#pragma once

#include "DesignSystem/DSAppearance.h"
#include "Onboarding/AuthRoute.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace solvane {

class AuthErrorText;
class TitleBlock;
class AuthViewModel;
class LinkButton;
class OTPField;
class PillFieldBase;
class PrimaryButton;
class WindowShell;

// One screen of the sign-in window: a window page whose content is a
// centred column. A screen shows the flow model's state and calls its
// operations; it keeps nothing of its own but the code screen's last
// automatically submitted code. Requests start detached: their outcome
// comes back through the model. Main thread.
class AuthScreen : public QWidget
{
    Q_OBJECT
public:
    AuthScreen(AuthViewModel *vm, bool withBack, QWidget *parent = nullptr);
    AuthViewModel *viewModel() const { return m_vm; }
    WindowShell *shell() const { return m_shell; }

protected:
    // Re-reads the model (connected to its changes).
    virtual void refresh() = 0;
    QWidget *column() const { return m_column; }
    void addRow(QWidget *widget, Qt::Alignment alignment = {});
    void finish();
    // Keeps a field and a model property in step both ways.
    void bind(PillFieldBase *field, const QString &(AuthViewModel::*get)() const,
              void (AuthViewModel::*set)(const QString &));
    static void sync(PillFieldBase *field, const QString &value);

    AuthViewModel *m_vm;

private:
    QWidget *m_column;
    WindowShell *m_shell;
    bool m_withBack;
};

class WelcomeScreen final : public AuthScreen
{
    Q_OBJECT
public:
    explicit WelcomeScreen(AuthViewModel *vm, QWidget *parent = nullptr);

protected:
    void refresh() override {}
};

class SignInScreen final : public AuthScreen
{
    Q_OBJECT
public:
    explicit SignInScreen(AuthViewModel *vm, QWidget *parent = nullptr);
    PrimaryButton *signInButton() const { return m_signIn; }

protected:
    void refresh() override;

private:
    PillFieldBase *m_email;
    PillFieldBase *m_password;
    AuthErrorText *m_error;
    PrimaryButton *m_signIn;
    QWidget *m_browserWait;
};

class SignUpScreen final : public AuthScreen
{
    Q_OBJECT
public:
    explicit SignUpScreen(AuthViewModel *vm, QWidget *parent = nullptr);
    PrimaryButton *createButton() const { return m_create; }

protected:
    void refresh() override;

private:
    PillFieldBase *m_name;
    PillFieldBase *m_email;
    PillFieldBase *m_password;
    AuthErrorText *m_error;
    PrimaryButton *m_create;
};

class ForgotPasswordScreen final : public AuthScreen
{
    Q_OBJECT
public:
    explicit ForgotPasswordScreen(AuthViewModel *vm, QWidget *parent = nullptr);
    PrimaryButton *continueButton() const { return m_continue; }

protected:
    void refresh() override;

private:
    PillFieldBase *m_email;
    AuthErrorText *m_error;
    PrimaryButton *m_continue;
};

class CheckInboxScreen final : public AuthScreen
{
    Q_OBJECT
public:
    explicit CheckInboxScreen(AuthViewModel *vm, QWidget *parent = nullptr);
    PrimaryButton *resendButton() const { return m_resend; }
    static QString text(const QString &email);
    static QString resendLabel(int seconds);

protected:
    void refresh() override;

private:
    QLabel *m_paragraph;
    AuthErrorText *m_error;
    PrimaryButton *m_resend;
};

class OTPVerifyScreen final : public AuthScreen
{
    Q_OBJECT
public:
    explicit OTPVerifyScreen(AuthViewModel *vm, QWidget *parent = nullptr);
    OTPField *codeField() const { return m_code; }
    PrimaryButton *verifyButton() const { return m_verify; }
    LinkButton *resendCodeLink() const { return m_resendCode; }
    static QString subtitle(const QString &email);
    // "Resend code", or the seconds left before it may be used.
    static QString resendCodeLabel(int seconds);

protected:
    void refresh() override;

private:
    void codeEdited(const QString &code);

    TitleBlock *m_title;
    OTPField *m_code;
    AuthErrorText *m_error;
    PrimaryButton *m_verify;
    LinkButton *m_resendCode;
    QString m_lastSubmitted;
    QString m_shownEmail;
};

class SetNewPasswordScreen final : public AuthScreen
{
    Q_OBJECT
public:
    explicit SetNewPasswordScreen(AuthViewModel *vm, QWidget *parent = nullptr);
    PrimaryButton *updateButton() const { return m_update; }

protected:
    void refresh() override;

private:
    PillFieldBase *m_password;
    AuthErrorText *m_error;
    PrimaryButton *m_update;
};

// The sign-in window's content: the screen the model's route names,
// replaced at once whenever the route changes.
class AuthRootView final : public QWidget
{
    Q_OBJECT
public:
    explicit AuthRootView(AuthViewModel *vm, QWidget *parent = nullptr);
    AuthScreen *screen() const { return m_screen; }
    AuthRoute shownRoute() const { return m_shown; }

private:
    void showRoute();

    AuthViewModel *m_vm;
    QPointer<AuthScreen> m_screen;
    AuthRoute m_shown = AuthRoute::welcome;
};

} // namespace solvane

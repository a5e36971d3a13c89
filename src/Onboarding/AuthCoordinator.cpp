/*
 * Decides at launch whether the sign-in window is needed, builds one AuthViewModel and one
 * AuthWindowController on first presentation and keeps them, and routes account links to a waiting
 * browser sign-in or to the password-reset screens. Every coroutine copies a weak_ptr to m_self
 * before it suspends and stops once that has expired, since the coordinator can be destroyed while
 * a session lookup, dialog or callback request is pending. The model's authenticated callback
 * reaches m_onAuthenticated through the same weak handle, so it calls whatever showIfNeeded stored
 * last.
 */
#include "Onboarding/AuthCoordinator.h"

#include "Account/AccountService.h"
#include "Foundation/Clock.h"
#include "Foundation/Log.h"
#include "Onboarding/AuthViewModel.h"
#include "Onboarding/AuthWindowController.h"
#include "Onboarding/WebAuthenticating.h"

#include <QMessageBox>
#include <QPointer>

#include <QCoro/QCoroSignal>

namespace solvane {

namespace {

// Category for notices about account links that arrive unasked or are not used.
const Log signinLog(QStringLiteral("signin"));

// Asks without a nested event loop: the answer arrives with the box's finished().
QCoro::Task<bool> askBeforeReplacing()
{
    // Heap-allocated and deleted by Qt when it closes; open() returns at once and the coroutine
    // resumes when finished() delivers the clicked button.
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Solvane"),
                                QStringLiteral("This link signs you in to another account. Sign out of the current one?"),
                                QMessageBox::Yes | QMessageBox::No);
    box->setTextFormat(Qt::PlainText);
    // Return or Escape keeps the signed-in user unless Yes is chosen explicitly.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QMessageBox> guard(box);
    box->open();
    // With standard buttons, finished() carries the StandardButton value, which is why it is
    // compared with QMessageBox::Yes.
    const int answer = co_await qCoro(box, &QMessageBox::finished);
    Q_UNUSED(guard);
    co_return answer == QMessageBox::Yes;
}

} // namespace

// An empty confirmReplace falls back to the message box above. m_self is a heap cell holding this;
// it dies with the coordinator, which is how suspended coroutines and the model's callback notice.
AuthCoordinator::AuthCoordinator(std::shared_ptr<AccountService> account, std::shared_ptr<WebAuthenticating> webAuth,
                                 std::shared_ptr<Clock> clock, const CompositorStatus &compositor,
                                 DesktopScreens screens, ConfirmReplace confirmReplace)
    : m_account(std::move(account))
    , m_webAuth(std::move(webAuth))
    , m_clock(std::move(clock))
    , m_compositor(compositor)
    , m_screens(std::move(screens))
    , m_confirmReplace(confirmReplace ? std::move(confirmReplace) : ConfirmReplace(askBeforeReplacing))
    , m_self(std::make_shared<AuthCoordinator *>(this))
{
}

// The window controller was given the raw m_vm pointer, so it is released before the model.
AuthCoordinator::~AuthCoordinator()
{
    m_windowController.reset();
    m_vm.reset();
}

void AuthCoordinator::showIfNeeded(std::function<void()> onAuthenticated)
{
    // Stored so the model's authenticated callback, created once in present(), always calls the
    // latest one.
    m_onAuthenticated = onAuthenticated;
    // The task runs until its first co_await and then continues on its own; dropping the handle
    // does not cancel it.
    auto task = decide(std::move(onAuthenticated));
    Q_UNUSED(task);
}

QCoro::Task<void> AuthCoordinator::decide(std::function<void()> callback)
{
    std::weak_ptr<AuthCoordinator *> alive = m_self;
    // Local copy keeps the service alive across the suspension even if the coordinator goes away.
    auto account = m_account;
    const auto session = co_await account->currentSession();
    if (alive.expired())
        co_return;
    // Only a stored session with a confirmed e-mail skips the window; no session, a failed lookup
    // or an unconfirmed address all show the welcome screen.
    if (session && session.value() && session.value()->emailConfirmed) {
        if (callback)
            callback();
        co_return;
    }
    present(AuthRoute::welcome);
}

void AuthCoordinator::showForced()
{
    present(AuthRoute::welcome);
}

void AuthCoordinator::bringForward()
{
    // An existing window is only raised, keeping its current route.
    if (m_vm && m_windowController) {
        m_windowController->show();
        return;
    }
    present(AuthRoute::welcome);
}

void AuthCoordinator::present(AuthRoute route)
{
    if (!m_vm) {
        std::weak_ptr<AuthCoordinator *> weak = m_self;
        // The model always starts on welcome and is then moved with go(route), so a second
        // present() reuses it and only changes the page.
        m_vm = std::make_unique<AuthViewModel>(m_account, m_webAuth, AuthRoute::welcome,
                                               [weak] {
                                                   auto self = weak.lock();
                                                   if (self && (*self)->m_onAuthenticated) {
                                                       // Copied before the call, so the running function
                                                       // stays valid even if it replaces m_onAuthenticated.
                                                       const auto callback = (*self)->m_onAuthenticated;
                                                       callback();
                                                   }
                                               },
                                               m_clock);
    }
    m_vm->go(route);
    // Created after the model because it takes the model's pointer.
    if (!m_windowController)
        m_windowController = std::make_unique<AuthWindowController>(m_vm.get(), m_compositor, m_screens);
    m_windowController->show();
}

void AuthCoordinator::handleDeepLink(const QUrl &url)
{
    auto task = completeDeepLink(url);
    Q_UNUSED(task);
}

QCoro::Task<void> AuthCoordinator::completeDeepLink(QUrl url)
{
    // The browser coming back from a sign-in this window is waiting for.
    if (m_webAuth && m_webAuth->deliver(url))
        co_return;
    std::weak_ptr<AuthCoordinator *> alive = m_self;
    auto account = m_account;
    // Read before the session lookup, so it reflects the state when the link arrived.
    const bool pending = account->hasPendingCallback();
    const auto session = co_await account->currentSession();
    if (alive.expired())
        co_return;
    // Unlike decide(), any stored session counts, confirmed or not.
    const bool signedIn = session && session.value();
    if (!pending) {
        // Nothing waits for a link: a reset link from an older request, or
        // one that was used already. Nothing is sent; a signed-out user is
        // told so, a signed-in one is not disturbed.
        signinLog.notice("AuthCoordinator: an account link arrived with no sign-in waiting for it");
        if (!signedIn) {
            present(AuthRoute::forgotPassword);
            m_vm->showRecoveryLinkExpired();
        }
        co_return;
    }
    if (signedIn) {
        // Copied so the function object outlives the suspension; a dropped coordinator or a No
        // leaves the link unused.
        auto confirm = m_confirmReplace;
        const bool replace = co_await confirm();
        if (alive.expired() || !replace) {
            signinLog.notice("AuthCoordinator: kept the signed-in user; the account link was not used");
            co_return;
        }
    }
    const auto result = co_await account->handleOAuthCallback(url);
    if (alive.expired())
        co_return;
    // A successful callback means a recovery session, so the user sets a new password; a failure
    // shows the reset form with the expired-link notice.
    if (result) {
        present(AuthRoute::setNewPassword);
        co_return;
    }
    present(AuthRoute::forgotPassword);
    m_vm->showRecoveryLinkExpired();
}

void AuthCoordinator::finishHandoff(bool animated)
{
    // Zero seconds closes the window without a fade.
    if (m_windowController)
        m_windowController->fadeOutAndClose(animated ? handoffFadeSeconds : 0);
}

void AuthCoordinator::clearForm()
{
    if (m_vm)
        m_vm->clearAll();
}

std::optional<QRect> AuthCoordinator::presentedWindowFrame() const
{
    // Callers get a frame only for a window on screen; isWindowVisible also guards the controller
    // pointer.
    if (!isWindowVisible())
        return std::nullopt;
    return m_windowController->window()->frameGeometry();
}

bool AuthCoordinator::isWindowVisible() const
{
    return m_windowController && m_windowController->isVisible();
}

} // namespace solvane

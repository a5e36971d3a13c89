/*
 * Decides when the onboarding window opens and on which step, and closes a window it opened by
 * itself once setup is complete. A presentation refreshes permission statuses, picks the landing
 * step, then runs a detached coroutine that loads the view model and shows the window only if the
 * user has not changed meanwhile. Each presentation gets a shared Presentation record:
 * awaitPendingPresent parks a Waker on the latest one, and complete() fires them. The
 * coordinator's address lives in a shared cell that the destructor sets to nullptr, so coroutines
 * and the close callback, which hold only a weak handle to it, find nullptr rather than a dead
 * object.
 */
#include "Onboarding/OnboardingCoordinator.h"

#include "Foundation/UserDefaults.h"
#include "Foundation/Waker.h"
#include "Onboarding/OnboardingViewModel.h"
#include "PermissionsKit/PermissionStatusStore.h"

#include <vector>

namespace solvane {

// Completion state of one presentation, shared between the coroutine that runs it and anyone
// awaiting it; it stays alive as long as either holds it.
struct OnboardingCoordinator::Presentation
{
    bool done = false;
    std::vector<std::shared_ptr<Waker>> waiters;

    void complete()
    {
        done = true;
        // The list is emptied before firing, so a second complete() (the destructor after the
        // coroutine already finished) fires nobody twice.
        for (const auto &waiter : std::exchange(waiters, {}))
            waiter->fire(true);
    }
};

OnboardingCoordinator::OnboardingCoordinator(std::shared_ptr<PermissionStatusStore> permissions,
                                             std::shared_ptr<ProfileSyncService> profileSync,
                                             std::shared_ptr<UserDefaults> defaults,
                                             std::function<void(const QString &)> onSaveError,
                                             WindowEffects effects, OnboardingWindowController::PickerFactory makePicker)
    : m_vm(std::make_unique<OnboardingViewModel>(std::move(permissions), std::move(profileSync), defaults,
                                                 std::move(onSaveError)))
    , m_windowController(std::make_unique<OnboardingWindowController>(m_vm.get(), effects, std::move(makePicker)))
    , m_defaults(std::move(defaults))
    , m_self(std::make_shared<OnboardingCoordinator *>(this))
{
    // The callback holds a weak handle to the self cell, not `this`: once the destructor has
    // nulled the cell, a late close does nothing.
    std::weak_ptr<OnboardingCoordinator *> weak = m_self;
    m_windowController->setOnClose([weak] {
        auto self = weak.lock();
        if (self && *self && (*self)->m_onDidClose)
            (*self)->m_onDidClose();
    });
}

OnboardingCoordinator::~OnboardingCoordinator()
{
    *m_self = nullptr;
    // Awaiters are released here instead of waiting for a suspended load to resume, since the
    // coroutine will then find the cell empty and show nothing.
    if (m_pendingPresent)
        m_pendingPresent->complete();
}

void OnboardingCoordinator::setCurrentUserID(std::optional<QString> userID)
{
    // Setting the same user again, including nullopt over nullopt, is a no-op, so the generation
    // stays put and a presentation in flight can still show.
    if (userID == m_vm->userID())
        return;
    // Example: a presentation starts at generation 3; a user switch makes it 4; when its load
    // finishes, 3 differs from 4 and the window is not shown.
    ++m_userGeneration;
    m_vm->setUserID(userID);
    // The window shows one user's data only; without a user there is nobody
    // to onboard.
    if (!userID && m_windowController->window())
        m_windowController->close();
}

std::optional<QString> OnboardingCoordinator::currentUserID() const
{
    return m_vm->userID();
}

void OnboardingCoordinator::forgetUser(const QString &userID)
{
    OnboardingViewModel::forgetUser(userID, *m_defaults);
}

bool OnboardingCoordinator::isSetupComplete() const
{
    return OnboardingViewModel::hasCompletedOnboarding(m_vm->userID(), *m_defaults);
}

bool OnboardingCoordinator::isSetupNeeded() const
{
    return !isSetupComplete() || !m_vm->requiredPermissionsGranted();
}

bool OnboardingCoordinator::isWindowVisible() const
{
    return m_windowController->isVisible();
}

OnboardingStep OnboardingCoordinator::landingStep() const
{
    // A finished user can only be missing a permission, so a re-prompt lands on that step.
    if (isSetupComplete())
        return OnboardingStep::permissions;
    const OnboardingStep stored = OnboardingViewModel::furthestStep(m_vm->userID(), *m_defaults);
    if (m_vm->requiredPermissionsGranted())
        return stored;
    // A missing permission caps the stored progress at the permissions step: stored micTest (3)
    // becomes permissions (2), while stored writingPrefs (1) stays 1.
    return rawValue(stored) >= rawValue(OnboardingStep::permissions) ? OnboardingStep::permissions : stored;
}

void OnboardingCoordinator::showIfNeeded(std::optional<QRect> handoffFrom)
{
    if (isSetupNeeded())
        present(true, handoffFrom);
}

void OnboardingCoordinator::showForced()
{
    present(false, std::nullopt);
}

void OnboardingCoordinator::dismissIfReprompt()
{
    // Only a window opened by showIfNeeded is closed; one opened by showForced stays even when
    // nothing is missing.
    if (!m_openedAsReprompt || !isSetupComplete() || !m_vm->requiredPermissionsGranted() || !isWindowVisible())
        return;
    m_windowController->close();
}

void OnboardingCoordinator::present(bool asReprompt, std::optional<QRect> handoffFrame)
{
    m_openedAsReprompt = asReprompt;
    // Refreshed first because landingStep reads the store's last statuses.
    m_vm->refreshPermissions();
    const OnboardingStep landing = landingStep();
    // An earlier presentation keeps running: the later load decides the step.
    auto presentation = std::make_shared<Presentation>();
    // Only the newest record is awaited by later callers; an earlier one is still completed by its
    // own coroutine.
    m_pendingPresent = presentation;
    // The task is not kept; the coroutine finishes on its own and reports only through the
    // Presentation record.
    auto task = runPresentation(m_self, presentation, landing, handoffFrame);
    Q_UNUSED(task);
}

QCoro::Task<void> OnboardingCoordinator::runPresentation(std::weak_ptr<OnboardingCoordinator *> weak,
                                                         std::shared_ptr<Presentation> presentation,
                                                         OnboardingStep landing, std::optional<QRect> handoffFrame)
{
    // Static and given a weak handle, because the coordinator may be destroyed while the load is
    // suspended.
    quint64 generation = 0;
    {
        auto self = weak.lock();
        // Coordinator already gone: the record is still completed so awaiters return.
        if (!self || !*self) {
            presentation->complete();
            co_return;
        }
        generation = (*self)->m_userGeneration;
        auto load = (*self)->m_vm->load(landing);
        co_await std::move(load);
    }
    // Locked again after the await: the destructor may have nulled the cell while the load ran.
    auto self = weak.lock();
    // Signed out or another user meanwhile: this window is not theirs.
    if (self && *self && (*self)->m_userGeneration == generation)
        (*self)->m_windowController->show(handoffFrame, true);
    // Completed whether or not the window was shown, so no awaiter waits forever.
    presentation->complete();
}

QCoro::Task<void> OnboardingCoordinator::awaitPendingPresent()
{
    // Held locally so the record outlives a newer present() replacing m_pendingPresent while this
    // waits.
    const std::shared_ptr<Presentation> presentation = m_pendingPresent;
    // No presentation yet, or already finished: returns at once.
    if (!presentation || presentation->done)
        co_return;
    // complete() fires this waker, which resumes the awaiter below.
    auto waker = std::make_shared<Waker>();
    presentation->waiters.push_back(waker);
    WakerAwaiter awaiter(waker);
    co_await awaiter;
}

} // namespace solvane

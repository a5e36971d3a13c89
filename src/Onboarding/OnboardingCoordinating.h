#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// The first-run onboarding as the application shell drives it. Main thread.
class OnboardingCoordinating
{
public:
    virtual ~OnboardingCoordinating() = default;

    // The signed-in user, whose onboarding progress is kept apart; nothing
    // after sign-out.
    virtual void setCurrentUserID(std::optional<QString> userID) = 0;
    virtual std::optional<QString> currentUserID() const = 0;
    // Removes what this computer keeps of that user's onboarding (the
    // account was deleted).
    virtual void forgetUser(const QString &userID) = 0;
    // The user has not finished onboarding, or a permission is missing.
    virtual bool isSetupNeeded() const = 0;
    // Presents the window as a re-prompt when setup is needed, fading in at
    // `handoffFrom` when given.
    virtual void showIfNeeded(std::optional<QRect> handoffFrom) = 0;
    virtual void showForced() = 0;
    // Completes once the last presentation is on screen (at once without one).
    virtual QCoro::Task<void> awaitPendingPresent() = 0;
    // Closes a re-prompted window once nothing is missing any more.
    virtual void dismissIfReprompt() = 0;
    // Called whenever the onboarding window closes.
    virtual void setOnDidClose(std::function<void()> callback) = 0;
};

} // namespace solvane

#include "WindowPolicy/ScreenCaptureController.h"

#include "Preferences/PolicyNotifications.h"

namespace solvane {

ScreenCaptureController::ScreenCaptureController(NotificationCenter &center, QObject *parent)
    : QObject(parent)
    , m_center(center)
{
}

void ScreenCaptureController::start(bool allowed)
{
    m_isAllowed = allowed;
    applyToAllWindows();
    m_center.post(PolicyNotifications::solvaneScreenCapturePolicyChanged(),
                  {{PolicyNotifications::allowedKey(), allowed}});
    // Registered after the post, so the controller does not hear its own.
    m_observers.clear();
    m_observers.push_back(m_center.addObserver(PolicyNotifications::solvaneScreenCapturePolicyChanged(),
                                               [this](const Notification &n) {
                                                   const QVariant value = n.userInfo.value(PolicyNotifications::allowedKey());
                                                   m_isAllowed = value.typeId() == QMetaType::Bool && value.toBool();
                                                   applyToAllWindows();
                                               }));
}

void ScreenCaptureController::applyToAllWindows()
{
    // Nothing on X11 can exclude a window from capture; the state is kept for
    // the panels that follow the notification.
}

} // namespace solvane

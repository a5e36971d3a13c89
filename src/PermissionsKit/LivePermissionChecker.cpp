/*
 * Reads each status from live facts: accessibility from the accessibility object's trust check,
 * screen capture from a display test, the microphone from an optional device callback, and speech
 * recognition is always authorized. request() acts only for accessibility that is not yet trusted,
 * switching it on, and then re-reads the status. settle() waits on the optional device-list
 * callback.
 */
#include "PermissionsKit/LivePermissionChecker.h"

#include "Foundation/Log.h"
#include "Platform/Accessibility/Accessibility.h"

#include <QGuiApplication>

namespace solvane {

namespace {

bool talksToXDisplay()
{
    // True only on Qt's xcb platform, so under any other platform screen capture reads as not
    // determined.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

LivePermissionChecker::LivePermissionChecker(std::shared_ptr<Accessibility> accessibility,
                                             std::function<bool()> displayReachable, InputDevices inputDevices)
    : m_accessibility(std::move(accessibility))
    , m_displayReachable(displayReachable ? std::move(displayReachable) : std::function<bool()>(talksToXDisplay))
    , m_inputDevices(std::move(inputDevices))
{
}

PermissionStatus LivePermissionChecker::status(Permission permission) const
{
    switch (permission) {
    case Permission::accessibility:
        // Without an accessibility object the status is not determined, never denied.
        return m_accessibility && m_accessibility->isTrusted() ? PermissionStatus::authorized
                                                               : PermissionStatus::notDetermined;
    case Permission::screenRecording:
        return m_displayReachable() ? PermissionStatus::authorized : PermissionStatus::notDetermined;
    case Permission::microphone: {
        // With no exist callback the microphone counts as present. Nullopt, meaning the list is
        // not known yet, gives not determined, and false gives restricted.
        const std::optional<bool> exist = m_inputDevices.exist ? m_inputDevices.exist() : std::optional<bool>(true);
        if (!exist)
            return PermissionStatus::notDetermined;
        return *exist ? PermissionStatus::authorized : PermissionStatus::restricted;
    }
    case Permission::speechRecognition:
        return PermissionStatus::authorized;
    }
    // Reached only for a value outside the four named ones.
    return PermissionStatus::notDetermined;
}

QCoro::Task<PermissionStatus> LivePermissionChecker::request(Permission permission)
{
    if (permission == Permission::accessibility && m_accessibility && !m_accessibility->isTrusted()) {
        // The copied shared pointer keeps the accessibility object alive across the await.
        auto accessibility = m_accessibility;
        const auto switched = co_await accessibility->enableAccessibility(std::nullopt);
        if (!switched)
            Log(QStringLiteral("permissions")).notice("Permissions: could not switch accessibility on");
    }
    // A failure is only logged; the caller learns the outcome from the re-read status.
    co_return status(permission);
}

void LivePermissionChecker::openSystemSettings(Permission)
{
    // No desktop has a per-application page for these; nothing to open.
}

QCoro::Task<void> LivePermissionChecker::settle(Duration limit)
{
    if (!m_inputDevices.known)
        co_return;
    const auto known = m_inputDevices.known;
    co_await known(limit);
}

} // namespace solvane

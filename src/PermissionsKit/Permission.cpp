/*
 * Converts permissions and statuses to fixed text names and back, and gives each permission's
 * caption. Parsing compares the text against each entry of allPermissions in turn, so only an
 * exact, case-sensitive name matches.
 */
#include "PermissionsKit/Permission.h"

namespace solvane {

QString rawValue(Permission permission)
{
    switch (permission) {
    case Permission::accessibility:
        return QStringLiteral("accessibility");
    case Permission::screenRecording:
        return QStringLiteral("screenRecording");
    case Permission::microphone:
        return QStringLiteral("microphone");
    case Permission::speechRecognition:
        return QStringLiteral("speechRecognition");
    }
    // An empty string results only for a value outside the enum.
    return {};
}

std::optional<Permission> permissionFromRawValue(const QString &raw)
{
    // Example: "microphone" yields Permission::microphone, while "Microphone" or an empty string
    // yields nullopt.
    for (Permission permission : allPermissions) {
        if (rawValue(permission) == raw)
            return permission;
    }
    return std::nullopt;
}

QString caption(Permission permission)
{
    switch (permission) {
    case Permission::accessibility:
        return QStringLiteral("Used for global hotkeys and pasting text back into the app you were using.");
    case Permission::screenRecording:
        return QStringLiteral("Used for Ctrl+Alt+Super+S — capturing the frontmost window.");
    case Permission::microphone:
        return QStringLiteral("Used for dictation in the popup.");
    case Permission::speechRecognition:
        return QStringLiteral("Used for transcribing dictated audio.");
    }
    return {};
}

// Each name spells its enumerator exactly.
QString rawValue(PermissionStatus status)
{
    switch (status) {
    case PermissionStatus::notDetermined:
        return QStringLiteral("notDetermined");
    case PermissionStatus::denied:
        return QStringLiteral("denied");
    case PermissionStatus::authorized:
        return QStringLiteral("authorized");
    case PermissionStatus::restricted:
        return QStringLiteral("restricted");
    }
    return {};
}

} // namespace solvane

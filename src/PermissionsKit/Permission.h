#pragma once

#include <QString>
#include <array>
#include <optional>

namespace solvane {

// The four kinds of access the application needs, in display order.
enum class Permission { accessibility, screenRecording, microphone, speechRecognition };

inline constexpr std::array<Permission, 4> allPermissions{Permission::accessibility, Permission::screenRecording,
                                                          Permission::microphone, Permission::speechRecognition};

QString rawValue(Permission permission);
std::optional<Permission> permissionFromRawValue(const QString &raw);
QString caption(Permission permission);

// `restricted`: nothing this user can allow (for the microphone: there is
// no input device).
enum class PermissionStatus { notDetermined, denied, authorized, restricted };

QString rawValue(PermissionStatus status);

} // namespace solvane

#pragma once

#include <QString>
#include <cstdint>

namespace solvane {

// Why the hot-key registry refused a registration.
struct ShortcutRegistryError
{
    enum class Kind {
        // The display refused the grab; `status` is the X error code
        // (10, BadAccess, when another application holds the combination)
        // or -2 when the keyboard has no key for it.
        carbonStatusFailure,
        // Connecting to the display for hot keys failed; `status` is -1.
        eventHandlerInstallFailed,
        // The stored key code is outside what the registry can translate;
        // `status` is the key code, clamped to 32 bits.
        unsupportedKeyCode,
    };

    Kind kind = Kind::carbonStatusFailure;
    int32_t status = 0;

    bool operator==(const ShortcutRegistryError &) const = default;

    QString description() const;
};

} // namespace solvane

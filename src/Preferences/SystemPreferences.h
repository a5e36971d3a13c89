#pragma once

#include "Foundation/Result.h"
#include "Preferences/DecodingError.h"

#include <QJsonObject>

namespace solvane {

// Application-level switches. JSON: the three keys, always written; each may
// be missing when read and then takes its default.
struct SystemPreferences
{
    // The side panel is allowed.
    bool showSidebar = true;
    // The application shows a taskbar entry.
    bool showInDock = false;
    // The field icon is allowed; it also needs the "fieldIconEnabled" switch.
    bool showFieldIcon = false;

    static SystemPreferences defaultValue() { return {}; }

    bool operator==(const SystemPreferences &) const = default;

    QJsonObject toJson() const;
    static Result<SystemPreferences, DecodingError> fromJson(const QJsonValue &json);
};

} // namespace solvane

#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace solvane {

// What the pill shows when a screenshot could not be taken: one sentence and,
// where the user can fix it, a link to the desktop's settings.
struct ScreenCaptureErrorMessage
{
    QString text;
    std::optional<QUrl> settingsURL;

    bool operator==(const ScreenCaptureErrorMessage &) const = default;
};

} // namespace solvane

#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace solvane {

// The sentence a failed dictation shows, with a link into the desktop's
// settings where the user can fix the cause there.
struct DictationErrorMessage
{
    QString text;
    std::optional<QUrl> settingsURL;

    bool operator==(const DictationErrorMessage &) const = default;
};

} // namespace solvane

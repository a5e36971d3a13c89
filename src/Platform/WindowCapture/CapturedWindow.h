#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace solvane {

// One still image of an application's window, with what the desktop tells
// about the window and its application.
struct CapturedWindow
{
    QImage image;                       // the window's own pixels, at its pixel size
    std::optional<QString> windowTitle;
    std::optional<QString> bundleID;    // the application's desktop-entry id
    std::optional<QString> appName;     // the application's display name
};

} // namespace solvane

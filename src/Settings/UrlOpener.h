#pragma once

#include <QUrl>

namespace solvane {

// Opens web pages and mail links in the desktop's default application.
// Every pane of the settings window goes through one of these. Main thread.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // False when no application took the link.
    virtual bool open(const QUrl &url) = 0;
};

} // namespace solvane

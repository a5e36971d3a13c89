/*
 * Opens a valid URL with the desktop's handler; an invalid one returns false without trying.
 */
#include "Settings/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace solvane {

bool DesktopUrlOpener::open(const QUrl &url)
{
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace solvane

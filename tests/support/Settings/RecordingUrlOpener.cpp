/*
 * Records each url in call order, duplicates included, and returns result.
 */
#include "Settings/RecordingUrlOpener.h"

namespace solvane {

bool RecordingUrlOpener::open(const QUrl &url)
{
    opened << url;
    return result;
}

} // namespace solvane

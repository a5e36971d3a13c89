#pragma once

#include "Settings/UrlOpener.h"

namespace solvane {

// The desktop's handler for the link's scheme (xdg-open and friends).
class DesktopUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override;
};

} // namespace solvane

#include "Rewrite/RewriteHUDPresenting.h"

#include "Foundation/PlatformText.h"

namespace solvane {

void RewriteHUDPresenting::showLimit(const QString &message)
{
    showGuard(message);
}

void RewriteHUDPresenting::showCopied(const QString &)
{
    showGuard(platformText(QStringLiteral("Copied — paste with ⌘V")));
}

QCoro::Task<void> RewriteHUDPresenting::untilBack()
{
    co_return;
}

} // namespace solvane

#include "Rewrite/RewriteHUDPresenting.h"

namespace solvane {

void RewriteHUDPresenting::showLimit(const QString &message)
{
    showGuard(message);
}

void RewriteHUDPresenting::showCopied(const QString &)
{
    showGuard(QStringLiteral("Copied — paste with Ctrl+V"));
}

QCoro::Task<void> RewriteHUDPresenting::untilBack(CancellationToken)
{
    co_return;
}

} // namespace solvane

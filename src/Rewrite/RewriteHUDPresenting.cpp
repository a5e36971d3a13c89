/*
 * Defaults: the limit shows as a guard; untilBack answers at once, true unless cancelled.
 */
#include "Rewrite/RewriteHUDPresenting.h"

namespace solvane {

void RewriteHUDPresenting::showLimit(const QString &message)
{
    showGuard(message);
}

QCoro::Task<bool> RewriteHUDPresenting::untilBack(CancellationToken token)
{
    co_return !token.isCancelled();
}

} // namespace solvane

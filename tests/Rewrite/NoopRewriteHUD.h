#pragma once

#include "Rewrite/RewriteHUDPresenting.h"

namespace solvane {

// Stands in where no status display exists: shows nothing, never waits.
class NoopRewriteHUD final : public RewriteHUDPresenting
{
public:
    void showWorking(std::optional<QPointF>) override {}
    void showDone() override {}
    void showGuard(const QString &) override {}
    void showLimit(const QString &) override {}
    void showCopied(const QString &) override {}
    void hide() override {}
    QCoro::Task<bool> untilBack(CancellationToken token) override { co_return !token.isCancelled(); }
};

} // namespace solvane

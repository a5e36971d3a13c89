#pragma once

#include "Foundation/AsyncStream.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Onboarding/WebAuthenticating.h"

#include <functional>
#include <memory>
#include <optional>

namespace solvane {

// Browser sign-in with the desktop's default browser. The page ends by
// sending the browser to an io.solvane.app:// URL, which the desktop hands
// to the application (through its URL handler and the running instance);
// the application passes it to `deliver()`. Only one sign-in waits at a
// time, and only for `timeLimit`: a closed browser tab cannot be seen.
// Main thread.
class LiveWebAuth final : public WebAuthenticating
{
public:
    static constexpr double timeLimitSeconds = 300;

    // `openUrl` opens a page in the browser; false when it could not.
    LiveWebAuth(std::shared_ptr<Clock> clock, std::function<bool(const QUrl &)> openUrl);
    ~LiveWebAuth() override;

    QCoro::Task<Result<QUrl, WebAuthError>> authenticate(QUrl url, QString callbackScheme) override;
    void cancel() override;

    // Whether a sign-in is waiting for its callback.
    bool isPending() const { return m_pending != nullptr; }
    // Hands a URL that reached the application to the waiting sign-in;
    // true when it was taken (a sign-in waits and the scheme is its own).
    bool deliver(const QUrl &url) override;

private:
    struct Pending;
    std::shared_ptr<Clock> m_clock;
    std::function<bool(const QUrl &)> m_openUrl;
    std::shared_ptr<Pending> m_pending;
};

} // namespace solvane

#pragma once

#include "Foundation/Result.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace solvane {

// Why a browser sign-in gave no callback.
enum class WebAuthError {
    cannotOpenBrowser,  // the browser could not be started
    cancelled,          // the user gave up waiting
    timedOut,           // no callback arrived in time
    unavailable,        // no browser sign-in in this build
    busy,               // another browser sign-in is already waiting
};

// Opens a sign-in page in the browser and waits for the browser to be sent
// back to the application with a URL of `callbackScheme`.
class WebAuthenticating
{
public:
    virtual ~WebAuthenticating() = default;
    virtual QCoro::Task<Result<QUrl, WebAuthError>> authenticate(QUrl url, QString callbackScheme) = 0;
    // Gives up a waiting sign-in (it ends with `cancelled`).
    virtual void cancel() {}
    // Hands a link that reached the application to a waiting sign-in; true
    // when it was taken.
    virtual bool deliver(const QUrl &url)
    {
        Q_UNUSED(url);
        return false;
    }
};

// Always fails; for builds without browser sign-in.
class UnavailableWebAuth final : public WebAuthenticating
{
public:
    QCoro::Task<Result<QUrl, WebAuthError>> authenticate(QUrl, QString) override { co_return WebAuthError::unavailable; }
};

} // namespace solvane

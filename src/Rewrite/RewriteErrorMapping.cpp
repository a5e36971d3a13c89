/*
 * Turns each rewrite failure into the one sentence the user sees. The text-bridge and AI-client
 * overloads switch over their enumerators and return an empty string for any value outside them.
 * The variant overload sends each alternative to its overload, except OtherFailure, which supplies
 * its own description. The quota sentence includes a reset time formatted for the user's locale
 * and time zone.
 */
#include "Rewrite/RewriteErrorMapping.h"

#include "AIClient/BackendReach.h"
#include "Rewrite/RewriteHUDCopy.h"

#include <QLocale>
#include <QRegularExpression>

namespace solvane::RewriteErrorMapping {

QString message(TextBridgeError error)
{
    switch (error) {
    case TextBridgeError::accessibilityPermissionDenied:
        return QStringLiteral("Accessibility permission required. Turn on assistive technologies in your desktop's accessibility settings.");
    case TextBridgeError::pasteboardTimeout:
        return QStringLiteral("Clipboard timed out. Try again.");
    case TextBridgeError::syntheticEventFailed:
        return QStringLiteral("Couldn't post synthetic keystroke. Try again.");
    case TextBridgeError::pasteNotConsumed:
    case TextBridgeError::pasteNotTaken:
        return QStringLiteral("Couldn't insert — the text is on your clipboard. Press Ctrl+V where you want it.");
    case TextBridgeError::pasteSupplanted:
        return QStringLiteral("Couldn't insert — you copied something else meanwhile, which stays on your clipboard.");
    case TextBridgeError::pasteNotSent:
        // No place is known here, so the key is empty and the sentence reads "Copied — the reply
        // is on the clipboard".
        return RewriteHUDCopy::copiedForOwnKeys({});
    case TextBridgeError::canceled:
        return QStringLiteral("Cancelled.");
    }
    return {};
}

QString formatResetTime(const QDateTime &resetAt)
{
    const QLocale locale;
    const QDateTime local = resetAt.toLocalTime();
    // Qt has long and short date formats only; the medium one is the long one
    // without the weekday and with abbreviated month names ("Dec 12, 2026").
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    // Removes the weekday token, the spaces around it and a comma or period after it: "dddd, MMMM
    // d, yyyy" becomes "MMMM d, yyyy", then "MMM d, yyyy" after the month is shortened.
    static const QRegularExpression weekday(QStringLiteral("\\s*\\bdddd\\b[,.]?\\s*"));
    dateFormat.replace(weekday, QString());
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // Catches spaces left at either end when the weekday stood first or last.
    dateFormat = dateFormat.trimmed();
    return locale.toString(local.date(), dateFormat) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QString message(const AIClientError &error)
{
    using Kind = AIClientError::Kind;
    switch (error.kind) {
    case Kind::quotaExceeded:
        // A reset time that is missing or invalid falls back to the sentence without a date.
        if (error.resetAt && error.resetAt->isValid())
            return QStringLiteral("Weekly limit reached. Resets ") + formatResetTime(*error.resetAt)
                + QStringLiteral(".");
        return QStringLiteral("Weekly limit reached. Upgrade your plan or wait for it to reset.");
    case Kind::http:
        // The server's own message is shown as it came, when there is one.
        if (error.message)
            return *error.message;
        return QStringLiteral("Server error. Try again.");
    case Kind::network:
        if (error.urlError) {
            // The backend-reach sentence wins when it has one for this URL error; an empty one
            // falls through to the generic network sentence.
            if (const QString backend = BackendReachText::sentence(backendReach(*error.urlError)); !backend.isEmpty())
                return backend;
        }
        return QStringLiteral("Network error. Check your connection.");
    case Kind::decoding:
        return QStringLiteral("Couldn't parse the response.");
    case Kind::unauthorized:
        return QStringLiteral("Please sign in to continue.");
    case Kind::paymentRequired:
        return QStringLiteral("Your plan is inactive. An active subscription is required to continue.");
    case Kind::emailUnverified:
        return QStringLiteral("Verify your email to continue — check your inbox for the link.");
    case Kind::offline:
        return QStringLiteral("You're offline. Check your connection and try again.");
    case Kind::providerFailed:
        return QStringLiteral("The model failed to respond. Try again.");
    case Kind::canceled:
        return QStringLiteral("Cancelled.");
    case Kind::requestTimedOut:
        return QStringLiteral("Request timed out. Try again.");
    }
    return {};
}

QString message(const RewriteFailure &failure)
{
    return std::visit(
        [](const auto &value) -> QString {
            using T = std::decay_t<decltype(value)>;
            // An OtherFailure needs no mapping; every other alternative resolves to the overload
            // for its own type.
            if constexpr (std::is_same_v<T, OtherFailure>)
                return value.description;
            else
                return message(value);
        },
        failure);
}

bool isLimit(const RewriteFailure &failure)
{
    // get_if yields null for any other alternative, so text-bridge and other failures never count
    // as the limit.
    const auto *error = std::get_if<AIClientError>(&failure);
    return error && error->kind == AIClientError::Kind::quotaExceeded;
}

} // namespace solvane::RewriteErrorMapping

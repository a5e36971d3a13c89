#pragma once

#include "AIClient/AIClientError.h"
#include "TextBridge/TextBridgeError.h"

#include <QString>
#include <variant>

namespace solvane {

// A failure of some other kind than the text bridge's or the AI client's,
// carried with its own user-readable description.
struct OtherFailure
{
    QString description;
    bool operator==(const OtherFailure &) const = default;
};

// Anything a rewrite or an ask request can fail with.
using RewriteFailure = std::variant<TextBridgeError, AIClientError, OtherFailure>;

// One user sentence per failure, shared by both coordinators.
namespace RewriteErrorMapping {
QString message(const RewriteFailure &failure);
QString message(TextBridgeError error);
QString message(const AIClientError &error);

// The weekly-quota failure, whatever its values.
bool isLimit(const RewriteFailure &failure);

// A reset time as the quota sentence shows it: medium date, short time, in
// the current locale and time zone.
QString formatResetTime(const QDateTime &resetAt);
} // namespace RewriteErrorMapping

} // namespace solvane

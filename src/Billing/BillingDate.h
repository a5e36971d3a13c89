#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace solvane {

// Parses an internet date-time ("2026-12-14T09:30:00Z", "…:00.123+02:00"),
// with or without fractional seconds; anything else (a plain date included)
// gives nothing.
std::optional<QDateTime> parseBillingDate(const QString &text);

} // namespace solvane

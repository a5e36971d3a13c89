/*
 * Turns an internet date-time into a UTC QDateTime: a regular expression checks the whole shape,
 * its groups give the numbers, and Qt's date and time types reject impossible values such as 30
 * February.
 */
#include "Billing/BillingDate.h"

#include <QRegularExpression>

namespace solvane {

std::optional<QDateTime> parseBillingDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\.([0-9]+))?(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int millis = 0;
    if (match.hasCaptured(7)) {
        // Fractional seconds are padded, then cut to milliseconds: ".5" becomes "500" and
        // ".123456" becomes "123".
        const QString fraction = (match.captured(7) + QStringLiteral("00")).left(3);
        millis = fraction.toInt();
    }
    const QTime time(number(4), number(5), number(6), millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    // Group 8 is the "Z"; without it, groups 9 to 11 hold the sign, hours and minutes, so "+02:00"
    // gives 7200 seconds.
    if (!match.hasCaptured(8)) {
        if (number(10) > 23 || number(11) > 59)
            return std::nullopt;
        offset = (number(10) * 60 + number(11)) * 60;
        if (match.capturedView(9) == QLatin1String("-"))
            offset = -offset;
    }
    const QDateTime parsed(date, time, Qt::OffsetFromUTC, offset);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

} // namespace solvane

/*
 * Parses version text into numeric parts and pre-release identifiers, and orders two versions.
 * parse splits at the first '-'. Each dot part of the core must be 1 to 18 digits, and each
 * pre-release identifier must be non-empty ASCII letters, digits or '-'. compareVersions compares
 * the numbers, with missing ones counted as 0, then defers to comparePreRelease.
 */
#include "Updates/UpdateVersion.h"

#include <QStringList>
#include <vector>

namespace solvane {
namespace {

struct ParsedVersion
{
    std::vector<qulonglong> numbers;
    QStringList preRelease; // empty for a release
};

bool isDigits(const QString &text)
{
    // At most 18 digits, so toULongLong never overflows.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

std::optional<ParsedVersion> parse(const QString &text)
{
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    // Only the first '-' splits; later ones stay inside pre-release identifiers, as in "1.0-rc-1".
    const qsizetype dash = text.indexOf(u'-');
    const QString core = dash < 0 ? text : text.left(dash);
    ParsedVersion parsed;
    for (const QString &part : core.split(u'.')) {
        if (!isDigits(part))
            return std::nullopt;
        parsed.numbers.push_back(part.toULongLong());
    }
    if (dash >= 0) {
        parsed.preRelease = text.mid(dash + 1).split(u'.');
        for (const QString &identifier : parsed.preRelease) {
            if (identifier.isEmpty())
                return std::nullopt;
            for (QChar c : identifier) {
                if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-')
                    return std::nullopt;
            }
        }
    }
    return parsed;
}

int sign(qlonglong value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int comparePreRelease(const QStringList &a, const QStringList &b)
{
    // A release sorts after any pre-release of the same numbers.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? 1 : -1);
    // Example: rc.2 against rc.10 compares 2 with 10 numerically and gives -1, although "10" would
    // sort first as text.
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        const bool aNumeric = isDigits(a[i]);
        const bool bNumeric = isDigits(b[i]);
        int order = 0;
        if (aNumeric && bNumeric) {
            const qulonglong x = a[i].toULongLong(), y = b[i].toULongLong();
            order = x < y ? -1 : (x > y ? 1 : 0);
        } else if (aNumeric != bNumeric) {
            order = aNumeric ? -1 : 1; // numbers sort before words
        } else {
            // QString::compare may return any signed value; sign folds it to -1, 0 or 1.
            order = sign(a[i].compare(b[i]));
        }
        if (order != 0)
            return order;
    }
    // When the common identifiers are equal, the shorter list sorts first: "rc" comes before
    // "rc.1".
    return sign(qlonglong(a.size()) - qlonglong(b.size()));
}

} // namespace

std::optional<int> compareVersions(const QString &a, const QString &b)
{
    const auto x = parse(a);
    const auto y = parse(b);
    if (!x || !y)
        return std::nullopt;
    const size_t count = std::max(x->numbers.size(), y->numbers.size());
    for (size_t i = 0; i < count; ++i) {
        // Example: 1.4 against 1.4.0 pads the first with 0, so the numbers are equal here.
        const qulonglong p = i < x->numbers.size() ? x->numbers[i] : 0;
        const qulonglong q = i < y->numbers.size() ? y->numbers[i] : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return comparePreRelease(x->preRelease, y->preRelease);
}

bool isNewerVersion(const QString &candidate, const QString &current)
{
    const auto order = compareVersions(candidate, current);
    // If either text is not a version, the result is false.
    return order && *order > 0;
}

} // namespace solvane

/*
 * Keeps each token's original value and gives the tokens back as a longest-first list or as token
 * and value pairs.
 */
#include "Masking/TokenMap.h"

#include <algorithm>

namespace solvane {

void TokenMap::record(const QString &token, const QString &original)
{
    m_entries.insert(token, original);
}

QStringList TokenMap::tokensByLengthDescending() const
{
    QStringList tokens = m_entries.keys();
    // A stable sort keeps tokens of equal length in the order keys() returned them.
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return tokens;
}

std::vector<TokenMap::Pair> TokenMap::pairs() const
{
    std::vector<Pair> result;
    // Reserving the entry count avoids regrowing while copying.
    result.reserve(m_entries.size());
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        result.push_back({it.key(), it.value()});
    return result;
}

} // namespace solvane

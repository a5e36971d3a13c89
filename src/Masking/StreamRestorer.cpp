#include "Masking/StreamRestorer.h"

#include <QMutexLocker>
#include <algorithm>

namespace solvane {

namespace {
qsizetype longestLength(const QStringList &tokens)
{
    qsizetype longest = 0;
    for (const QString &token : tokens)
        longest = std::max(longest, token.size());
    return longest;
}
} // namespace

StreamRestorer::StreamRestorer(TokenMap tokenMap)
    : m_map(std::move(tokenMap))
    , m_tokens(m_map.tokensByLengthDescending())
    , m_maxTokenLength(longestLength(m_tokens))
{
}

void StreamRestorer::replaceTokens(QString &text) const
{
    // Every token begins with "[": without one there is nothing to replace.
    if (text.isEmpty() || m_tokens.isEmpty() || !text.contains(u'['))
        return;
    for (const QString &token : m_tokens) {
        if (m_map.contains(token) && text.contains(token))
            text.replace(token, m_map.original(token));
    }
}

QString StreamRestorer::restore(const QString &piece)
{
    if (m_maxTokenLength < 1)
        return piece;

    QMutexLocker locker(&m_lock);
    QString working = m_buffer + piece;
    replaceTokens(working);

    // Hold the longest tail that some token begins with. Tokens begin with
    // "[", so only a tail starting at a bracket can qualify.
    const qsizetype bound = std::min(working.size(), m_maxTokenLength - 1);
    qsizetype holdBack = 0;
    for (qsizetype length = bound; length >= 1; --length) {
        const qsizetype start = working.size() - length;
        if (working[start] != u'[')
            continue;
        const QStringView tail = QStringView(working).sliced(start);
        const bool prefix = std::any_of(m_tokens.begin(), m_tokens.end(),
                                        [&](const QString &token) { return token.startsWith(tail); });
        if (prefix) {
            holdBack = length;
            break;
        }
    }
    m_buffer = working.right(holdBack);
    working.chop(holdBack);
    return working;
}

QString StreamRestorer::flush()
{
    if (m_maxTokenLength < 1)
        return {};
    QMutexLocker locker(&m_lock);
    QString working = std::exchange(m_buffer, QString());
    replaceTokens(working);
    return working;
}

} // namespace solvane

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

QHash<QString, QString> valuesOf(const TokenMap &map)
{
    QHash<QString, QString> values;
    for (auto it = map.entries().cbegin(); it != map.entries().cend(); ++it)
        values.insert(it.key(), it.value());
    return values;
}

QSet<QString> prefixesOf(const QStringList &tokens)
{
    QSet<QString> prefixes;
    for (const QString &token : tokens) {
        for (qsizetype length = 1; length < token.size(); ++length)
            prefixes.insert(token.left(length));
    }
    return prefixes;
}
} // namespace

StreamRestorer::StreamRestorer(TokenMap tokenMap)
    : m_map(std::move(tokenMap))
    , m_tokens(m_map.tokensByLengthDescending())
    , m_maxTokenLength(longestLength(m_tokens))
    , m_values(valuesOf(m_map))
    , m_prefixes(prefixesOf(m_tokens))
{
}

void StreamRestorer::replaceTokens(QString &text) const
{
    // Every token begins with "[": without one there is nothing to replace.
    if (text.isEmpty() || m_tokens.isEmpty() || !text.contains(u'['))
        return;
    // One pass over the text, looking up the bracketed run at each "[". This
    // replaces exactly what replacing each token everywhere would: tokens are
    // "[" + tag + "_" + number + "]", so none contains another, and masked
    // values never contain a bracket, so a replacement cannot form a token.
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'[', from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u']', open + 1);
        if (close < 0)
            break;
        if (close - open + 1 > m_maxTokenLength) {
            from = open + 1;
            continue;
        }
        const auto value = m_values.constFind(text.mid(open, close - open + 1));
        if (value == m_values.constEnd()) {
            from = open + 1;
            continue;
        }
        out.append(QStringView(text).sliced(copied, open - copied));
        out.append(*value);
        copied = close + 1;
        from = close + 1;
    }
    if (copied == 0)
        return;
    out.append(QStringView(text).sliced(copied));
    text = std::move(out);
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
        if (m_prefixes.contains(working.right(length))) {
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

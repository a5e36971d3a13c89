#pragma once

#include "Masking/TokenMap.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

namespace solvane {

// Puts masked values back into a reply that arrives in pieces. A token may be
// cut between two pieces, so the tail that could still grow into a token
// (at most the longest token's length minus one) is held until the next
// piece. One restorer per request; calls may come from any thread.
class StreamRestorer
{
public:
    explicit StreamRestorer(TokenMap tokenMap);

    bool isNoop() const { return m_maxTokenLength == 0; }

    // The text that can be shown now, possibly empty.
    QString restore(const QString &piece);
    // Everything still held, tokens replaced; an unfinished token comes out as it is.
    QString flush();

private:
    void replaceTokens(QString &text) const;

    const TokenMap m_map;
    const QStringList m_tokens; // longest first
    const qsizetype m_maxTokenLength;
    // Token → value, and every proper prefix of a token, for lookups at a "[".
    const QHash<QString, QString> m_values;
    const QSet<QString> m_prefixes;
    QMutex m_lock;
    QString m_buffer;
};

} // namespace solvane

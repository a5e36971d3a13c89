/*
 * Splits a stream into lines as chunks arrive. feed() adds each run before a break to the held
 * partial line and emits it, and keeps the rest plus a pending-CR flag for the next call. finish()
 * flushes the held tail.
 */
#include "Platform/Http/LineSplitter.h"

namespace solvane {

QList<QByteArray> LineSplitter::feed(const QByteArray &chunk)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype size = chunk.size();
    if (m_skipLineFeed && size > 0) {
        m_skipLineFeed = false;
        if (chunk.at(0) == '\n')
            start = 1;
    }
    for (qsizetype i = start; i < size; ++i) {
        const char c = chunk.at(i);
        if (c != '\n' && c != '\r')
            continue;
        m_buffer.append(chunk.constData() + start, i - start);
        lines.append(std::exchange(m_buffer, QByteArray()));
        if (c == '\r') {
            if (i + 1 < size) {
                if (chunk.at(i + 1) == '\n')
                    ++i;
            } else {
                // "a\r" then "\nb" yields only "a"; the next call swallows the LF.
                m_skipLineFeed = true;
            }
        }
        start = i + 1;
    }
    if (start < size)
        m_buffer.append(chunk.constData() + start, size - start);
    return lines;
}

QList<QByteArray> LineSplitter::finish()
{
    m_skipLineFeed = false;
    if (m_buffer.isEmpty())
        return {};
    return {std::exchange(m_buffer, QByteArray())};
}

} // namespace solvane

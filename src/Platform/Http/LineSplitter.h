#pragma once

#include <QByteArray>
#include <QList>

namespace solvane {

// Cuts a byte stream into lines as it arrives. A line ends at a line feed, a
// carriage return, or the two together, even when the pair is split between
// two chunks; the break is not part of the line.
class LineSplitter
{
public:
    // The lines completed by `chunk`.
    QList<QByteArray> feed(const QByteArray &chunk);
    // The unterminated last line, if any, at the end of the stream.
    QList<QByteArray> finish();

    // Bytes held for an unfinished line.
    qsizetype pending() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    bool m_skipLineFeed = false; // the last chunk ended with a carriage return
};

} // namespace solvane

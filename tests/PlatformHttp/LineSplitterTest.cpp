/*
 * Tests LineSplitter, which takes bytes in arbitrary chunks and returns finished lines without
 * their endings. LF, CRLF and a lone CR each count as one break. An unfinished line is held until
 * its break arrives or `finish` flushes it.
 */
#include "Platform/Http/LineSplitter.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

QList<QByteArray> splitAll(const QList<QByteArray> &chunks)
{
    LineSplitter splitter;
    QList<QByteArray> lines;
    for (const QByteArray &chunk : chunks)
        lines += splitter.feed(chunk);
    // `finish` returns the last line when it had no break.
    lines += splitter.finish();
    return lines;
}

// Returns the first wrong result, or `expected`, so a failure prints the lines actually got; cuts
// run from 0 to the full size, so empty chunks at either end are tried too.
QList<QByteArray> splitEveryWay(const QByteArray &text, const QList<QByteArray> &expected)
{
    // Every cut into two chunks must give the same lines as the whole text.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        const auto lines = splitAll({text.left(cut), text.mid(cut)});
        if (lines != expected)
            return lines;
    }
    return expected;
}

} // namespace

TEST(LineSplitterTest, BreaksAtEveryKindOfLineEndWhereverTheChunksAreCut)
{
    struct Case
    {
        QByteArray text;
        QList<QByteArray> lines;
    };
    const Case cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"data: x\n\ndata: [DONE]", {"data: x", "", "data: [DONE]"}},
        {"", {}},
        {"\n", {""}},
        {"tail without break", {"tail without break"}},
        {"h\xc3\xa9llo\n", {"h\xc3\xa9llo"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitEveryWay(c.text, c.lines), c.lines) << c.text.toStdString();
}

TEST(LineSplitterTest, HoldsAnUnfinishedLineUntilItsBreakArrives)
{
    LineSplitter splitter;
    EXPECT_TRUE(splitter.feed("data: {\"cho").isEmpty());
    // The 11 bytes of `data: {"cho` wait for their break.
    EXPECT_EQ(splitter.pending(), 11);
    EXPECT_EQ(splitter.feed("ices\"}\r"), (QList<QByteArray>{"data: {\"choices\"}"}));
    // The line feed of a split CRLF pair is not an empty line.
    EXPECT_TRUE(splitter.feed("\n").isEmpty());
    EXPECT_TRUE(splitter.finish().isEmpty());
}

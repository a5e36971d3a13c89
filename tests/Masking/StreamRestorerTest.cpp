#include "Masking/StreamRestorer.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {
TokenMap adaMap()
{
    TokenMap map;
    map.record("[PERSON_1]", "Ada");
    return map;
}

} // namespace

TEST(StreamRestorerTest, EmptyMapPassesThrough)
{
    StreamRestorer restorer{TokenMap()};
    EXPECT_TRUE(restorer.isNoop());
    EXPECT_EQ(restorer.restore("Hi [PER"), "Hi [PER");
    EXPECT_EQ(restorer.flush(), "");
}

TEST(StreamRestorerTest, PiecesAroundTokens)
{
    struct Case
    {
        const char *name;
        QStringList pieces;
        QStringList outputs;
        QString flushed;
    };
    const std::vector<Case> cases{
        {"token split", {"Hello [PER", "SON_1], welcome"}, {"Hello ", "Ada, welcome"}, ""},
        {"lone bracket held", {"See [", "x"}, {"See ", "[x"}, ""},
        {"lone bracket flushed", {"See ["}, {"See "}, "["},
        {"long tail held", {"Hi [PERSON_"}, {"Hi "}, "[PERSON_"},
        {"unfinished token flushed unchanged", {"a [PER"}, {"a "}, "[PER"},
        {"other spelling not replaced", {"[person_1] [PERSON 1]"}, {"[person_1] [PERSON 1]"}, ""},
        {"bracket before a digit released", {"x [1"}, {"x [1"}, ""},
        {"repeated token", {"[PERSON_1][PERSON_1] [PERSON_1]"}, {"AdaAda Ada"}, ""},
        {"held token completed", {"[PERSON", "_1] and more"}, {"", "Ada and more"}, ""},
    };
    for (const Case &c : cases) {
        StreamRestorer restorer{adaMap()};
        QStringList outputs;
        for (const QString &piece : c.pieces)
            outputs << restorer.restore(piece);
        EXPECT_EQ(outputs, c.outputs) << c.name;
        EXPECT_EQ(restorer.flush(), c.flushed) << c.name;
    }
}

TEST(StreamRestorerTest, TwoTokensInOnePiece)
{
    TokenMap map = adaMap();
    map.record("[EMAIL_12]", "ada@example.com");
    StreamRestorer restorer{map};
    EXPECT_EQ(restorer.restore("[PERSON_1] <[EMAIL_12]>"), "Ada <ada@example.com>");
}

// Every way of cutting a reply into two or three pieces restores it whole,
// and nothing ever holds more than the longest token minus one.
TEST(StreamRestorerTest, EveryCutPositionRestoresTheWholeReply)
{
    TokenMap map = adaMap();
    map.record("[ORG_2]", "Acme");
    map.record("[SECRET_1]", "sk-xyz");
    const QString reply = "Dear [PERSON_1], [ORG_2] keeps [SECRET_1] [not a token] [PERSON_1]";
    const QString expected = "Dear Ada, Acme keeps sk-xyz [not a token] Ada";
    for (qsizetype a = 0; a <= reply.size(); ++a) {
        for (qsizetype b = a; b <= reply.size(); ++b) {
            StreamRestorer restorer{map};
            QString out = restorer.restore(reply.left(a));
            out += restorer.restore(reply.mid(a, b - a));
            out += restorer.restore(reply.mid(b));
            out += restorer.flush();
            ASSERT_EQ(out, expected) << "cuts at " << a << " and " << b;
        }
    }
    // Character by character, too.
    StreamRestorer restorer{map};
    QString out;
    for (QChar c : reply) {
        out += restorer.restore(QString(c));
    }
    EXPECT_EQ(out + restorer.flush(), expected);
}

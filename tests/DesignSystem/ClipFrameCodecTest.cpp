/*
 * Round-trips ClipFrameCodec's fixed-size frame header: a size and an optional position written by
 * header() come back unchanged from parseHeader(), and pixelBytes counts four bytes per pixel.
 * parseHeader must refuse input that is short by one byte, has a wrong first byte, is plain text,
 * or has a side that is zero, negative or above maxSide. A side of exactly maxSide is still
 * accepted.
 */
#include "DesignSystem/ClipFrameCodec.h"

#include <gtest/gtest.h>

using namespace solvane;
using namespace std::chrono_literals;

TEST(ClipFrameCodecTest, HeadersComeBackAsWrittenAndNothingElseIsTaken)
{
    const QByteArray written = ClipFrameCodec::header(QSize(640, 400), 13500ms);
    ASSERT_EQ(written.size(), ClipFrameCodec::headerSize);
    const auto parsed = ClipFrameCodec::parseHeader(written.constData(), written.size());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->size, QSize(640, 400));
    EXPECT_EQ(parsed->position, 13500ms);
    // 640×400 at four bytes per pixel is 1,024,000 bytes.
    EXPECT_EQ(ClipFrameCodec::pixelBytes(parsed->size), 640 * 400 * 4);

    // A missing position survives the round trip as nullopt, kept apart from 0 ms.
    const QByteArray unknownPlace = ClipFrameCodec::header(QSize(1, 1), std::nullopt);
    EXPECT_EQ(ClipFrameCodec::parseHeader(unknownPlace.constData(), unknownPlace.size())->position, std::nullopt);

    // Bytes that are not a header this side writes, e.g. from a player that
    // prints text or lost its place in the stream.
    QByteArray badMarker = written;
    // Only the first byte changes, so the rest of this header stays valid and the marker alone
    // must cause the refusal.
    badMarker[0] = 'y';
    const struct
    {
        const char *name;
        QByteArray bytes;
    } refused[] = {
        {"short", written.left(ClipFrameCodec::headerSize - 1)},
        {"marker", badMarker},
        {"text", QByteArray("y\ny\ny\ny\ny\ny\ny\ny\n")},
        {"no width", ClipFrameCodec::header(QSize(0, 400), 0ms)},
        {"negative height", ClipFrameCodec::header(QSize(640, -1), 0ms)},
        {"too wide", ClipFrameCodec::header(QSize(ClipFrameCodec::maxSide + 1, 1), 0ms)},
        {"too tall", ClipFrameCodec::header(QSize(1, ClipFrameCodec::maxSide + 1), 0ms)},
    };
    // Each refused case must yield nullopt; the case name is printed on failure.
    for (const auto &c : refused)
        EXPECT_FALSE(ClipFrameCodec::parseHeader(c.bytes.constData(), c.bytes.size()).has_value()) << c.name;
    // The bound is inclusive: a width equal to maxSide parses.
    EXPECT_TRUE(ClipFrameCodec::parseHeader(ClipFrameCodec::header(QSize(ClipFrameCodec::maxSide, 1), 0ms).constData(),
                                            ClipFrameCodec::headerSize)
                    .has_value());
}

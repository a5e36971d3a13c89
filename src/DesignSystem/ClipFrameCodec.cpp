/*
 * Writes and checks the frame header by copying a plain struct of four 32-bit fields byte for
 * byte, so the struct's layout is the wire format.
 */
#include "DesignSystem/ClipFrameCodec.h"

#include <cstring>

namespace solvane {

namespace {
constexpr quint32 marker = 0x534c4346; // "SLCF"

struct Wire
{
    quint32 marker;
    qint32 width;
    qint32 height;
    qint32 positionMs; // -1: not known
};
// If padding or a field change alters the size, the build fails rather than letting the ends
// disagree.
static_assert(sizeof(Wire) == ClipFrameCodec::headerSize);
} // namespace

QByteArray ClipFrameCodec::header(QSize size, std::optional<std::chrono::milliseconds> position)
{
    // A missing, negative or over-large position goes out as -1. For example, 3,000,000,000 ms
    // does not fit and becomes not known.
    const Wire wire{marker, size.width(), size.height(),
                    position && position->count() >= 0 && position->count() <= INT32_MAX ? qint32(position->count()) : -1};
    return QByteArray(reinterpret_cast<const char *>(&wire), sizeof wire);
}

std::optional<ClipFrameCodec::Header> ClipFrameCodec::parseHeader(const char *data, qsizetype size)
{
    if (size < headerSize)
        return std::nullopt;
    Wire wire;
    // The bytes are copied, not cast, because the data need not be aligned.
    std::memcpy(&wire, data, sizeof wire);
    if (wire.marker != marker || wire.width <= 0 || wire.height <= 0 || wire.width > maxSide
        || wire.height > maxSide || wire.positionMs < -1)
        return std::nullopt;
    Header header{QSize(wire.width, wire.height), std::nullopt};
    if (wire.positionMs >= 0)
        header.position = std::chrono::milliseconds(wire.positionMs);
    return header;
}

} // namespace solvane

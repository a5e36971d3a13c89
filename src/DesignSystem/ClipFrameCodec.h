#pragma once

#include <QByteArray>
#include <QSize>
#include <chrono>
#include <optional>

namespace solvane {

// How the clip player process hands its frames over a pipe: a fixed header
// (a marker, width, height and the frame's place in the clip, native byte
// order: both ends run on one machine), then width × height pixels of 32-bit
// RGB, rows without padding.
class ClipFrameCodec
{
public:
    struct Header
    {
        QSize size;
        std::optional<std::chrono::milliseconds> position;
    };

    static constexpr qsizetype headerSize = 16;
    // The largest side taken from the other end; anything larger is a fault.
    static constexpr int maxSide = 4096;

    static QByteArray header(QSize size, std::optional<std::chrono::milliseconds> position);
    // Nothing when the bytes are not a header this side writes.
    static std::optional<Header> parseHeader(const char *data, qsizetype size);
    static qsizetype pixelBytes(QSize size) { return qsizetype(size.width()) * size.height() * 4; }
};

} // namespace solvane

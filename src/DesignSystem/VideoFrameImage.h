#pragma once

#include <QImage>

class QVideoFrame;

namespace solvane {

// A decoded video frame as an image, converted on the processor. Qt's own
// conversion renders YUV frames through a graphics context, which loads the
// OpenGL stack into the process for good; clips here are small enough to
// convert by hand.
class VideoFrameImage
{
public:
    // The frame's pixels; a null image for a format this does not convert
    // (planar and semi-planar 4:2:0 YUV and packed 32-bit RGB are covered).
    static QImage convert(const QVideoFrame &frame);
};

} // namespace solvane

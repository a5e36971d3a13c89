#pragma once

#include "Foundation/Result.h"
#include "ScreenCapture/ScreenCaptureError.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <optional>

namespace solvane {

// Reduces an image to a bounded long edge and encodes it as JPEG, entirely in
// memory. Stateless; safe on any thread.
namespace JPEGEncoder {

// The size the image is drawn at before encoding: unchanged while the long
// edge is within `maxLongEdge`, else scaled by maxLongEdge / long edge with
// each side rounded to the nearest pixel (halves away from zero).
QSize downscaledSize(QSize size, int maxLongEdge);

// `quality` runs from 0 to 1. Fails with encodingFailed.
Result<QByteArray, ScreenCaptureError> encode(const QImage &image, int maxLongEdge, double quality);

// The pixel size written in JPEG data's header; none when it cannot be read.
std::optional<QSize> pixelSize(const QByteArray &jpegData);

} // namespace JPEGEncoder
} // namespace solvane

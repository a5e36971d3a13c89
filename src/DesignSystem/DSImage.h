#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <QString>

namespace solvane {

// Images of the design system: the brand artwork and the named images drawn
// as templates (their shape kept, their colour replaced by a tint).
class DSImage
{
public:
    // Loaded once per process; the "photo" stand-in when it cannot be read.
    static const QImage &brandArtwork();

    // The bundle file `name`.`ext` as an image, or the "photo" stand-in.
    static QImage load(const QString &name, const QString &ext);

    // The named image's natural size (its SVG view box or pixel size);
    // empty when there is no such image.
    static QSizeF namedImageSize(const QString &name);

    // The named image scaled to fit `box` with its aspect ratio kept, every
    // pixel tinted `tint`, for a device pixel ratio. Null when missing.
    static QPixmap templateImage(const QString &name, const QSizeF &box, const QColor &tint,
                                 qreal devicePixelRatio = 1.0);

    // A small picture glyph standing in for artwork that cannot be read.
    static QImage photoSymbol();
};

} // namespace solvane

/*
 * Loads design-system images from the bundle. Named images prefer SVG over PNG, and raster loads
 * fall back to a drawn placeholder. templateImage renders a mark at the device's pixel density,
 * then recolours it through its coverage.
 */
#include "DesignSystem/DSImage.h"

#include "DesignSystem/DesignSystemBundle.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace solvane {

namespace {
std::optional<QString> namedImagePath(const QString &name)
{
    if (auto svg = DesignSystemBundle::path(name, QStringLiteral("svg")))
        return svg;
    return DesignSystemBundle::path(name, QStringLiteral("png"));
}
} // namespace

const QImage &DSImage::brandArtwork()
{
    // The image is loaded once per run and shared; if the load fails, the placeholder is what gets
    // kept.
    static const QImage artwork = load(QStringLiteral("brand-artwork"), QStringLiteral("jpg"));
    return artwork;
}

QImage DSImage::load(const QString &name, const QString &ext)
{
    if (auto file = DesignSystemBundle::path(name, ext)) {
        QImageReader reader(*file);
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    // A missing or unreadable file yields the placeholder, never a null image.
    return photoSymbol();
}

QSizeF DSImage::namedImageSize(const QString &name)
{
    auto file = namedImagePath(name);
    if (!file)
        return {};
    if (file->endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(*file);
        // An SVG's size is its view box; an invalid one gives an empty size, so templateImage
        // returns nothing for it.
        return renderer.isValid() ? renderer.viewBoxF().size() : QSizeF();
    }
    return QImageReader(*file).size();
}

QPixmap DSImage::templateImage(const QString &name, const QSizeF &box, const QColor &tint,
                               qreal devicePixelRatio)
{
    auto file = namedImagePath(name);
    const QSizeF natural = namedImageSize(name);
    if (!file || natural.isEmpty() || box.isEmpty())
        return {};
    // A 100 × 50 image in a 112 × 28.08 box fits as 56.16 × 28.08. At ratio 2, toSize rounds that
    // to 112 × 56 pixels.
    const QSizeF fitted = natural.scaled(box, Qt::KeepAspectRatio);
    // expandedTo keeps at least one pixel, so a tiny fit still makes an image.
    const QSize pixels = (fitted * devicePixelRatio).toSize().expandedTo(QSize(1, 1));

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (file->endsWith(QLatin1String(".svg"))) {
            QSvgRenderer renderer(*file);
            renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        } else {
            p.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), QImage(*file));
        }
        // Template: keep the coverage, replace the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // With the ratio set, the pixmap measures the fitted size in logical units, which AppLogo
    // centres through deviceIndependentSize.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QImage DSImage::photoSymbol()
{
    // A fixed 64 × 48 grey frame with hills and a circle, the same in both appearances.
    QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x75, 0x75, 0x75);
    p.setPen(QPen(ink, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4, 4, 56, 40), 6, 6);
    QPainterPath hills;
    hills.moveTo(8, 40);
    hills.lineTo(24, 22);
    hills.lineTo(34, 32);
    hills.lineTo(42, 26);
    hills.lineTo(56, 40);
    hills.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(hills);
    p.drawEllipse(QPointF(44, 15), 4, 4);
    return image;
}

} // namespace solvane

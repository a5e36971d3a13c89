#include "SidePanel/SidePanelImages.h"

#include "Foundation/Log.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <cmath>

namespace solvane {

namespace {

// Function-local statics give the root, cache and report set one lifetime shared by every call.
QString &root()
{
    static QString value = QStringLiteral(":/SidePanel");
    return value;
}

// Names already reported missing under the current root.
QSet<QString> &reported()
{
    static QSet<QString> names;
    return names;
}

QHash<QString, QByteArray> &sources()
{
    static QHash<QString, QByteArray> cache;
    return cache;
}

QByteArray source(const QString &name)
{
    auto &cache = sources();
    auto it = cache.find(name);
    if (it != cache.end())
        return *it;
    QFile file(root() + QLatin1Char('/') + name + QStringLiteral(".svg"));
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    // Failures are cached as empty data too, so a missing file is not reopened on every draw.
    cache.insert(name, data);
    if (data.isEmpty() && !reported().contains(name)) {
        reported().insert(name);
        Log(QStringLiteral("sidepanel")).error("Image {} is missing from the resources; drawing a stand-in", name);
    }
    return data;
}

// A ring with a dot: shape enough to click on, plainly not the artwork.
void paintStandIn(QPainter &p, const QRectF &box)
{
    const qreal side = std::min(box.width(), box.height());
    const QRectF ring(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    QPen pen(Qt::black, std::max(1.0, side / 8));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal inset = pen.widthF() / 2;
    p.drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const qreal dot = side / 4;
    p.drawEllipse(QRectF(ring.center().x() - dot / 2, ring.center().y() - dot / 2, dot, dot));
}

} // namespace

QString SidePanelImages::glyphIcon()
{
    return QStringLiteral("GlyphIcon");
}

QString SidePanelImages::voiceIcon()
{
    return QStringLiteral("VoiceIcon");
}

QString SidePanelImages::keyboardIcon()
{
    return QStringLiteral("KeyboardIcon");
}

QString SidePanelImages::resourceRoot()
{
    return root();
}

void SidePanelImages::setResourceRoot(const QString &newRoot)
{
    root() = newRoot;
    // A new root invalidates the cached bytes and lets missing names be reported again.
    sources().clear();
    reported().clear();
}

bool SidePanelImages::isAvailable(const QString &name)
{
    QSvgRenderer renderer(source(name));
    return renderer.isValid();
}

QPixmap SidePanelImages::templateImage(const QString &name, const QSizeF &box, const QColor &tint,
                                       qreal devicePixelRatio)
{
    if (box.isEmpty())
        return QPixmap();
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QSvgRenderer renderer(source(name));
    QSizeF size = box;
    if (renderer.isValid()) {
        const QSizeF natural = renderer.viewBoxF().size();
        if (!natural.isEmpty())
            size = natural.scaled(box, Qt::KeepAspectRatio);
    }
    // Example: a 20 × 10 view box in a 14 × 14 box scales to 14 × 7; at ratio 2 that is 28 × 14
    // pixels, each side at least one.
    const QSize pixels(std::max(1, int(std::ceil(size.width() * ratio))), std::max(1, int(std::ceil(size.height() * ratio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF target(QPointF(0, 0), QSizeF(pixels));
        if (renderer.isValid())
            renderer.render(&p, target);
        else
            paintStandIn(p, target);
        // Keep the shape, replace the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // Only pixels already painted take the tint, so the glyph's antialiased edges keep their
        // alpha.
        p.fillRect(target, tint);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // With the ratio set, the pixmap lays out at the box's logical size.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace solvane

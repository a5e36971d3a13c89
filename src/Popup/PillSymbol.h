#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace solvane {

// The few symbols the pills show, drawn as strokes so they follow any tint:
// "checkmark", "mic.slash", "cursorarrow", "exclamationmark.triangle.fill",
// "waveform", "xmark", "arrow.up", "eye.slash". Other names draw nothing.
class PillSymbol
{
public:
    static bool isKnown(const QString &name);
    // The symbol's box for a font of `pointSize`.
    static QSizeF size(qreal pointSize);
    static void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &tint, qreal weight);
};

} // namespace solvane

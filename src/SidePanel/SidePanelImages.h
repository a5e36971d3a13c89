#pragma once

#include <QColor>
#include <QPixmap>
#include <QSizeF>
#include <QString>

namespace solvane {

// The template images of the field icon and the side panel ("GlyphIcon",
// "VoiceIcon", "KeyboardIcon"), compiled into the module's resources: drawn
// at the size asked for, every pixel tinted one colour. An image that cannot
// be read is logged once and drawn as a plain stand-in glyph, so a broken
// build never keeps the surfaces from showing.
class SidePanelImages
{
public:
    static QString glyphIcon();
    static QString voiceIcon();
    static QString keyboardIcon();

    // The named image scaled to fit `box` with its aspect ratio kept, tinted
    // `tint`, for a device pixel ratio. Never null for a non-empty box.
    static QPixmap templateImage(const QString &name, const QSizeF &box, const QColor &tint,
                                 qreal devicePixelRatio = 1.0);

    // Whether the named image can be read from the resources.
    static bool isAvailable(const QString &name);

    // Where the images are read from (":/SidePanel" unless changed); tests
    // point it elsewhere to see the stand-in.
    static QString resourceRoot();
    static void setResourceRoot(const QString &root);
};

} // namespace solvane

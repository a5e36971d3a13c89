/*
 * Hands out font tokens. title uses the bundled PT Serif when its Regular file was found;
 * otherwise, like sf and body, it uses the system face.
 */
#include "DesignSystem/DSFont.h"

#include "DesignSystem/DesignSystemBundle.h"
#include "DesignSystem/TitleFace.h"

namespace solvane {

namespace {
TitleFace &ptSerif()
{
    // The face is built once on first use, so the bundle is searched a single time per run.
    static TitleFace face = [] {
        QStringList files;
        // Regular first: it decides whether the face counts as available.
        for (const char *style : {"PTSerif-Regular", "PTSerif-Italic", "PTSerif-Bold", "PTSerif-BoldItalic"}) {
            // A missing later style is skipped. A missing Regular stops the loop with an empty
            // list, and title then falls back to sf.
            if (auto file = DesignSystemBundle::path(QString::fromLatin1(style), QStringLiteral("ttf")))
                files << *file;
            else if (files.isEmpty())
                break;
        }
        return TitleFace(QString::fromLatin1(DSFont::titleFamily), files);
    }();
    return face;
}
} // namespace

bool DSFont::ptSerifRegistered()
{
    return ptSerif().isAvailable();
}

QFont DSFont::title(qreal size, QFont::Weight weight)
{
    if (!ptSerifRegistered())
        return sf(size, weight);
    return ptSerif().font(size, weight);
}

QFont DSFont::sf(qreal size, QFont::Weight weight)
{
    return TitleFace::systemFont(size, weight);
}

QFont DSFont::body(qreal size, QFont::Weight weight)
{
    return sf(size, weight);
}

} // namespace solvane

#pragma once

// Checks a rendered widget tree for what a user would see wrong: a visible
// widget laid out at zero size, text that sticks out of what holds it, and
// enabled text that does not reach a readable contrast against the pixels
// actually drawn behind it.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace solvane::test {

// One run of text as a widget's own paint event draws it, in the widget's
// coordinates, with the pen it was drawn in.
struct DrawnText
{
    QString text;
    QRectF box;
    QColor pen;
};

// Paints `widget` alone (no children) into a recorder and gives every run
// of text it drew. Works for stock and custom-painted widgets alike.
QList<DrawnText> drawnTexts(QWidget &widget);

struct RenderCheckOptions
{
    // WCAG's threshold for body text.
    double minimumContrast = 4.5;
    // Subtrees left out entirely (e.g. a video surface whose frames are not
    // ours to judge).
    std::function<bool(const QWidget &)> skip;
};

// Everything wrong with `root` as `shown` pictures it. `shown` is the grab of
// `root` (or the grab composed over a backdrop, same size), in physical pixels
// of its device pixel ratio. Each entry names the widget and the fault; the
// list is empty when a user would see nothing wrong. Disabled widgets, text
// covered by another widget (behind a modal's scrim), text scrolled out of
// view and marks without a letter or digit (checkmarks, arrows) are not
// held to the contrast threshold.
QStringList renderFaults(QWidget &root, const QImage &shown, const RenderCheckOptions &options = {});

// The same over a fresh grab of `root`.
QStringList renderFaults(QWidget &root, const RenderCheckOptions &options = {});

// Gives the whole application `palette` for its lifetime, as the desktop's
// appearance does, so widgets are built in it rather than switched to it.
class ScopedApplicationPalette
{
public:
    explicit ScopedApplicationPalette(const QPalette &palette);
    ~ScopedApplicationPalette();
    ScopedApplicationPalette(const ScopedApplicationPalette &) = delete;
    ScopedApplicationPalette &operator=(const ScopedApplicationPalette &) = delete;

private:
    QPalette m_original;
};

} // namespace solvane::test

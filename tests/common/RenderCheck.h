#pragma once

// Checks a rendered widget tree for what a user would see wrong: a visible
// widget laid out at zero size, text that sticks out of what holds it or is
// cut off by it, and enabled text that does not reach a readable contrast
// against the pixels actually drawn behind it; and measures how the keyboard
// focus shows on a control.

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
// list is empty when a user would see nothing wrong. Text a widget draws
// past its own edges is cut off there (a wrapped line beyond a label's
// height, a title wider than its button), except in a line edit, which
// scrolls what it holds. Disabled widgets, text covered by another widget
// (behind a modal's scrim), text scrolled out of view and marks without a
// letter or digit (checkmarks, arrows) are not held to the contrast
// threshold.
QStringList renderFaults(QWidget &root, const QImage &shown, const RenderCheckOptions &options = {});

// The same over a fresh grab of `root`.
QStringList renderFaults(QWidget &root, const RenderCheckOptions &options = {});

// How the keyboard focus on `control` shows in `root`: the pixels of the
// control's area that differ between `root` grabbed with the focus on the
// control and without it, and how far each one changes, as the contrast
// ratio between its two colours (WCAG asks 3 : 1 of a focus indicator
// against its unfocused look). `root`'s window must be the active one.
struct FocusIndicator
{
    // Pixels that change at all, and those that change by `minimumContrast`.
    int changed = 0;
    int contrasting = 0;
    // The largest change, and the colours of that pixel unfocused and focused.
    double contrast = 1.0;
    QColor unfocused;
    QColor focused;
    // The picture with the focus on the control.
    QImage shown;
};
FocusIndicator focusIndicator(QWidget &root, QWidget &control, double minimumContrast = 3.0);

// Every button and link under `within` that Tab reaches (shown and enabled)
// given the keyboard focus in turn: one fault for each whose focus does not
// show as at least half its width of pixels changing by 3 : 1. `shots`, when
// given, collects each one's area with the focus on it, 6 pixels around.
QStringList focusFaults(QWidget &root, QWidget &within, QList<QImage> *shots = nullptr);

// `pictures` one under another on `ground`, 8 pixels apart: a sheet to look at.
QImage stacked(const QList<QImage> &pictures, const QColor &ground);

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

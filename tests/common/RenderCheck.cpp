/*
 * Checks a widget tree for faults a user would see by replaying each widget's own paint into an
 * engine that keeps only its text runs, then comparing those runs with the widget geometry and
 * with the pixels of a grab of the root. drawnTexts renders one widget into a TextRecordingDevice
 * whose TextRecordingEngine collects DrawnText entries. renderFaults walks the root and its
 * descendants and turns zero-size widgets, overhanging or cut-off text and low contrast into
 * messages. focusIndicator compares grabs taken with and without focus pixel by pixel, and
 * focusFaults applies it to every focusable button. stacked and ScopedApplicationPalette help a
 * test look at shots and set the palette.
 */
#include "RenderCheck.h"

#include "Contrast.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGraphicsEffect>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QTextItem>
#include <QWidget>

namespace solvane::test {

namespace {

// A paint engine that draws nothing and keeps every run of text with the
// pen and transform it was drawn with.
class TextRecordingEngine final : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating operations the engine lacks, so text
    // arrives here as text items.
    TextRecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    // Runs in the order they were drawn, with boxes in device coordinates, which are the widget's
    // own.
    QList<DrawnText> texts;

    bool begin(QPaintDevice *) override
    {
        // Starting each paint from a default pen, transform and opacity keeps an earlier paint's
        // state out of this one.
        m_transform = QTransform();
        m_pen = QPen();
        m_opacity = 1.0;
        return true;
    }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // QPainter reports only what changed, so the latest pen, transform and opacity are kept for
    // drawTextItem to use.
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & DirtyPen)
            m_pen = state.pen();
        if (state.state() & DirtyTransform)
            m_transform = state.transform();
        if (state.state() & DirtyOpacity)
            m_opacity = state.opacity();
    }

    // `p` is the baseline origin, so the box runs from ascent above it to descent below; p=(10,20)
    // with ascent 12, descent 4 and width 50 gives (10,8) sized 50×16.
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        const QRectF local(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        // A run with no width or height, such as an empty string, is not recorded.
        if (local.isEmpty())
            return;
        // Painter opacity is folded into the pen's alpha, so a pen at alpha 1.0 under opacity 0.5
        // is recorded at 0.5, and text at opacity 0 reads as transparent to the checks.
        QColor pen = m_pen.color();
        pen.setAlphaF(pen.alphaF() * m_opacity);
        texts.append({item.text(), m_transform.mapRect(local), pen});
    }

    // Everything but text is dropped, so the recorder sees no backgrounds or shapes.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawEllipse(const QRect &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawPoints(const QPoint *, int) override {}

private:
    QTransform m_transform;
    QPen m_pen;
    qreal m_opacity = 1.0;
};

// A device of the widget's size and resolution (so fonts sized in points
// measure as they do on screen) that paints into the recorder.
class TextRecordingDevice final : public QPaintDevice
{
public:
    // Size and logical DPI are copied from the widget so that metric() answers as the widget's own
    // screen would.
    explicit TextRecordingDevice(const QWidget &widget)
        : m_size(widget.size())
        , m_dpiX(widget.logicalDpiX())
        , m_dpiY(widget.logicalDpiY())
    {
    }

    TextRecordingEngine engine;

    // paintEngine() is const, but the engine has to record into its list.
    QPaintEngine *paintEngine() const override { return const_cast<TextRecordingEngine *>(&engine); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // Millimetres from pixels at 25.4 mm per inch, in integers: 960 pixels at 96 dpi give
            // 960*254/960 = 254.
            return m_size.width() * 254 / (10 * m_dpiX);
        case PdmHeightMM:
            return m_size.height() * 254 / (10 * m_dpiY);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return m_dpiX;
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return m_dpiY;
        // A ratio of 1 keeps recorded boxes in logical pixels, the same units as widget geometry.
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    int m_dpiX;
    int m_dpiY;
};

// Names a widget by its class, followed by #objectName when it has one.
QString describe(const QWidget &widget)
{
    QString name = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty())
        name += QLatin1Char('#') + widget.objectName();
    return name;
}

QString describe(const QRect &r)
{
    // For example "200×30 at 10,5": width×height, then the top-left corner.
    return QStringLiteral("%1×%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// A mark rather than words: nothing to read in it.
bool isMark(const QString &text)
{
    // An empty string has no letter or digit either, so it counts as a mark.
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            return false;
    return true;
}

bool isScrollViewport(const QWidget &widget)
{
    // A widget whose parent is not a scroll area yields a null cast and so false.
    auto *area = qobject_cast<const QAbstractScrollArea *>(widget.parentWidget());
    return area && area->viewport() == &widget;
}

// The part of `widget` its ancestors up to `root` leave on screen, in
// root coordinates.
QRect shownRect(const QWidget &widget, const QWidget &root)
{
    // Starts from the widget's own rectangle in root coordinates and intersects it with each
    // ancestor's. The walk stops after the root because the loop ends at the root's parent.
    QRect rect(widget.mapTo(&root, QPoint(0, 0)), widget.size());
    for (const QWidget *up = widget.parentWidget(); up && up != root.parentWidget(); up = up->parentWidget())
        rect &= QRect(up->mapTo(&root, QPoint(0, 0)), up->size());
    return rect;
}

// The first ancestor (up to the root, or to a scroll area's viewport, whose
// content may run past it) that `widget` sticks out of; null when none.
const QWidget *overhung(const QWidget &widget, const QWidget &root)
{
    const QRect own(widget.mapTo(&root, QPoint(0, 0)), widget.size());
    // Same walk as shownRect. Reaching a scroll viewport ends the search with null, so nothing
    // above it is checked either.
    for (const QWidget *up = widget.parentWidget(); up && up != root.parentWidget(); up = up->parentWidget()) {
        if (isScrollViewport(*up))
            return nullptr;
        if (!QRect(up->mapTo(&root, QPoint(0, 0)), up->size()).contains(own))
            return up;
    }
    return nullptr;
}

bool isWithin(const QWidget *widget, const QWidget &ancestor)
{
    // The widget itself counts as within; a null widget is within nothing.
    for (; widget; widget = widget->parentWidget())
        if (widget == &ancestor)
            return true;
    return false;
}

} // namespace

QList<DrawnText> drawnTexts(QWidget &widget)
{
    // An effect would paint the widget into a pixmap first and hide its text
    // from the recorder; the effect's own fading shows in the grab.
    QGraphicsEffect *effect = widget.graphicsEffect();
    // Only an effect that was enabled is switched off, so only that one is switched back on
    // afterwards.
    const bool effectOn = effect && effect->isEnabled();
    if (effectOn)
        effect->setEnabled(false);
    TextRecordingDevice device(widget);
    // Empty render flags leave out the children and the window background, so only this widget's
    // own painting is recorded.
    widget.render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    if (effectOn)
        effect->setEnabled(true);
    return device.engine.texts;
}

QStringList renderFaults(QWidget &root, const QImage &shown, const RenderCheckOptions &options)
{
    QStringList faults;
    const qreal scale = shown.devicePixelRatio();
    // Pixel lookups below assume the picture is the root scaled by its ratio: a 400×300 root at
    // ratio 2 needs an 800×600 picture. On a mismatch this one fault is returned alone.
    if (shown.size() != (root.size() * scale)) {
        faults << QStringLiteral("the picture is %1×%2, the widget %3×%4")
                      .arg(shown.width())
                      .arg(shown.height())
                      .arg(root.width())
                      .arg(root.height());
        return faults;
    }
    const QRect window = root.rect();

    // The root comes first, then every descendant, since findChildren searches recursively.
    QList<QWidget *> widgets{&root};
    for (QWidget *child : root.findChildren<QWidget *>())
        widgets << child;
    QList<const QWidget *> skipped;
    for (QWidget *widget : widgets) {
        // The root is checked even though it is a window; other windows and widgets hidden within
        // the root are not.
        if (widget != &root && (widget->isWindow() || !widget->isVisibleTo(&root)))
            continue;
        // A child window (a popup list, a tooltip) is not in this picture.
        bool inOtherWindow = false;
        for (const QWidget *up = widget->parentWidget(); up && up != &root; up = up->parentWidget())
            inOtherWindow = inOtherWindow || up->isWindow();
        if (inOtherWindow)
            continue;
        // Anything under a widget already rejected by options.skip is left out with it.
        if (std::any_of(skipped.begin(), skipped.end(), [&](const QWidget *s) { return isWithin(widget, *s); }))
            continue;
        if (options.skip && options.skip(*widget)) {
            skipped << widget;
            continue;
        }

        const QRect rect(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        // A visible widget with no width or no height is a fault without being painted.
        if (widget->size().isEmpty()) {
            faults << describe(*widget) + QStringLiteral(" is shown at ") + describe(rect);
            continue;
        }

        const QList<DrawnText> texts = drawnTexts(*widget);
        // Only widgets that draw at least one run with a letter or digit are checked further.
        bool words = false;
        for (const DrawnText &t : texts)
            words = words || !isMark(t.text);
        if (!words)
            continue;
        QString first;
        // The first such run names the widget in every message below.
        for (const DrawnText &t : texts)
            if (first.isEmpty() && !isMark(t.text))
                first = t.text;
        const QString what = describe(*widget) + QStringLiteral(" \"") + first + QLatin1Char('"');
        if (const QWidget *holder = overhung(*widget, root)) {
            faults << what
                          + (holder == &root ? QStringLiteral(" lies outside the window: ") + describe(rect)
                                             : QStringLiteral(" sticks out of ") + describe(*holder)
                                                   + QStringLiteral(": ") + describe(rect) + QStringLiteral(" in ")
                                                   + describe(QRect(holder->mapTo(&root, QPoint(0, 0)),
                                                                    holder->size())));
        }

        // What the widget cuts off of its own text: the part past its edges
        // never shows. A pixel of slack for rounding.
        if (!qobject_cast<const QLineEdit *>(widget)) {
            // One pixel of slack on each side absorbs rounding of the text boxes.
            const QRectF own = QRectF(widget->rect()).adjusted(-1, -1, 1, 1);
            for (const DrawnText &t : texts) {
                // Marks and fully transparent runs show nothing, so they cannot look cut off.
                if (isMark(t.text) || t.pen.alpha() == 0 || own.contains(t.box))
                    continue;
                faults << describe(*widget) + QStringLiteral(" \"") + t.text
                              + QStringLiteral("\" is cut off: drawn at %1 in %2×%3")
                                    .arg(describe(t.box.toAlignedRect()))
                                    .arg(widget->width())
                                    .arg(widget->height());
            }
        }

        // Disabled widgets are not held to the contrast threshold.
        if (!widget->isEnabled())
            continue;
        // The part of the widget left on screen by its ancestors, clipped to the window.
        const QRect visible = shownRect(*widget, root) & window;
        for (const DrawnText &t : texts) {
            // Text drawn fully transparent (a redacted placeholder's shape)
            // shows nothing to read.
            if (isMark(t.text) || t.pen.alpha() == 0)
                continue;
            // The text box is moved from widget to root coordinates and clipped to what is
            // visible.
            const QRect box = t.box.toAlignedRect().translated(rect.topLeft()) & visible;
            if (box.isEmpty())
                continue; // scrolled out of view
            // Covered by another widget (a modal's scrim, a menu): not what
            // the user reads now.
            const QWidget *top = root.childAt(box.center());
            if (!top)
                top = &root;
            // The text counts as readable only when that widget is this one, inside it, or an
            // ancestor of it.
            if (!isWithin(top, *widget) && !isWithin(widget, *top))
                continue;
            // Logical to physical pixels: a 100×20 box at 10,5 with scale 2 becomes 200×40 at
            // 20,10.
            const QRect pixels(QPointF(box.topLeft() * scale).toPoint(), QSizeF(box.size() * scale).toSize());
            const MeasuredContrast measured = measureContrast(shown, pixels);
            // The 1e-6 tolerance lets a ratio that lands on the threshold, such as 4.5, pass
            // despite floating rounding.
            if (measured.ratio + 1e-6 < options.minimumContrast)
                faults << describe(*widget) + QStringLiteral(" \"") + t.text
                              + QStringLiteral("\": %1 : 1, ink %2 on %3 (drawn with %4)")
                                    .arg(measured.ratio, 0, 'f', 2)
                                    .arg(measured.ink.name(), measured.background.name(),
                                         t.pen.name(QColor::HexArgb));
        }
    }
    return faults;
}

QStringList renderFaults(QWidget &root, const RenderCheckOptions &options)
{
    // The grab carries the device pixel ratio that the overload above reads.
    return renderFaults(root, root.grab().toImage(), options);
}

FocusIndicator focusIndicator(QWidget &root, QWidget &control, double minimumContrast)
{
    // Pending events are processed first so the focus change has repainted before each grab; both
    // grabs use ARGB32 so pixels compare in one format.
    const auto grab = [&root] {
        QCoreApplication::processEvents();
        return root.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    FocusIndicator result;
    control.setFocus(Qt::TabFocusReason);
    // A control that refuses the focus leaves `shown` null, which focusFaults reports as taking no
    // focus.
    if (!control.hasFocus())
        return result;
    result.shown = grab();
    // The focused picture is taken first, then the focus is cleared for the unfocused one.
    control.clearFocus();
    const QImage without = grab();
    const qreal scale = result.shown.devicePixelRatio();
    // The control's area in physical pixels, clipped to the picture.
    const QRect area(QPointF(QPointF(control.mapTo(&root, QPoint(0, 0))) * scale).toPoint(),
                     QSizeF(QSizeF(control.size()) * scale).toSize());
    const QRect inside = area & result.shown.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Every differing pixel is counted. The largest ratio keeps its pair of colours, and
            // on a tie the first pixel found wins.
            const QRgb before = without.pixel(x, y);
            const QRgb after = result.shown.pixel(x, y);
            if (before == after)
                continue;
            ++result.changed;
            const double ratio = contrastRatio(QColor(before), QColor(after));
            if (ratio >= minimumContrast)
                ++result.contrasting;
            if (ratio > result.contrast) {
                result.contrast = ratio;
                result.unfocused = QColor(before);
                result.focused = QColor(after);
            }
        }
    }
    return result;
}

QStringList focusFaults(QWidget &root, QWidget &within, QList<QImage> *shots)
{
    QStringList faults;
    for (QAbstractButton *control : within.findChildren<QAbstractButton *>()) {
        if (!(control->focusPolicy() & Qt::TabFocus) || !control->isVisibleTo(&root) || !control->isEnabled())
            continue;
        // Uses the default minimum of 3.0, which the message below repeats as 3 : 1.
        const FocusIndicator shown = focusIndicator(root, *control);
        const QString what = describe(*control) + QStringLiteral(" \"") + control->accessibleName() + QLatin1Char('"');
        if (shown.shown.isNull()) {
            faults << what + QStringLiteral(" takes no focus");
            continue;
        }
        const qreal scale = shown.shown.devicePixelRatio();
        // At least half the control's width in physical pixels must change strongly: an
        // 80-pixel-wide button at scale 2 needs 80.
        if (shown.contrasting < control->width() * scale / 2)
            faults << what
                          + QStringLiteral(": %1 pixels change by 3 : 1 with the focus (%2 at all), at most %3 : 1, %4 to %5")
                                .arg(shown.contrasting)
                                .arg(shown.changed)
                                .arg(shown.contrast, 0, 'f', 2)
                                .arg(shown.unfocused.name(), shown.focused.name());
        if (shots) {
            // The shot has a 6-pixel margin in logical pixels, scaled into the picture's physical
            // pixels.
            const QRect area(control->mapTo(&root, QPoint(0, 0)) - QPoint(6, 6), control->size() + QSize(12, 12));
            shots->append(shown.shown.copy(QRectF(QRectF(area).topLeft() * scale, QRectF(area).size() * scale).toRect()));
        }
    }
    return faults;
}

QImage stacked(const QList<QImage> &pictures, const QColor &ground)
{
    int width = 0;
    int height = 0;
    for (const QImage &picture : pictures) {
        width = std::max(width, picture.width());
        // Each picture adds its height plus 8, the last one included: pictures 100 and 50 high
        // give 166.
        height += picture.height() + 8;
    }
    // At least 1×1, so an empty list still yields a valid image filled with `ground`.
    QImage sheet(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(ground);
    QPainter painter(&sheet);
    int y = 0;
    for (const QImage &picture : pictures) {
        painter.drawImage(0, y, picture);
        y += picture.height() + 8;
    }
    return sheet;
}

// The current palette is captured before it is replaced; the destructor puts it back.
ScopedApplicationPalette::ScopedApplicationPalette(const QPalette &palette)
    : m_original(QApplication::palette())
{
    QApplication::setPalette(palette);
}

ScopedApplicationPalette::~ScopedApplicationPalette()
{
    QApplication::setPalette(m_original);
}

} // namespace solvane::test

#pragma once

#include <QImage>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <optional>

class QWidget;

namespace solvane {

class CompositorStatus;
class WindowTitleBar;

// The frame of a frameless window, drawn by the window itself. With a
// compositor the window is translucent: its body has rounded corners and a
// soft shadow drawn in a margin around it, and the margin is where the
// window is resized. Without one the window is square and opaque, edged by
// a hairline, and resized from its outer few pixels. A maximised window has
// neither margin nor shadow. A press in the title-bar strip that no control
// takes moves the window; a double click there zooms it. Moving and resizing
// go through the window manager.
class WindowFrame : public QObject
{
    Q_OBJECT
public:
    WindowFrame(QWidget *window, const CompositorStatus &compositor);

    static WindowFrame *of(const QWidget *window);

    bool isTranslucent() const { return m_translucent; }
    // Rounded corners and a shadow are drawn right now.
    bool isComposited() const;
    QMargins margins() const;
    // The window's body (inside the shadow margin), in window coordinates.
    QRect bodyRect() const;
    // The edges a press at `pos` (window coordinates) would resize from.
    Qt::Edges edgesAt(const QPoint &pos) const;
    // Whether a press at `pos` that no control takes would move the window.
    bool isInTitleStrip(const QPoint &pos) const;

    static constexpr int shadowMargin = 20;
    static constexpr int shadowOffsetY = 4;
    // Reach of the resize grip inside the body.
    static constexpr int gripInset = 4;

    // Re-reads the compositor and the window state.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paint();
    void layoutTitleBar();
    const QImage &shadowImage();

    QWidget *m_window;
    const CompositorStatus &m_compositor;
    bool m_translucent = false;
    bool m_compositing = false;
    QImage m_shadow;
    QSize m_shadowSize;
    // Set while the window is moved by hand (no window-manager move).
    std::optional<QPoint> m_dragOffset;
};

} // namespace solvane

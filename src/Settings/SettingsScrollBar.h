#pragma once

#include <QScrollBar>

namespace solvane {

// The vertical scroll bar of the settings window's scrolling areas: a slim
// capsule handle in the window's own colours, with no arrows and no track,
// beside the content rather than over it. Dragging the handle, clicking
// beside it and the wheel scroll; a click away from the handle brings the
// handle's middle there.
class SettingsScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    static constexpr int barWidth = 10;
    static constexpr int handleWidth = 6;
    static constexpr int minimumHandleLength = 32;

    explicit SettingsScrollBar(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the handle is drawn, in this widget's coordinates.
    QRect handleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int handleLength() const;
    // The value that puts the handle's top at `top`.
    int valueForHandleTop(int top) const;

    // Where in the handle a drag holds it, while dragging.
    int m_grab = -1;
};

} // namespace solvane

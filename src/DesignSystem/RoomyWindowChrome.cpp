/*
 * Gives a window its frameless chrome and sizes it around its body. apply adds the frameless flag,
 * a WindowTitleBar and a WindowFrame, each only when missing, so repeated calls leave one of each.
 */
#include "DesignSystem/RoomyWindowChrome.h"

#include "DesignSystem/WindowFrame.h"
#include "DesignSystem/WindowTitleBar.h"
#include "Platform/DesktopEffects/CompositorStatus.h"

#include <QWidget>

namespace solvane {

void RoomyWindowChrome::apply(QWidget *window, const CompositorStatus &compositor)
{
    if (!window)
        return;
    // The flag is set only when absent, since changing window flags hides a visible widget.
    if (!window->windowFlags().testFlag(Qt::FramelessWindowHint))
        window->setWindowFlag(Qt::FramelessWindowHint, true);
    if (!titleBar(window))
        new WindowTitleBar(window);
    if (WindowFrame *frame = WindowFrame::of(window))
        frame->refresh();
    else
        new WindowFrame(window, compositor);
}

void RoomyWindowChrome::resizeBody(QWidget *window, const QSize &body, bool fixed)
{
    if (!window)
        return;
    const WindowFrame *frame = WindowFrame::of(window);
    const QMargins m = frame ? frame->margins() : QMargins();
    // A 400 × 300 body with 20-pixel margins gives 440 × 340; with no frame the margins are zero.
    const QSize size = body.grownBy(m);
    if (fixed)
        window->setFixedSize(size);
    else
        window->resize(size);
    if (WindowTitleBar *bar = titleBar(window))
        bar->refresh();
}

WindowTitleBar *RoomyWindowChrome::titleBar(const QWidget *window)
{
    return window ? window->findChild<WindowTitleBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace solvane

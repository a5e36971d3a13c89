#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"

#include <QList>
#include <QPointer>
#include <memory>

class QWidget;

namespace solvane {

// Fades the window's own title-bar buttons out while a modal covers the
// window (0.35 s), hides each once transparent, and fades them back in.
// A window without the roomy title bar is left alone.
class WindowButtonsFade
{
public:
    static constexpr double fadeSeconds = 0.35;

    WindowButtonsFade(QWidget *window, std::shared_ptr<Clock> clock);
    ~WindowButtonsFade();

    void setHidden(bool hidden);
    // The buttons' opacity now (1 when there are none).
    double opacity() const;

private:
    QList<QWidget *> buttons() const;

    QPointer<QWidget> m_window;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<CancellationSource> m_running;
};

} // namespace solvane

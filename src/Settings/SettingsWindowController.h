#pragma once

#include "Foundation/DesktopScreens.h"
#include "Settings/SettingsWindowing.h"

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>

namespace solvane {

class CompositorStatus;

// Owns at most one settings window. The first show() builds it, 960 × 708
// and fixed, with the roomy chrome, centred on the screen under the
// pointer; later calls bring it to the front. Closing it (our button, the
// window manager, Alt+F4) or tearDown() hides it and deletes it, with its
// content and models, on a later turn of the event loop: the next show()
// starts afresh. Main thread.
class SettingsWindowController final : public SettingsWindowing
{
public:
    static constexpr QSize bodySize{960, 708};
    // Builds the window's content; called once per window.
    using ContentFactory = std::function<QWidget *()>;

    // `compositor` decides the window's corners and shadow; it must outlive
    // the controller. `screens`: the window opens centred on the work area
    // of the screen under the pointer.
    SettingsWindowController(ContentFactory makeContent, const CompositorStatus &compositor, DesktopScreens screens);
    ~SettingsWindowController() override;
    SettingsWindowController(const SettingsWindowController &) = delete;
    SettingsWindowController &operator=(const SettingsWindowController &) = delete;

    void show() override;
    void tearDown() override;

    bool isVisible() const { return m_window && m_window->isVisible(); }
    QWidget *window() const { return m_window; }
    // How many windows have been built so far.
    int windowsBuilt() const { return m_built; }

    static constexpr const char *windowTitle = "Solvane";

private:
    ContentFactory m_makeContent;
    const CompositorStatus &m_compositor;
    DesktopScreens m_screens;
    QPointer<QWidget> m_window;
    int m_built = 0;
    std::shared_ptr<SettingsWindowController *> m_self;
};

} // namespace solvane

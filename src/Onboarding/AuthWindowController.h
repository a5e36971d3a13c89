#pragma once

#include "Foundation/DesktopScreens.h"
#include "Onboarding/AuthScreens.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

namespace solvane {

class AuthRootView;
class AuthViewModel;
class CompositorStatus;

// Owns the sign-in window: built on first show and kept (the close button
// only hides it), 900 × 700 with the roomy window chrome. Main thread.
class AuthWindowController
{
public:
    static constexpr QSize bodySize{900, 700};

    // `compositor` decides the window's corners and shadow; it must outlive
    // the controller. The window opens centred on the primary screen's work
    // area.
    AuthWindowController(AuthViewModel *vm, const CompositorStatus &compositor, DesktopScreens screens);
    ~AuthWindowController();
    AuthWindowController(const AuthWindowController &) = delete;
    AuthWindowController &operator=(const AuthWindowController &) = delete;

    void show();
    // Hides the window, fading it out over `duration` seconds when positive.
    void fadeOutAndClose(double duration);

    QWidget *window() const { return m_window; }
    AuthRootView *rootView() const { return m_root; }
    bool isVisible() const { return m_window && m_window->isVisible(); }

private:
    AuthViewModel *m_vm;
    const CompositorStatus &m_compositor;
    DesktopScreens m_screens;
    QPointer<QWidget> m_window;
    QPointer<AuthRootView> m_root;
};

} // namespace solvane

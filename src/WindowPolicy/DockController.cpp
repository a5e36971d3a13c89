/*
 * Keeps the taskbar visibility of top-level windows in step with the dock policy. start applies
 * the initial setting, then follows policy notifications and focus changes. apply records the
 * setting and pushes it to the current windows, and applyTo skips windows without a taskbar entry.
 */
#include "WindowPolicy/DockController.h"

#include "Platform/Taskbar/TaskbarPresence.h"
#include "Preferences/PolicyNotifications.h"

#include <QGuiApplication>
#include <QWindow>

namespace solvane {

namespace {

bool hasTaskbarEntry(const QWindow *window)
{
    const Qt::WindowType type = window->type();
    // Only visible plain windows and dialogs count; tool windows, popups and the rest are left
    // alone.
    return window->isVisible() && (type == Qt::Window || type == Qt::Dialog);
}

} // namespace

DockController::DockController(std::shared_ptr<TaskbarPresence> presence, NotificationCenter &center, QObject *parent)
    : QObject(parent)
    , m_presence(std::move(presence))
    , m_center(center)
{
}

DockController::~DockController()
{
    disconnect(m_focusConnection);
}

void DockController::start(bool showInDock)
{
    apply(showInDock);
    m_observer.emplace(m_center.addObserver(PolicyNotifications::solvaneDockPolicyChanged(), [this](const Notification &n) {
        const QVariant value = n.userInfo.value(PolicyNotifications::showInDockKey());
        // A missing or non-bool value counts as hidden.
        apply(value.typeId() == QMetaType::Bool && value.toBool());
    }));
    // Guarded so that calling start again adds no second focus handler.
    if (!m_focusConnection) {
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            m_focusConnection = connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
                if (window && m_shown)
                    applyTo(window);
            });
    }
}

void DockController::apply(bool showInDock)
{
    // m_shown starts empty, so the first call always applies, even with false.
    if (m_shown == showInDock)
        return;
    m_shown = showInDock;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        applyTo(window);
}

void DockController::applyTo(QWindow *window)
{
    if (m_presence && m_shown && hasTaskbarEntry(window))
        m_presence->setShownInTaskbar(window, *m_shown);
}

} // namespace solvane

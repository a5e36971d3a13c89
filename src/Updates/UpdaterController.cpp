/*
 * Tracks the update state that the updater reports, and turns a click on the update item into
 * either an immediate install or a check. setState passes on only real changes, through
 * onStateChange.
 */
#include "Updates/UpdaterController.h"

namespace solvane {

UpdaterController::UpdaterController(std::shared_ptr<UpdateFramework> framework, QObject *parent)
    : QObject(parent)
    , m_framework(std::move(framework))
{
    if (m_framework)
        m_framework->attach(this);
}

void UpdaterController::updateClicked()
{
    if (m_state == State::ready && m_immediateInstallHandler) {
        // Calls a copy, so the handler stays alive even if it replaces m_immediateInstallHandler
        // while running.
        const auto install = m_immediateInstallHandler;
        install();
        return;
    }
    if (m_framework)
        m_framework->checkForUpdates();
}

bool UpdaterController::onWillInstallOnQuit(std::function<void()> immediateInstallHandler)
{
    m_immediateInstallHandler = std::move(immediateInstallHandler);
    setState(State::ready);
    return true;
}

void UpdaterController::onWillShowUpdate(UpdateStage stage)
{
    // Both downloaded and installing map to ready.
    setState(stage == UpdateStage::notDownloaded ? State::available : State::ready);
}

void UpdaterController::onDidFinishUpdateSession()
{
    setState(State::none);
}

void UpdaterController::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (onStateChange)
        onStateChange(state);
}

} // namespace solvane

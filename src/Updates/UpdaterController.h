#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace solvane {

class UpdaterController;

// What the update controller needs of an updater: scheduled checks of its
// own and a check on demand. The updater reports back through the
// controller's `on…` operations.
class UpdateFramework
{
public:
    virtual ~UpdateFramework() = default;
    virtual void checkForUpdates() = 0;
    // The controller that this updater reports to, given once when the
    // controller is made; scheduled checks start from here.
    virtual void attach(UpdaterController *controller) { (void)controller; }
};

// No updater: checks find nothing.
class NoUpdateFramework final : public UpdateFramework
{
public:
    void checkForUpdates() override {}
};

// Keeps the update state (none, available, ready) that drives the menu's
// update item, and the handler that installs a downloaded update at once.
// Main thread.
class UpdaterController : public QObject
{
    Q_OBJECT
public:
    enum class State { none, available, ready };
    enum class UpdateStage { notDownloaded, downloaded, installing };

    explicit UpdaterController(std::shared_ptr<UpdateFramework> framework,
                               QObject *parent = nullptr);

    State state() const { return m_state; }
    std::function<void(State)> onStateChange;

    // The menu's update item: install now when ready, else check.
    void updateClicked();
    bool hasImmediateInstallHandler() const { return bool(m_immediateInstallHandler); }

    // From the updater. A downloaded update will be installed on quit; the
    // handler installs it now and restarts. Answers yes.
    bool onWillInstallOnQuit(std::function<void()> immediateInstallHandler);
    void onWillShowUpdate(UpdateStage stage);
    void onDidFinishUpdateSession();
    bool supportsGentleScheduledUpdateReminders() const { return true; }
    bool standardInterfaceShouldShowScheduledUpdate() const { return false; }

private:
    void setState(State state);

    std::shared_ptr<UpdateFramework> m_framework;
    std::function<void()> m_immediateInstallHandler;
    State m_state = State::none;
};

} // namespace solvane

#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QVBoxLayout;

namespace solvane {

class MicrophoneViewModel;
class SettingsSelect;
class SettingsSwitch;
class SystemPaneViewModel;

// The system pane: the taskbar switch, and the microphone card with the
// input choice and "Lower music while speaking". The pane owns its
// microphone model for as long as it exists; the system model is the root
// view's and loads each time the pane is shown. The taskbar switch waits for
// that load.
class SystemPane : public QWidget
{
    Q_OBJECT
public:
    SystemPane(SystemPaneViewModel &model, std::unique_ptr<MicrophoneViewModel> microphone,
               QWidget *parent = nullptr);
    ~SystemPane() override;

    SettingsSwitch *taskbarSwitch() const { return m_taskbarSwitch; }
    SettingsSelect *microphoneSelect() const { return m_select; }
    SettingsSwitch *lowerMusicSwitch() const { return m_lowerMusic; }
    MicrophoneViewModel &microphone() const { return *m_microphone; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void syncSystem();
    void syncMicrophone();
    void rebuildSelect();

    QPointer<SystemPaneViewModel> m_model;
    std::unique_ptr<MicrophoneViewModel> m_microphone;
    SettingsSwitch *m_taskbarSwitch = nullptr;
    SettingsSwitch *m_lowerMusic = nullptr;
    SettingsSelect *m_select = nullptr;
    QWidget *m_selectSlot = nullptr;
    QStringList m_shownOptions;
};

} // namespace solvane

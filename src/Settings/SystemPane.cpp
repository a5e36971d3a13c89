/*
 * Builds the system pane: a taskbar switch bound to the shared system view model, and a microphone
 * card bound to a microphone view model that the pane owns. Each model's `changed` signal
 * refreshes only its own controls. The microphone select is rebuilt whenever the option list
 * differs from the one it was built with. Showing the pane asks the system model to load again,
 * and the taskbar switch stays disabled until the model is loaded.
 */
#include "Settings/SystemPane.h"

#include "Settings/MicrophoneViewModel.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsDivider.h"
#include "Settings/SettingsRow.h"
#include "Settings/SettingsSelect.h"
#include "Settings/SettingsSwitch.h"
#include "Settings/SystemPaneViewModel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace solvane {

SystemPane::SystemPane(SystemPaneViewModel &model, std::unique_ptr<MicrophoneViewModel> microphone, QWidget *parent)
    : QWidget(parent), m_model(&model), m_microphone(std::move(microphone))
{
    setObjectName(QStringLiteral("pane-system"));

    // The lambdas capture the QPointer, so the switch reads false and ignores writes once the
    // system model is gone.
    m_taskbarSwitch = new SettingsSwitch({[model = m_model] { return model && model->showInDock(); },
                                          [model = m_model](const bool &on) {
                                              if (model)
                                                  model->setShowInDock(on);
                                          }});
    auto *systemContent = new QWidget;
    auto *systemColumn = new QVBoxLayout(systemContent);
    systemColumn->setContentsMargins(0, 0, 0, 0);
    systemColumn->setSpacing(12);
    systemColumn->addWidget(new SettingsRow(QStringLiteral("Show app in taskbar"), std::nullopt, m_taskbarSwitch));

    MicrophoneViewModel *mic = m_microphone.get();
    // The slot widget holds the current select, so a rebuilt one can take its place in the row.
    m_selectSlot = new QWidget;
    auto *slotLayout = new QHBoxLayout(m_selectSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_lowerMusic = new SettingsSwitch({[mic] { return mic->lowerMusicWhileSpeaking(); },
                                       [mic](const bool &on) { mic->setLowerMusicWhileSpeaking(on); }});
    auto *micContent = new QWidget;
    auto *micColumn = new QVBoxLayout(micContent);
    micColumn->setContentsMargins(0, 0, 0, 0);
    micColumn->setSpacing(12);
    micColumn->addWidget(new SettingsRow(QStringLiteral("Select a microphone"), std::nullopt, m_selectSlot));
    micColumn->addWidget(new SettingsDivider);
    micColumn->addWidget(new SettingsRow(QStringLiteral("Lower music while speaking"), std::nullopt, m_lowerMusic));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new SettingsCard(QStringLiteral("System"), systemContent));
    column->addWidget(new SettingsCard(QStringLiteral("Microphone"), micContent));
    column->addStretch(1);

    connect(m_model, &SystemPaneViewModel::changed, this, &SystemPane::syncSystem);
    connect(mic, &MicrophoneViewModel::changed, this, &SystemPane::syncMicrophone);
    // The first select is built and both cards are set from their models before any signal
    // arrives.
    rebuildSelect();
    syncSystem();
    syncMicrophone();
}

SystemPane::~SystemPane() = default;

void SystemPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loading on every show makes the switches show the stored values each time the pane appears.
    if (m_model)
        m_model->load();
}

void SystemPane::syncSystem()
{
    // The switch is disabled until the first load, so the default value it shows before that
    // cannot be toggled.
    m_taskbarSwitch->setEnabled(m_model && m_model->isLoaded());
    m_taskbarSwitch->refresh();
}

void SystemPane::syncMicrophone()
{
    // Compares the options with the list the current select was built with; an unchanged list only
    // refreshes the chosen value.
    if (m_microphone->microphoneOptions() != m_shownOptions)
        rebuildSelect();
    else
        m_select->refresh();
    m_lowerMusic->refresh();
}

void SystemPane::rebuildSelect()
{
    // The option list is fixed per select: a new device list gets a new one.
    MicrophoneViewModel *mic = m_microphone.get();
    // The list is remembered before the select is built, so syncMicrophone can tell when the
    // device list has changed.
    m_shownOptions = mic->microphoneOptions();
    auto *select = new SettingsSelect(MicrophoneViewModel::defaultMicrophoneLabel(),
                                      {[mic] { return std::optional<QString>(mic->microphoneLabel()); },
                                       [mic](const std::optional<QString> &label) {
                                           // Clearing the choice stores an empty label.
                                           mic->setMicrophoneLabel(label.value_or(QString()));
                                       }},
                                      m_shownOptions);
    // The old select is closed and hidden at once but deleted only on a later event-loop pass. A
    // choice made in it can lead here through the model's `changed` signal while its own code is
    // still running.
    if (m_select) {
        m_select->close();
        m_select->hide();
        m_select->deleteLater();
    }
    m_select = select;
    m_selectSlot->layout()->addWidget(m_select);
    // The field that opens the list is what a screen reader announces.
    m_select->face()->setAccessibleName(QStringLiteral("Select a microphone"));
}

} // namespace solvane

#pragma once

#include "Settings/SettingsRecordPane.h"

namespace solvane {

class CommunicationPaneViewModel;
class SettingsSegmented;

// The writing style pane: five rows of option chips, saved as they change.
// The chips stay disabled until the style has loaded; a failed load offers
// to try again. Loads each time it is made and, until a load has succeeded,
// each time it is shown.
class CommunicationPane : public SettingsRecordPane
{
    Q_OBJECT
public:
    explicit CommunicationPane(CommunicationPaneViewModel &model, QWidget *parent = nullptr);

    QList<SettingsSegmented *> rows() const { return m_rows; }

protected:
    void syncFields(bool loaded) override;

private:
    QList<SettingsSegmented *> m_rows;
};

} // namespace solvane

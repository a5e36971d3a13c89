#pragma once

#include "Settings/SettingsRecordPane.h"

namespace solvane {

class ProfilePaneViewModel;
class SettingsSelect;
class SettingsText;
class SettingsTextField;

// The profile pane: name, role, company and the two languages, saved as they
// change. Its fields stay disabled until the profile has loaded; a failed
// load offers to try again. Loads each time it is made and, until a load has
// succeeded, each time it is shown.
class ProfilePane : public SettingsRecordPane
{
    Q_OBJECT
public:
    static QString explanation();

    explicit ProfilePane(ProfilePaneViewModel &model, QWidget *parent = nullptr);

    QList<SettingsTextField *> textFields() const { return m_textFields; }
    QList<SettingsSelect *> selects() const { return m_selects; }

protected:
    void syncFields(bool loaded) override;

private:
    QList<SettingsTextField *> m_textFields;
    QList<SettingsSelect *> m_selects;
};

} // namespace solvane

#pragma once

#include <QPointer>
#include <QWidget>

namespace solvane {

class ProfilePaneViewModel;
class SettingsCard;
class SettingsLoadNotice;
class SettingsSelect;
class SettingsText;
class SettingsTextField;

// The profile pane: name, role, company and the two languages, saved as they
// change. Its fields stay disabled until the profile has loaded; a failed
// load offers to try again. Loads each time it is made and, until a load has
// succeeded, each time it is shown.
class ProfilePane : public QWidget
{
    Q_OBJECT
public:
    static QString explanation();

    explicit ProfilePane(ProfilePaneViewModel &model, QWidget *parent = nullptr);

    SettingsCard *card() const { return m_card; }
    QList<SettingsTextField *> textFields() const { return m_textFields; }
    QList<SettingsSelect *> selects() const { return m_selects; }
    SettingsLoadNotice *notice() const { return m_notice; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sync();
    void load();

    QPointer<ProfilePaneViewModel> m_model;
    SettingsCard *m_card = nullptr;
    QList<SettingsTextField *> m_textFields;
    QList<SettingsSelect *> m_selects;
    SettingsLoadNotice *m_notice = nullptr;
};

} // namespace solvane

#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;

namespace solvane {

class AccountPaneViewModel;
class PrimaryButton;
class SettingsCard;
class SettingsText;

// The account pane: the address, the way to the change-password and
// delete-account modals, and "Log out". Loads the address each time it is
// made.
class AccountPane : public QWidget
{
    Q_OBJECT
public:
    AccountPane(AccountPaneViewModel &model, std::function<void()> onChangePassword,
                std::function<void()> onDeleteAccount, QWidget *parent = nullptr);

    SettingsCard *card() const { return m_card; }
    SettingsText *emailText() const { return m_email; }
    QAbstractButton *changePasswordButton() const { return m_changePassword; }
    QAbstractButton *deleteButton() const { return m_delete; }
    PrimaryButton *logOutButton() const { return m_logOut; }
    SettingsText *errorText() const { return m_error; }

private:
    void sync();

    QPointer<AccountPaneViewModel> m_model;
    SettingsCard *m_card = nullptr;
    SettingsText *m_email = nullptr;
    QAbstractButton *m_changePassword = nullptr;
    QAbstractButton *m_delete = nullptr;
    PrimaryButton *m_logOut = nullptr;
    SettingsText *m_error = nullptr;
};

} // namespace solvane

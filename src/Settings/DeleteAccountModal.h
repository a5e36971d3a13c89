#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <memory>

namespace solvane {

class AccountService;
class Clock;
class DeleteAccountViewModel;
class ModalShell;
class PillTextField;
class SettingsText;

// The delete-account modal: type "delete", then the red button deletes the
// account; success signs out (the window goes with it). Owns its model.
class DeleteAccountModal : public QWidget
{
    Q_OBJECT
public:
    static constexpr int size = 350;

    DeleteAccountModal(std::shared_ptr<AccountService> account, std::function<void()> onSignedOut,
                       std::function<void()> onClose, std::shared_ptr<Clock> clock, QWidget *parent = nullptr);
    ~DeleteAccountModal() override;

    DeleteAccountViewModel &model() const { return *m_model; }
    ModalShell *shell() const { return m_shell; }
    PillTextField *field() const { return m_field; }
    QAbstractButton *deleteButton() const { return m_button; }
    SettingsText *errorText() const { return m_error; }

private:
    class DeleteButton;

    void sync();

    DeleteAccountViewModel *m_model;
    ModalShell *m_shell = nullptr;
    PillTextField *m_field = nullptr;
    QAbstractButton *m_button = nullptr;
    SettingsText *m_error = nullptr;
};

} // namespace solvane

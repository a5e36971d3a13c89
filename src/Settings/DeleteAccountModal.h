#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <memory>

namespace solvane {

class AccountProofFields;
class AccountService;
class Clock;
class DeleteAccountViewModel;
class ModalShell;
class PillTextField;
class SettingsText;

// The delete-account modal: type "delete" and prove who asks (the current
// password, or a mailed code for an account without one), then the red
// button deletes the account; success signs out (the window goes with it).
// Owns its model; closing it clears every text.
class DeleteAccountModal : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cardWidth = 350;
    // Room for the proof's fields below the word, whichever they are.
    static constexpr int cardHeight = 470;

    DeleteAccountModal(std::shared_ptr<AccountService> account, std::function<void()> onSignedOut,
                       std::function<void()> onClose, std::shared_ptr<Clock> clock, QWidget *parent = nullptr);
    ~DeleteAccountModal() override;

    DeleteAccountViewModel &model() const { return *m_model; }
    ModalShell *shell() const { return m_shell; }
    PillTextField *field() const { return m_field; }
    AccountProofFields *proofFields() const { return m_proofFields; }
    QAbstractButton *deleteButton() const { return m_button; }
    SettingsText *errorText() const { return m_error; }

private:
    class DeleteButton;

    void sync();

    DeleteAccountViewModel *m_model;
    ModalShell *m_shell = nullptr;
    PillTextField *m_field = nullptr;
    AccountProofFields *m_proofFields = nullptr;
    QAbstractButton *m_button = nullptr;
    SettingsText *m_error = nullptr;
};

} // namespace solvane

#pragma once

#include "DesignSystem/OTPField.h"
#include "DesignSystem/PillSecureField.h"
#include "DesignSystem/PrimaryButton.h"
#include "Settings/AccountProofFields.h"
#include "Settings/SettingsText.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace solvane {

class AccountService;
class ChangePasswordViewModel;
class ModalShell;

// The change-password modal: the proof of who asks (the current password,
// or a mailed code for an account without one), the new password twice with
// its checklist, then the success card. Owns its model; closing it clears
// every text.
class ChangePasswordModal : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cardWidth = 350;
    static constexpr int doneHeight = 300;

    ChangePasswordModal(std::shared_ptr<AccountService> account, std::function<void()> onClose,
                        QWidget *parent = nullptr);
    ~ChangePasswordModal() override;

    ChangePasswordViewModel &model() const { return *m_model; }
    ModalShell *shell() const { return m_shell; }
    // Parts of the edit card (null on the success card, or when the account
    // takes the other proof).
    PillSecureField *currentField() const { return m_proofFields ? m_proofFields->currentField() : nullptr; }
    PillSecureField *newField() const { return m_new; }
    PillSecureField *repeatField() const { return m_repeat; }
    OTPField *codeField() const { return m_proofFields ? m_proofFields->codeField() : nullptr; }
    QAbstractButton *sendCodeButton() const { return m_proofFields ? m_proofFields->sendCodeButton() : nullptr; }
    QList<SettingsText *> ruleTexts() const { return m_ruleTexts; }
    SettingsText *errorText() const { return m_error; }
    PrimaryButton *submitButton() const { return m_submit; }
    PrimaryButton *doneButton() const { return m_done; }

private:
    class RuleIcon;

    void rebuild();
    QWidget *editBody();
    QWidget *doneBody();
    void sync();
    void centre();

    ChangePasswordViewModel *m_model;
    std::function<void()> m_onClose;
    ModalShell *m_shell = nullptr;
    int m_builtFor = -1;
    QPointer<AccountProofFields> m_proofFields;
    QPointer<PillSecureField> m_new;
    QPointer<PillSecureField> m_repeat;
    QList<SettingsText *> m_ruleTexts;
    QList<RuleIcon *> m_ruleIcons;
    QPointer<SettingsText> m_error;
    QPointer<PrimaryButton> m_submit;
    QPointer<PrimaryButton> m_done;
};

} // namespace solvane

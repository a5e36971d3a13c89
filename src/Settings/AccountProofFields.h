#pragma once

#include "DesignSystem/OTPField.h"
#include "DesignSystem/PillSecureField.h"
#include "Settings/SettingsText.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace solvane {

class AccountProof;

// The fields that ask for an AccountProof, as the change-password and
// delete-account modals show them: "Current password", or, for an account
// without one, a line saying a code is needed, "Email me a code" and the
// six-digit code. Nothing while the proof's kind is unknown; built again when
// it becomes known. Clearing the proof clears the fields.
class AccountProofFields : public QWidget
{
    Q_OBJECT
public:
    // `sendCode` runs when "Email me a code" is pressed.
    AccountProofFields(AccountProof &proof, std::function<void()> sendCode, QWidget *parent = nullptr);
    ~AccountProofFields() override;

    // Null when the proof is of the other kind.
    PillSecureField *currentField() const { return m_current; }
    OTPField *codeField() const { return m_code; }
    QAbstractButton *sendCodeButton() const { return m_sendCode; }
    SettingsText *codeHint() const { return m_codeHint; }

    // Follows the proof's texts; "Email me a code" is enabled when `canSendCode`.
    void sync(bool canSendCode);

private:
    void rebuild();

    QPointer<AccountProof> m_proof;
    std::function<void()> m_sendCodeAction;
    int m_builtFor = -1;
    QWidget *m_body = nullptr;
    QPointer<PillSecureField> m_current;
    QPointer<OTPField> m_code;
    QPointer<QAbstractButton> m_sendCode;
    QPointer<SettingsText> m_codeHint;
};

} // namespace solvane

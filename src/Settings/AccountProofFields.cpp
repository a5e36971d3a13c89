/*
 * Shows the input fields that match the proof's kind and writes what is typed back into the proof.
 * rebuild() replaces the whole body widget only when the kind changes, remembered as an int in
 * m_builtFor. Because m_builtFor starts at -1, the first call always builds. sync() calls
 * rebuild() first, then copies the proof's texts into the fields and enables the send button. Text
 * flows from field to proof through signals, and from proof to field through sync(). sync() sets a
 * field only when its text differs from the proof's.
 */
#include "Settings/AccountProofFields.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/OTPField.h"
#include "DesignSystem/PillSecureField.h"
#include "DesignSystem/TertiaryButton.h"
#include "Settings/AccountProof.h"
#include "Settings/SettingsText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace solvane {

AccountProofFields::AccountProofFields(AccountProof &proof, std::function<void()> sendCode, QWidget *parent)
    : QWidget(parent)
    , m_proof(&proof)
    , m_sendCodeAction(std::move(sendCode))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Builds a body at once, empty while the kind is unknown, so every later rebuild has one to
    // replace.
    rebuild();
}

AccountProofFields::~AccountProofFields()
{
    // The typed password goes with the fields.
    if (m_current)
        m_current->setText(QString());
}

void AccountProofFields::rebuild()
{
    // A destroyed proof counts as unknown, which leaves an empty body.
    const AccountProof::Kind kind = m_proof ? m_proof->kind() : AccountProof::Kind::unknown;
    if (int(kind) == m_builtFor)
        return;
    m_builtFor = int(kind);
    if (m_body) {
        // The old password field is blanked first, since deleteLater keeps it alive until the
        // event loop runs.
        if (m_current)
            m_current->setText(QString());
        // Hidden at once so the old and new bodies never show together before the deferred delete.
        m_body->hide();
        m_body->deleteLater();
    }
    m_current = nullptr;
    m_code = nullptr;
    m_sendCode = nullptr;
    m_codeHint = nullptr;
    m_body = new QWidget;
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The lambdas hold a QPointer to the proof, so typing after the proof is gone is ignored.
    const QPointer<AccountProof> proof = m_proof;
    switch (kind) {
    case AccountProof::Kind::currentPassword:
        m_current = new PillSecureField(QStringLiteral("Current password"), QStringLiteral("••••••••"), QString(),
                                        std::nullopt, false);
        m_current->setObjectName(QStringLiteral("currentPassword"));
        connect(m_current, &PillFieldBase::textChanged, this, [proof](const QString &text) {
            if (proof)
                proof->setCurrentPassword(text);
        });
        column->addWidget(m_current);
        break;
    case AccountProof::Kind::emailedCode: {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        m_codeHint = new SettingsText(QString(), DSFont::sf(12), DSColor::neutral700);
        m_codeHint->setWordWrap(true);
        line->addWidget(m_codeHint, 1);
        // Captures a copy of the action, so the button never reaches back into this widget.
        m_sendCode = new TertiaryButton(QStringLiteral("Email me a code"), [action = m_sendCodeAction] {
            if (action)
                action();
        });
        m_sendCode->setObjectName(QStringLiteral("sendCode"));
        line->addWidget(m_sendCode, 0, Qt::AlignVCenter);
        column->addLayout(line);
        m_code = new OTPField(QString(), false);
        m_code->setObjectName(QStringLiteral("reauthenticationCode"));
        m_code->setAccessibleName(QStringLiteral("Code"));
        connect(m_code, &OTPField::codeChanged, this, [proof](const QString &code) {
            if (proof)
                proof->setCode(code);
        });
        column->addWidget(m_code, 0, Qt::AlignHCenter);
        break;
    }
    // The body stays empty until the proof's kind is known and sync() runs again.
    case AccountProof::Kind::unknown:
        break;
    }
    layout()->addWidget(m_body);
}

void AccountProofFields::sync(bool canSendCode)
{
    rebuild();
    if (!m_proof)
        return;
    // The proof clears its texts after a request; the fields follow.
    if (m_current && m_current->text() != m_proof->currentPassword())
        m_current->setText(m_proof->currentPassword());
    if (m_code && m_code->code() != m_proof->code())
        m_code->setCode(m_proof->code());
    if (m_sendCode) {
        m_sendCode->setEnabled(canSendCode);
        // The hint changes after the first sent code and keeps that text for any later send.
        m_codeHint->setText(m_proof->codeSent()
                                ? QStringLiteral("We sent a code to your email address.")
                                : QStringLiteral("Your account has no password yet. Confirm it's you with a code."));
    }
}

} // namespace solvane

/*
 * Builds the change-password card inside a ModalShell and rebuilds it whenever the model's proof
 * kind or its done phase changes. The model's changed signal drives sync, which first rebuilds if
 * needed. It then pushes the model's texts, rule states, error and submit state into the widgets
 * of the edit card. Field edits flow back through model setters, and buttons call the model's
 * sendCode and submit. QPointer members become null when a rebuild drops the old card; the rule
 * lists are raw pointers and are cleared by hand.
 */
#include "Settings/ChangePasswordModal.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/PillSecureField.h"
#include "DesignSystem/PrimaryButton.h"
#include "DesignSystem/ShapeButton.h"
#include "Settings/AccountProofFields.h"
#include "Settings/ChangePasswordViewModel.h"
#include "Settings/ModalShell.h"
#include "Settings/SettingsSymbols.h"
#include "Settings/SettingsText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane {

namespace {

const QString bullets = QStringLiteral("••••••••");

// Heading type shared by the edit card's prompt and the success card's title.
QFont headingFont()
{
    QFont font = DSFont::sf(16, QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.32);
    return font;
}

} // namespace

// The check or cross before a rule, 12 × 12, in the row's colour.
class ChangePasswordModal::RuleIcon final : public QWidget
{
public:
    RuleIcon() { setFixedSize(12, 12); }
    void setMet(bool met)
    {
        m_met = met;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        const QColor color = (m_met ? DSColor::neutral950 : DSColor::neutral500).resolve(this);
        // A met rule draws a check in the darker colour, and an unmet one draws a cross in the
        // lighter colour.
        SettingsSymbols::stroke(p, m_met ? SettingsSymbols::lucideCheck(box) : SettingsSymbols::lucideX(box), color,
                                1.3);
    }
    void changeEvent(QEvent *event) override
    {
        // The colour is resolved at paint time, so a palette change only needs a repaint.
        if (event->type() == QEvent::PaletteChange)
            update();
        QWidget::changeEvent(event);
    }

private:
    bool m_met = false;
};

ChangePasswordModal::ChangePasswordModal(std::shared_ptr<AccountService> account, std::function<void()> onClose,
                                         QWidget *parent)
    : QWidget(parent)
    , m_model(new ChangePasswordViewModel(std::move(account), this))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("changePasswordModal"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // sync is connected before load so the proof kind read by load reaches the card.
    connect(m_model, &ChangePasswordViewModel::changed, this, &ChangePasswordModal::sync);
    // The first build uses the model's initial proof kind. m_builtFor starts at -1 so this call
    // always builds.
    rebuild();
    m_model->load();
}

ChangePasswordModal::~ChangePasswordModal()
{
    // The typed texts go with the modal, from the fields too (the proof's
    // fields clear theirs as they go).
    for (PillSecureField *field : {m_new.data(), m_repeat.data()}) {
        if (field)
            field->setText(QString());
    }
}

void ChangePasswordModal::rebuild()
{
    const bool done = m_model->phase() == ChangePasswordViewModel::Phase::done;
    // Key 100 stands for the success card; otherwise the key is the proof kind's value. A new card
    // is built only when this key changes, so ordinary text edits go straight to sync's updates.
    const int key = done ? 100 : int(m_model->proof());
    if (key == m_builtFor)
        return;
    m_builtFor = key;
    // The keyboard goes on in the card built anew, on its first control.
    const bool hadFocus = m_shell && m_shell->isAncestorOf(QApplication::focusWidget());
    if (m_shell) {
        m_shell->hide();
        // deleteLater waits for the event loop, so a widget of the old card whose signal led here
        // isn't destroyed during its own call.
        m_shell->deleteLater();
    }
    // These raw pointers point into the old card and must be dropped before the new body fills
    // them.
    m_ruleTexts.clear();
    m_ruleIcons.clear();
    QWidget *body = done ? doneBody() : editBody();
    auto onClose = [this] {
        if (m_onClose)
            m_onClose();
    };
    m_shell = new ModalShell(cardWidth, done ? std::optional<int>(doneHeight) : std::nullopt, onClose, body, this);
    m_shell->closeButton()->setAccessibleName(QStringLiteral("Close change password"));
    layout()->addWidget(m_shell);
    // The modal takes the shell's size, so centre works from the final dimensions.
    setFixedSize(m_shell->size());
    m_shell->show();
    centre();
    if (hadFocus)
        focusFirstIn(m_shell);
}

QWidget *ChangePasswordModal::editBody()
{
    auto *body = new QWidget;
    auto *stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);

    auto *heading = new SettingsText(QStringLiteral("Please enter a new password"), headingFont(), DSColor::neutral950);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    stack->addWidget(heading);

    // Every callback checks this guard before calling into the model, so a callback that outlives
    // the model does nothing.
    QPointer<ChangePasswordViewModel> model(m_model);
    // Makes one secure field that writes each edit into the model through the given setter. The
    // lambda captures the stack by reference, so it is only used inside this call.
    auto secure = [&](const QString &label, void (ChangePasswordViewModel::*set)(const QString &)) {
        auto *field = new PillSecureField(label, bullets, QString(), std::nullopt, false);
        connect(field, &PillFieldBase::textChanged, this, [model, set](const QString &text) {
            if (model)
                (model->*set)(text);
        });
        stack->addWidget(field);
        return field;
    };

    m_proofFields = nullptr;
    // While the proof kind is still unknown, the card has no proof fields; the rebuild that
    // follows load adds them.
    if (m_model->proof() != ChangePasswordViewModel::Proof::unknown) {
        m_proofFields = new AccountProofFields(m_model->accountProof(), [model] {
            if (model)
                model->sendCode();
        });
        stack->addWidget(m_proofFields);
    }
    m_new = secure(QStringLiteral("New password"), &ChangePasswordViewModel::setNewPassword);
    m_new->setObjectName(QStringLiteral("newPassword"));
    m_repeat = secure(QStringLiteral("Repeat password"), &ChangePasswordViewModel::setRepeatPassword);
    m_repeat->setObjectName(QStringLiteral("repeatPassword"));

    auto *rules = new QWidget;
    auto *ruleColumn = new QVBoxLayout(rules);
    ruleColumn->setContentsMargins(0, 0, 0, 0);
    ruleColumn->setSpacing(8);
    // The order of these four labels must match the met[] order in sync: length, number, special,
    // match.
    for (const QString &text : {QStringLiteral("Minimum 8 letters"), QStringLiteral("At least one number"),
                                QStringLiteral("At least one special character"), QStringLiteral("Passwords match")}) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *icon = new RuleIcon;
        auto *label = new SettingsText(text, DSFont::sf(12), DSColor::neutral500);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addWidget(label, 1, Qt::AlignVCenter);
        ruleColumn->addLayout(row);
        m_ruleIcons << icon;
        m_ruleTexts << label;
    }
    stack->addWidget(rules);

    m_error = new SettingsText(QString(), DSFont::sf(12), DSColor::errorText);
    m_error->setObjectName(QStringLiteral("changePasswordError"));
    m_error->setWordWrap(true);
    // The card keeps its size when the sentence comes and goes.
    QSizePolicy keep = m_error->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_error->setSizePolicy(keep);
    // The minimum height of one text line holds space for the message even while it is empty.
    m_error->setMinimumHeight(m_error->fontMetrics().height());
    stack->addWidget(m_error);

    m_submit = new PrimaryButton(QStringLiteral("Change password"), false, true, [model] {
        if (model)
            model->submit();
    });
    m_submit->setObjectName(QStringLiteral("submitPassword"));
    stack->addWidget(m_submit);
    // The success card's button doesn't exist on this card, so its pointer is cleared here.
    m_done = nullptr;
    return body;
}

QWidget *ChangePasswordModal::doneBody()
{
    // Every edit-card pointer is cleared so that sync, and the accessors, treat this card as
    // having no fields.
    m_proofFields = nullptr;
    m_new = nullptr;
    m_repeat = nullptr;
    m_error = nullptr;
    m_submit = nullptr;
    auto *body = new QWidget;
    auto *stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);
    stack->addStretch(1);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto *title = new SettingsText(QStringLiteral("Password has been changed"), headingFont(), DSColor::neutral950);
    title->setAlignment(Qt::AlignCenter);
    auto *line = new SettingsText(QStringLiteral("You have successfully changed your password."), DSFont::sf(12),
                                  DSColor::neutral700);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(line);
    stack->addLayout(texts);
    // Done closes through the same callback as the shell's close button.
    m_done = new PrimaryButton(QStringLiteral("Done"), true, true, [this] {
        if (m_onClose)
            m_onClose();
    });
    m_done->setObjectName(QStringLiteral("passwordDone"));
    stack->addWidget(m_done);
    stack->addStretch(1);
    return body;
}

void ChangePasswordModal::sync()
{
    // Rebuilding first means a phase or proof change is applied before any widget is touched. On
    // the success card m_new is null and nothing more is synced.
    rebuild();
    if (!m_new)
        return;
    // The model clears its texts after a request; the fields follow.
    const auto follow = [](PillSecureField *field, const QString &text) {
        // A field whose text already equals the model's is left alone. Only a model-side change,
        // such as the clear after a request, is written back.
        if (field && field->text() != text)
            field->setText(text);
    };
    if (m_proofFields)
        m_proofFields->sync(m_model->canSendCode());
    follow(m_new, m_model->newPassword());
    follow(m_repeat, m_model->repeatPassword());

    const bool met[] = {m_model->lengthRule(), m_model->hasNumber(), m_model->hasSpecial(), m_model->matches()};
    // m_ruleTexts and m_ruleIcons hold four entries in the same order as met[].
    for (int i = 0; i < m_ruleTexts.size(); ++i) {
        m_ruleIcons[i]->setMet(met[i]);
        m_ruleTexts[i]->setColor(met[i] ? DSColor::neutral950 : DSColor::neutral500);
    }
    const bool failed = m_model->phase() == ChangePasswordViewModel::Phase::error;
    m_error->setText(failed ? m_model->errorMessage() : QString());
    // The size policy keeps the card's layout when this is hidden.
    m_error->setVisible(failed);
    m_submit->setEnabled(m_model->canSubmit());
}

void ChangePasswordModal::centre()
{
    // Integer halves of the spare space. A host smaller than the modal gives negative offsets, so
    // the card spills past the host's edges equally.
    if (QWidget *host = parentWidget())
        move((host->width() - width()) / 2, (host->height() - height()) / 2);
}

} // namespace solvane

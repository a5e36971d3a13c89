#include "Settings/AccountPane.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "DesignSystem/ShapeButton.h"
#include "DesignSystem/PrimaryButton.h"
#include "Settings/AccountPaneViewModel.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsDivider.h"
#include "Settings/SettingsRow.h"
#include "Settings/SettingsText.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane {

namespace {

// A title without chrome: 13 medium in its colour; the whole title clicks.
class TextButton final : public QAbstractButton
{
public:
    TextButton(const QString &title, DynamicColor color, std::function<void()> action)
        : m_color(color)
    {
        // No Alt shortcut from an "&" in the title.
        setAccessibleName(title);
        m_title = title;
        setFont(DSFont::sf(13, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
    }
    QString title() const { return m_title; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Room around the title for the focus ring.
        return {metrics.horizontalAdvance(m_title) + 20, metrics.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        QColor color = m_color.resolve(this);
        if (!isEnabled())
            color.setAlphaF(color.alphaF() * 0.4);
        p.setPen(color);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_title);
        if (hasFocus())
            paintFocusRing(p, this, DSShape::capsule());
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            update();
        QAbstractButton::changeEvent(event);
    }
    // Return presses it, as it does every other button of the window.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (pressOnReturn(this, event))
            return;
        QAbstractButton::keyPressEvent(event);
    }

private:
    DynamicColor m_color;
    QString m_title;
};

} // namespace

AccountPane::AccountPane(AccountPaneViewModel &model, std::function<void()> onChangePassword,
                         std::function<void()> onDeleteAccount, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
{
    setObjectName(QStringLiteral("accountPane"));
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    // Secondary, yet readable in both appearances (4.5 : 1 on the card).
    m_email = new SettingsText(model.email(), DSFont::sf(13), DSColor::neutral600);
    m_email->setObjectName(QStringLiteral("accountEmail"));
    m_email->setTextInteractionFlags(Qt::NoTextInteraction);
    stack->addWidget(new SettingsRow(QStringLiteral("Email"), std::nullopt, m_email));
    stack->addWidget(new SettingsDivider);
    m_changePassword = new TextButton(QStringLiteral("Change password"), DSColor::neutral950, std::move(onChangePassword));
    m_changePassword->setObjectName(QStringLiteral("changePassword"));
    stack->addWidget(new SettingsRow(QStringLiteral("Password"), std::nullopt, m_changePassword));
    stack->addWidget(new SettingsDivider);
    m_delete = new TextButton(QStringLiteral("Delete"), DSColor::destructive, std::move(onDeleteAccount));
    m_delete->setObjectName(QStringLiteral("deleteAccount"));
    stack->addWidget(new SettingsRow(QStringLiteral("Delete account"),
                                     QStringLiteral("Permanently delete your account and data."), m_delete));
    stack->addWidget(new SettingsDivider);

    auto *logOutLine = new QHBoxLayout;
    logOutLine->setSpacing(12);
    m_error = new SettingsText(QString(), DSFont::sf(12), DSColor::errorText);
    m_error->setWordWrap(true);
    m_error->hide();
    logOutLine->addWidget(m_error, 1, Qt::AlignVCenter);
    logOutLine->addStretch(0);
    QPointer<AccountPaneViewModel> weak(&model);
    m_logOut = new PrimaryButton(QStringLiteral("Log out"), true, false, [weak] {
        if (weak && !weak->isSigningOut())
            weak->signOut();
    });
    m_logOut->setObjectName(QStringLiteral("logOut"));
    logOutLine->addWidget(m_logOut, 0, Qt::AlignVCenter);
    stack->addLayout(logOutLine);

    m_card = new SettingsCard(QStringLiteral("Account"), content);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_card);

    connect(&model, &AccountPaneViewModel::changed, this, &AccountPane::sync);
    sync();
    model.load();
}

void AccountPane::sync()
{
    if (!m_model)
        return;
    m_email->setText(m_model->email());
    m_logOut->setEnabled(!m_model->isSigningOut());
    const auto &error = m_model->signOutError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

} // namespace solvane

#include "Settings/CommunicationPane.h"

#include "Preferences/StylePreferences.h"
#include "Settings/CommunicationPaneViewModel.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsDivider.h"
#include "Settings/SettingsLoadNotice.h"
#include "Settings/SettingsRow.h"
#include "Settings/SettingsSegmented.h"

#include <QVBoxLayout>

namespace solvane {

CommunicationPane::CommunicationPane(CommunicationPaneViewModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
{
    setObjectName(QStringLiteral("communicationPane"));
    using Field = CommunicationPaneViewModel::Field;
    QPointer<CommunicationPaneViewModel> weak(&model);

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    auto row = [&](const QString &label, const QStringList &options, Field field) {
        SettingsBinding<std::optional<QString>> binding{
            [weak, field] { return weak ? weak->value(field) : std::nullopt; },
            [weak, field](const std::optional<QString> &value) {
                if (weak)
                    weak->setValue(field, value);
            }};
        auto *chips = new SettingsSegmented(options, binding);
        m_rows << chips;
        if (m_rows.size() > 1)
            stack->addWidget(new SettingsDivider);
        stack->addWidget(new SettingsRow(label, std::nullopt, chips));
    };
    row(QStringLiteral("Tone"), StylePreferences::Options::tone(), Field::tone);
    row(QStringLiteral("Length"), StylePreferences::Options::length(), Field::length);
    row(QStringLiteral("Directness"), StylePreferences::Options::directness(), Field::directness);
    row(QStringLiteral("Polish Level"), StylePreferences::Options::polish(), Field::polish);
    row(QStringLiteral("Emoji use"), StylePreferences::Options::emoji(), Field::emoji);

    m_card = new SettingsCard(QStringLiteral("Writing style"), content);
    m_notice = new SettingsLoadNotice([this] { load(); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(m_card);
    column->addWidget(m_notice);

    connect(&model, &CommunicationPaneViewModel::changed, this, &CommunicationPane::sync);
    sync();
    load();
}

void CommunicationPane::load()
{
    if (m_model)
        m_model->load();
}

void CommunicationPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_model && m_model->loadFailed())
        load();
}

void CommunicationPane::sync()
{
    if (!m_model)
        return;
    for (SettingsSegmented *chips : std::as_const(m_rows)) {
        chips->setEnabled(m_model->isLoaded());
        chips->refresh();
    }
    if (m_model->loadFailed())
        m_notice->showMessage(CommunicationPaneViewModel::loadFailedMessage(), true);
    else if (m_model->saveFailed())
        m_notice->showMessage(CommunicationPaneViewModel::saveFailedMessage(), false);
    else
        m_notice->clearMessage();
}

} // namespace solvane

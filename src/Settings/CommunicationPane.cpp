/*
 * Builds five labelled rows of option chips, one per style field, each bound to the model through
 * get and set callbacks. syncFields enables the chips once the record has loaded and has each one
 * refresh from its binding.
 */
#include "Settings/CommunicationPane.h"

#include "Preferences/StylePreferences.h"
#include "Settings/CommunicationPaneViewModel.h"
#include "Settings/SettingsDivider.h"
#include "Settings/SettingsRow.h"
#include "Settings/SettingsSegmented.h"

#include <QVBoxLayout>

namespace solvane {

CommunicationPane::CommunicationPane(CommunicationPaneViewModel &model, QWidget *parent)
    : SettingsRecordPane(parent)
{
    setObjectName(QStringLiteral("communicationPane"));
    using Field = CommunicationPaneViewModel::Field;
    // The bindings hold a QPointer, so once the model is gone they read nullopt and drop writes.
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
        // A divider goes before every row but the first, so there is one between each pair of
        // rows.
        if (m_rows.size() > 1)
            stack->addWidget(new SettingsDivider);
        stack->addWidget(new SettingsRow(label, std::nullopt, chips));
    };
    row(QStringLiteral("Tone"), StylePreferences::Options::tone(), Field::tone);
    row(QStringLiteral("Length"), StylePreferences::Options::length(), Field::length);
    row(QStringLiteral("Directness"), StylePreferences::Options::directness(), Field::directness);
    row(QStringLiteral("Polish Level"), StylePreferences::Options::polish(), Field::polish);
    row(QStringLiteral("Emoji use"), StylePreferences::Options::emoji(), Field::emoji);

    showRecord(model, QStringLiteral("Writing style"), content);
}

void CommunicationPane::syncFields(bool loaded)
{
    for (SettingsSegmented *chips : std::as_const(m_rows)) {
        // Until a load succeeds the chips can't be used, so a choice can't be overwritten by the
        // fetched style.
        chips->setEnabled(loaded);
        chips->refresh();
    }
}

} // namespace solvane

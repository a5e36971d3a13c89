/*
 * Builds the profile form: three text rows and two language selects, each bound through getter and
 * setter closures to one field of ProfilePaneViewModel, with the explanation note below them. The
 * model and the content then go to showRecord. syncFields enables every field and select only when
 * loaded and has each one refresh from its binding, so the controls re-read the model rather than
 * keep their own copy.
 */
#include "Settings/ProfilePane.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "Settings/ProfilePaneViewModel.h"
#include "Settings/SettingsDivider.h"
#include "Settings/SettingsLanguages.h"
#include "Settings/SettingsRow.h"
#include "Settings/SettingsSelect.h"
#include "Settings/SettingsText.h"
#include "Settings/SettingsTextField.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace solvane {

QString ProfilePane::explanation()
{
    return QStringLiteral(
        "Solvane uses communication language as your default writing language. If the current conversation or "
        "context is in another language, it will adapt automatically. You can always ask Solvane to use a specific "
        "language in your request.");
}

ProfilePane::ProfilePane(ProfilePaneViewModel &model, QWidget *parent)
    : SettingsRecordPane(parent)
{
    setObjectName(QStringLiteral("profilePane"));
    using Field = ProfilePaneViewModel::Field;
    // Every closure captures this guarded pointer, so a binding that outlives the model reads
    // empty text and drops writes.
    QPointer<ProfilePaneViewModel> weak(&model);

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    // Captures the locals by reference, which holds because these helpers are only called within
    // this constructor and are not stored.
    auto textRow = [&](const QString &label, Field field) {
        SettingsBinding<QString> binding{[weak, field] { return weak ? weak->value(field) : QString(); },
                                         [weak, field](const QString &text) {
                                             if (weak)
                                                 weak->setValue(field, text);
                                         }};
        auto *edit = new SettingsTextField(binding, QString());
        edit->lineEdit()->setAccessibleName(label);
        m_textFields << edit;
        stack->addWidget(new SettingsRow(label, std::nullopt, edit));
        stack->addWidget(new SettingsDivider);
    };
    auto languageRow = [&](const QString &label, Field field) {
        // The empty text is no language chosen.
        SettingsBinding<std::optional<QString>> binding{
            [weak, field]() -> std::optional<QString> {
                const QString value = weak ? weak->value(field) : QString();
                // An empty stored value maps to nullopt, so the select shows its placeholder;
                // writing nullopt stores an empty string, so the value comes back the same way it
                // went out.
                return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
            },
            [weak, field](const std::optional<QString> &value) {
                if (weak)
                    weak->setValue(field, value.value_or(QString()));
            }};
        auto *select = new SettingsSelect(QStringLiteral("Select a language"), binding, settingsLanguages());
        m_selects << select;
        stack->addWidget(new SettingsRow(label, std::nullopt, select));
    };
    textRow(QStringLiteral("Name"), Field::name);
    textRow(QStringLiteral("Role"), Field::role);
    textRow(QStringLiteral("Company"), Field::company);
    languageRow(QStringLiteral("Native language"), Field::nativeLanguage);
    // The divider between the two language rows is added here because languageRow adds none of its
    // own.
    stack->addWidget(new SettingsDivider);
    languageRow(QStringLiteral("Communication language"), Field::communicationLanguage);
    auto *note = new SettingsText(explanation(), DSFont::sf(12), DSColor::neutral700);
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("profileExplanation"));
    stack->addWidget(note);

    showRecord(model, QStringLiteral("Profile"), content);
}

void ProfilePane::syncFields(bool loaded)
{
    // as_const keeps the implicitly shared list from detaching while it is iterated.
    for (SettingsTextField *field : std::as_const(m_textFields)) {
        field->setEnabled(loaded);
        field->refresh();
    }
    for (SettingsSelect *select : std::as_const(m_selects)) {
        select->setEnabled(loaded);
        select->refresh();
    }
}

} // namespace solvane

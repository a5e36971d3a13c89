#pragma once

#include <QWidget>
#include <optional>

namespace solvane {

class SettingsText;

// One line of a card: a label, an optional description under it, and a
// control at the trailing edge. The control is read out by the row's label;
// a text there keeps its own words as its name.
class SettingsRow : public QWidget
{
    Q_OBJECT
public:
    SettingsRow(const QString &label, const std::optional<QString> &description, QWidget *trailing,
                QWidget *parent = nullptr);

    QString label() const;
    SettingsText *descriptionText() const { return m_description; }
    QWidget *trailing() const { return m_trailing; }

private:
    SettingsText *m_label;
    SettingsText *m_description = nullptr;
    QWidget *m_trailing;
};

} // namespace solvane

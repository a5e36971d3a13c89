#pragma once

#include "Settings/SettingsBinding.h"

#include <QStringList>
#include <QWidget>
#include <optional>

class QAbstractButton;

namespace solvane {

// A row of option chips, of which one can be chosen; a click writes the
// chip's option, also when it is already the chosen one. Nothing clears the
// choice.
class SettingsSegmented : public QWidget
{
    Q_OBJECT
public:
    SettingsSegmented(QStringList options, SettingsBinding<std::optional<QString>> selection,
                      QWidget *parent = nullptr);

    const QStringList &options() const { return m_options; }
    QList<QAbstractButton *> chips() const;
    bool isChosen(const QString &option) const;
    QColor outlineColor(const QString &option) const;
    void refresh();

private:
    QStringList m_options;
    SettingsBinding<std::optional<QString>> m_selection;
};

} // namespace solvane

#pragma once

#include "Settings/SettingsBinding.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QAbstractButton;

namespace solvane {

// A capsule field (332 × 36) showing the chosen option, or the placeholder,
// that opens the design system's option list (260 wide) at it. A click on a
// row writes its option, also the one already chosen, and closes the list;
// Escape, a click outside and the field going away close it too.
class SettingsSelect : public QWidget
{
    Q_OBJECT
public:
    SettingsSelect(const QString &placeholder, SettingsBinding<std::optional<QString>> selection,
                   QStringList options, QWidget *parent = nullptr);
    ~SettingsSelect() override;

    bool isOpen() const { return m_list != nullptr; }
    void open();
    void close();
    void toggle();

    QAbstractButton *face() const { return m_face; }
    QWidget *list() const { return m_list; }
    QList<QAbstractButton *> rows() const;
    // The text the field shows and its colour.
    QString valueText() const;
    QColor valueColor() const;
    // Whether the row of `option` carries the check mark.
    bool isMarked(const QString &option) const;
    void refresh();

    QSize sizeHint() const override { return {332, 36}; }

private:
    QString m_placeholder;
    SettingsBinding<std::optional<QString>> m_selection;
    QStringList m_options;
    QAbstractButton *m_face;
    QPointer<QWidget> m_list;
};

} // namespace solvane

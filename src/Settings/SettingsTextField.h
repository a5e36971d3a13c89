#pragma once

#include "Settings/SettingsBinding.h"

#include <QWidget>

class QLineEdit;

namespace solvane {

// A single-line text field in a capsule, 332 × 36. Every edit writes the
// whole text; there is no commit step. Only the outline shows focus.
class SettingsTextField : public QWidget
{
    Q_OBJECT
public:
    SettingsTextField(SettingsBinding<QString> text, const QString &placeholder, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    bool isFocused() const;
    QColor outlineColor() const;
    // Shows the binding's text when it changed from outside.
    void refresh();

    QSize sizeHint() const override { return {332, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyColors();

    SettingsBinding<QString> m_text;
    QLineEdit *m_edit;
};

} // namespace solvane

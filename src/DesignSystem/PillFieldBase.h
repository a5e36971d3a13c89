#pragma once

#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QHBoxLayout;

namespace solvane {

// What the text and password fields share: an optional caption, a 36-high
// capsule holding the input, an optional error line. The text belongs to the
// owner (setText / textChanged); the field never validates or changes it.
// Return is only reported (returnPressed): what it submits is the owner's.
class PillFieldBase : public QWidget
{
    Q_OBJECT
public:
    QString text() const;
    void setText(const QString &text);

    std::optional<QString> label() const { return m_label; }
    void setLabel(const std::optional<QString> &label);
    QString placeholder() const;
    void setPlaceholder(const QString &placeholder);
    std::optional<QString> error() const { return m_error; }
    void setError(const std::optional<QString> &error);
    bool autofocus() const { return m_autofocus; }
    void setAutofocus(bool autofocus) { m_autofocus = autofocus; }

    // True while the inner input has keyboard focus.
    bool isFocused() const;
    // The capsule's stroke: the error colour whenever an error is present
    // (even an empty one), else neutral950 while focused, else neutral200.
    QColor borderColor() const;
    // The capsule's rectangle in this widget's coordinates.
    QRect inputRect() const;

signals:
    void textChanged(const QString &text);
    // Return or Enter pressed while the input has the focus.
    void returnPressed();

protected:
    PillFieldBase(const std::optional<QString> &label, const QString &placeholder, const QString &text,
                  const std::optional<QString> &error, bool autofocus, QWidget *parent);

    QLineEdit *input() const { return m_input; }
    QHBoxLayout *rowLayout() const { return m_rowLayout; }
    virtual void applyAppearance();

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<QString> m_label;
    std::optional<QString> m_error;
    bool m_autofocus;
    QLabel *m_caption;
    QWidget *m_row;
    QHBoxLayout *m_rowLayout;
    QLineEdit *m_input;
    QLabel *m_errorLine;
};

} // namespace solvane

#pragma once

#include <QWidget>
#include <optional>

class QLineEdit;

namespace solvane {

// Six cells for a one-time code over an invisible input that takes the
// keyboard. Every edit (typed, pasted, deleted) is filtered before it reaches
// the code: only the ASCII digits 0-9 remain, at most six of them, so a code
// that cannot match never fills the cells. The code belongs to the owner
// (setCode / codeChanged); the field has no submit of its own.
class OTPField : public QWidget
{
    Q_OBJECT
public:
    OTPField(const QString &code, bool error, QWidget *parent = nullptr);

    static constexpr int cellCount = 6;
    static constexpr int cellWidth = 44;
    static constexpr int cellHeight = 48;
    static constexpr int cellSpacing = 8;
    static constexpr qreal cellRadius = 12;

    QString code() const { return m_code; }
    void setCode(const QString &code);
    bool hasError() const { return m_error; }
    void setError(bool error);

    bool isFocused() const;
    // The cell with the dark border: while focused, the next empty cell, or
    // the last once all six are filled; none while not focused.
    std::optional<int> activeCell() const;
    QColor cellBorderColor(int index) const;
    QRect cellRect(int index) const;

    // The code an edit leaves: its ASCII digits in order, the first six.
    static QString filter(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void codeChanged(const QString &code);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onEdited(const QString &text);
    QRect rowRect() const;

    QLineEdit *m_input;
    QString m_code;
    bool m_error;
};

} // namespace solvane

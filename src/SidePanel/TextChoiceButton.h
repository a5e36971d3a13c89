#pragma once

#include <QAbstractButton>

namespace solvane {

// A borderless button that is only its text: left-aligned, 12 px, in the
// secondary text colour (the primary one while hovered).
class TextChoiceButton final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TextChoiceButton(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
};

} // namespace solvane

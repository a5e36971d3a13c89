#pragma once

#include "MenubarUI/Toast.h"

#include <QWidget>
#include <functional>

class QPushButton;

namespace solvane::MenubarUI {

// The toast card: severity symbol, a message of at most two lines and an
// optional action button on a rounded translucent card of 320 × 52. A click
// anywhere but the button asks to close it.
class ToastView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize cardSize{320, 52};

    ToastView(Toast toast, std::function<void()> onDismiss, QWidget *parent = nullptr);

    const Toast &toast() const { return m_toast; }
    QPushButton *actionButton() const { return m_button; }
    // The message as drawn: at most two lines, the second elided.
    QStringList visibleLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyActionColour();
    QRectF messageRect() const;

    Toast m_toast;
    std::function<void()> m_onDismiss;
    QPushButton *m_button = nullptr;
};

} // namespace solvane::MenubarUI

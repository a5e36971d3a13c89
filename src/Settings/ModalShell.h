#pragma once

#include "Settings/SettingsShadow.h"

#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;

namespace solvane {

// The smaller modal card: the content with 24 of padding in a card `width`
// wide and, when given, `height` tall (else as tall as the content), a round
// close button 16 in from its top-right corner, and 24 of margin around the
// card for its shadow.
class ModalShell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int outerMargin = 24;
    static constexpr int padding = 24;

    ModalShell(int width, std::optional<int> height, std::function<void()> onClose, QWidget *content,
               QWidget *parent = nullptr);

    QRect cardRect() const;
    // Grows (or shrinks) the card to hold its content, never below
    // `minimumHeight`; the modal's size follows.
    void fitCardToContent(int minimumHeight);
    QAbstractButton *closeButton() const { return m_close; }
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_width;
    std::optional<int> m_height;
    QWidget *m_content;
    QAbstractButton *m_close;
    SettingsShadow m_shadow{0.16, 16, QPointF(2, 4)};
};

} // namespace solvane

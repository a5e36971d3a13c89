#pragma once

#include <QAbstractButton>

namespace solvane {

// One of the window buttons at the trailing end of the title bar: a round
// button with a symbolic glyph (a bar, a square, a cross) in the window's ink,
// a soft disc under the pointer, the glyph dimmed while the window is
// inactive. Its opacity lets the owner fade the buttons out and back in.
class WindowButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    enum class Kind { Close, Minimize, Maximize };

    explicit WindowButton(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QColor glyphColor() const;
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    static constexpr int diameter = 24;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void changeEvent(QEvent *event) override;

private:
    Kind m_kind;
    qreal m_opacity = 1.0;
};

} // namespace solvane

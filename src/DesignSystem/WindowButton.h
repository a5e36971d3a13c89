#pragma once

#include <QAbstractButton>

namespace solvane {

// One of the three round window buttons at the leading end of the title bar.
// Coloured while its window is active, grey otherwise; the glyph shows while
// the pointer is over the button group.
class WindowButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Kind { Close, Minimize, Expand };

    explicit WindowButton(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setGlyphVisible(bool visible);
    bool isGlyphVisible() const { return m_glyph; }
    QColor fillColor() const;

    static constexpr int diameter = 12;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    Kind m_kind;
    bool m_glyph = false;
};

} // namespace solvane

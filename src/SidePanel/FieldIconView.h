#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

namespace solvane {

class FieldIconPill;
class GlyphButton;
class TextChoiceButton;

// The field icon: a small round pill with the product glyph that, while the
// pointer is over it, widens into two choices, a voice button and "or ask
// solvane...". Dragging the pill moves its window anywhere. The view is the
// whole panel content (48 × 48 collapsed, 250 × 52 expanded); the pill sits
// 9 px inside it.
class FieldIconView final : public QWidget
{
    Q_OBJECT
public:
    FieldIconView(std::function<void(bool)> onHover, std::function<void()> onVoice, std::function<void()> onAsk,
                  QWidget *parent = nullptr);

    // Resizes the view to the collapsed or expanded size and lays it out.
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }

    QSize sizeHint() const override;

    FieldIconPill *pill() const { return m_pill; }
    GlyphButton *icon() const { return m_icon; }
    GlyphButton *voice() const { return m_voice; }
    TextChoiceButton *ask() const { return m_ask; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutControls();

    std::function<void(bool)> m_onHover;
    FieldIconPill *m_pill = nullptr;
    GlyphButton *m_icon = nullptr;
    GlyphButton *m_voice = nullptr;
    TextChoiceButton *m_ask = nullptr;
    bool m_expanded = false;
    // Where in the window the drag took hold; none while not dragging.
    std::optional<QPoint> m_grip;
};

} // namespace solvane

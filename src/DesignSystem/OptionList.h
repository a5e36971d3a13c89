#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace solvane {

// The list of options a select control drops down: a window of its own above
// everything, so it may reach past the edges of the control's window.
//
// It takes the control's appearance, is painted opaque (square, with a
// hairline edge) unless the control's window is translucent, which only
// happens where a compositing manager runs, and always fits the control's
// screen: it opens below the control, or above it when there is more room
// there, and scrolls when the options are taller than the room it has.
//
// A row click emits chosen(); a click outside, Escape or the control going
// out of sight (its window, or the layer it lies on, hiding) emits
// dismissed(). Either way the list closes and deletes
// itself, and a choice or Escape gives the keyboard focus back to the
// control. Up, Down, Home, End and Return (or Space) choose from the
// keyboard, which starts on the selected option, else on the first.
class OptionList : public QWidget
{
    Q_OBJECT
public:
    // `anchor` is the control the list belongs to; `width` 0 takes the
    // anchor's width.
    OptionList(QWidget *anchor, const QStringList &options, const std::optional<QString> &selected, int width = 0);
    ~OptionList() override;

    // Places the list at the anchor and shows it.
    void popUp();
    // Closes the list without a choice.
    void dismiss();

    bool opensUpward() const { return m_upward; }
    bool isTranslucent() const { return m_translucent; }
    QAbstractButton *row(const QString &option) const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // The row the keyboard is on, or -1.
    int currentRow() const { return m_current; }

    static constexpr int rowHeight = 36;
    static constexpr int inset = 8;
    static constexpr int rowSpacing = 4;
    static constexpr int gap = 4;
    static constexpr int cornerRadius = 12;

    // Where a list of `contentHeight` goes for an anchor at `anchor` (global
    // coordinates) on a screen whose free area is `available`: its geometry,
    // and whether it opens upwards.
    static std::pair<QRect, bool> placement(const QRect &anchor, int width, int contentHeight, const QRect &available);

signals:
    void chosen(const QString &option);
    void dismissed();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Closes the list; `returnFocus` gives the keyboard back to the control.
    void finish(const std::optional<QString> &choice, bool returnFocus);
    void setCurrent(int index);
    int contentHeight() const;

    QPointer<QWidget> m_anchor;
    QStringList m_options;
    std::optional<QString> m_selected;
    QList<QAbstractButton *> m_rows;
    QScrollArea *m_scroll;
    int m_width;
    int m_current = -1;
    bool m_translucent;
    bool m_upward = false;
    bool m_finished = false;
};

} // namespace solvane

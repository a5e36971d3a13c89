#pragma once

#include <QWidget>

namespace solvane {

class WindowButton;

// The roomy title bar drawn by the window itself: transparent, as tall as
// the title-bar height token, with the close, minimise and zoom buttons at
// its leading end and no title. Only the buttons take clicks; the rest of the
// strip belongs to whatever the window's body draws there, and a press there
// that nothing takes moves the window (see WindowFrame).
class WindowTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit WindowTitleBar(QWidget *window);

    static constexpr const char *identifier = "io.solvane.roomy-chrome";
    static constexpr int leadingInset = 20;
    static constexpr int buttonSpacing = 8;

    WindowButton *closeButton() const { return m_close; }
    WindowButton *minimizeButton() const { return m_minimize; }
    WindowButton *expandButton() const { return m_expand; }

    // Whether the window can be resized (and so zoomed).
    static bool isResizable(const QWidget *window);
    static void toggleZoom(QWidget *window);

    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowButton *m_close;
    WindowButton *m_minimize;
    WindowButton *m_expand;
    QWidget *m_buttons;
};

} // namespace solvane

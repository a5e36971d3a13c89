#pragma once

#include <QList>
#include <QWidget>

namespace solvane {

class WindowButton;

// The roomy title bar drawn by the window itself: transparent, as tall as
// the title-bar height token, with the window buttons at its trailing end in
// the desktop's order (minimise, maximise, close) and no title. Maximise is
// there only for windows that can be resized. Only the buttons that show take
// clicks (none while a modal has faded them away); the rest of the strip
// belongs to whatever the window's body draws there, and a press there that
// nothing takes moves the window (see WindowFrame).
class WindowTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit WindowTitleBar(QWidget *window);

    static constexpr const char *identifier = "io.solvane.roomy-chrome";
    static constexpr int trailingInset = 14;
    static constexpr int buttonSpacing = 6;

    WindowButton *closeButton() const { return m_close; }
    WindowButton *minimizeButton() const { return m_minimize; }
    WindowButton *maximizeButton() const { return m_maximize; }
    // The buttons the window shows, close first, then minimise, then
    // maximise when it has one; for fading them together.
    QList<WindowButton *> buttons() const;

    // Whether the window can be resized (and so maximised).
    static bool isResizable(const QWidget *window);
    static void toggleMaximized(QWidget *window);

    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateMask();

    WindowButton *m_close;
    WindowButton *m_minimize;
    WindowButton *m_maximize;
    QWidget *m_buttons;
};

} // namespace solvane

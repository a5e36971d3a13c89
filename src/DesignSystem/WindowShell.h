#pragma once

#include <QWidget>

namespace solvane {

// The body of the sign-in and onboarding windows: an opaque rounded panel
// filling the window, a header band as tall as the title bar showing the
// product name, and the screen's content below it (74 from the top, 24 from
// the other edges). The band lies under the chrome's transparent title bar.
class WindowShell : public QWidget
{
    Q_OBJECT
public:
    explicit WindowShell(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    qreal titlebarHeight() const { return m_titlebarHeight; }

    // In this widget's coordinates.
    QRect headerRect() const;
    QRect contentArea() const;

    static QString productName();
    static QFont headerFont();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *m_content;
    const qreal m_titlebarHeight;
};

} // namespace solvane

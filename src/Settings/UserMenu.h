#pragma once

#include <QWidget>
#include <functional>

class QAbstractButton;

namespace solvane {

// The small floating menu over the user chip: "Settings" and "Log out".
// 200 wide; 96 tall (8 + 40 + 4 + 36 + 8). Up and Down move between its rows,
// as Tab does.
class UserMenu : public QWidget
{
    Q_OBJECT
public:
    static constexpr int menuWidth = 200;

    UserMenu(std::function<void()> onSettings, std::function<void()> onLogOut, QWidget *parent = nullptr);

    QAbstractButton *settingsRow() const { return m_settings; }
    QAbstractButton *logOutRow() const { return m_logOut; }
    QColor rowColor(const QAbstractButton *row) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QAbstractButton *m_settings;
    QAbstractButton *m_logOut;
};

} // namespace solvane

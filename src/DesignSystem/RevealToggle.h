#pragma once

#include <QAbstractButton>

namespace solvane {

// The show/hide toggle of the password field: an eye, struck through while
// the text is masked ("eye.slash"), open while it is shown ("eye"). Tab
// reaches it; Space or Return flips it.
class RevealToggle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit RevealToggle(QWidget *parent = nullptr);

    bool isRevealed() const { return m_revealed; }
    void setRevealed(bool revealed);
    // The symbol drawn: "eye.slash" or "eye".
    QString symbol() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_revealed = false;
};

} // namespace solvane

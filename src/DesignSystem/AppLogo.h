#pragma once

#include <QColor>
#include <QWidget>

namespace solvane {

// The application's logo tile: a light rounded square with a hairline and
// the mark in near-black, with a faint shadow. The same in both appearances.
class AppLogo : public QWidget
{
    Q_OBJECT
public:
    explicit AppLogo(QWidget *parent = nullptr);

    static const QColor tile;
    static const QColor hairline;
    static const QColor ink;
    static constexpr qreal markHeight = 28.08;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace solvane

#pragma once

#include "DesignSystem/DynamicColor.h"

#include <QAbstractButton>
#include <optional>

namespace solvane {

// A round, borderless button showing one of the module's template images,
// tinted by appearance, with an optional hover look (another tint and a
// filled circle behind the image). Made transparent for the mouse, it
// doubles as a plain glyph.
class GlyphButton : public QAbstractButton
{
    Q_OBJECT
public:
    struct Look
    {
        DynamicColor tint;
        std::optional<DynamicColor> hoverTint;
        std::optional<DynamicColor> hoverFill;
    };

    GlyphButton(QString image, QSizeF imageBox, Look look, QWidget *parent = nullptr);

    QString image() const { return m_image; }
    bool isHovered() const { return m_hovered; }
    // Draws as hovered (or not) whatever the pointer does, for pictures.
    void setHovered(bool hovered);

    QSize sizeHint() const override;

signals:
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_image;
    QSizeF m_imageBox;
    Look m_look;
    bool m_hovered = false;
};

} // namespace solvane

/*
 * Declares a PillSurface widget that shows a text string and owns a PulsingDots child, sized from
 * fixed constants for capsule height, horizontal padding and dot spacing. Its minimum size hint is
 * its size hint, so a layout never offers it less than its natural size; the text and the paused
 * state change through setters.
 */
#pragma once

#include "Popup/PillServices.h"
#include "Popup/PillSurface.h"

namespace solvane {

class PulsingDots;

// A short progress word followed by pulsing dots ("Rewriting..."), on a
// capsule 28 px high.
class StatusCapsule : public PillSurface
{
    Q_OBJECT
public:
    static constexpr qreal capsuleHeight = 28;
    static constexpr qreal horizontalPadding = 14;
    static constexpr qreal dotsSpacing = 1;

    StatusCapsule(const QString &text, bool paused, PillServices services, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setPaused(bool paused);
    PulsingDots *dots() const { return m_dots; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    qreal baseline() const;
    void placeDots();

    QString m_text;
    PulsingDots *m_dots;
};

} // namespace solvane

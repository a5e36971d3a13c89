#pragma once

#include "Popup/PillSurface.h"

namespace solvane {

// The field icon's visible capsule: opaque like a window, with a hairline
// edge, so it reads over any field. Its outline gives the shadow.
class FieldIconPill final : public PillSurface
{
    Q_OBJECT
public:
    explicit FieldIconPill(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace solvane

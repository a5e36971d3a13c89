#pragma once

#include <QFont>

namespace solvane {

// Font tokens; sizes in logical pixels (points of the design).
class DSFont
{
public:
    // "PT Serif" from the design system's resources, or the system face when
    // it could not be registered.
    static QFont title(qreal size, QFont::Weight weight = QFont::Normal);
    static QFont sf(qreal size, QFont::Weight weight = QFont::Normal);
    static QFont body(qreal size, QFont::Weight weight = QFont::Normal);

    static constexpr const char *titleFamily = "PT Serif";

private:
    static bool ptSerifRegistered();
};

} // namespace solvane

#pragma once

#include "DesignSystem/DynamicColor.h"

namespace solvane {

namespace dscolor_detail {
// Opaque pair: one 24-bit value per appearance.
constexpr DynamicColor dyn(quint32 light, quint32 dark) { return {{light, 1.0}, {dark, 1.0}}; }
// Near-black ink in the light appearance, white in the dark one.
constexpr DynamicColor ink(double light, double dark) { return {{0x090909, light}, {0xFFFFFF, dark}}; }
constexpr DynamicColor fixed(quint32 rgb) { return {{rgb, 1.0}, {rgb, 1.0}}; }
} // namespace dscolor_detail

// The colour tokens of every window and panel.
class DSColor
{
public:
    static constexpr DynamicColor neutral0 = dscolor_detail::dyn(0xFFFFFF, 0x000000);
    static constexpr DynamicColor neutral50 = dscolor_detail::dyn(0xFCFCFC, 0x090909);
    static constexpr DynamicColor neutral100 = dscolor_detail::dyn(0xF5F5F5, 0x161616);
    static constexpr DynamicColor neutral200 = dscolor_detail::dyn(0xE5E5E5, 0x262626);
    static constexpr DynamicColor neutral300 = dscolor_detail::dyn(0xD4D4D4, 0x404040);
    static constexpr DynamicColor neutral400 = dscolor_detail::dyn(0xA5A5A5, 0x535353);
    // The greys that secondary text is set in: each reads at 4.5 : 1 or more
    // on the neutral0-100 grounds of its appearance.
    static constexpr DynamicColor neutral500 = dscolor_detail::dyn(0x707070, 0x808080);
    static constexpr DynamicColor neutral600 = dscolor_detail::dyn(0x535353, 0x808080);
    static constexpr DynamicColor neutral700 = dscolor_detail::dyn(0x404040, 0xD4D4D4);
    static constexpr DynamicColor neutral800 = dscolor_detail::dyn(0x262626, 0xE5E5E5);
    static constexpr DynamicColor neutral900 = dscolor_detail::dyn(0x161616, 0xF5F5F5);
    static constexpr DynamicColor neutral950 = dscolor_detail::dyn(0x090909, 0xFCFCFC);
    static constexpr DynamicColor hoverFill = dscolor_detail::dyn(0xF5F5F5, 0x262626);
    static constexpr DynamicColor textPrimary = dscolor_detail::dyn(0x000000, 0xFFFFFF);

    static constexpr DynamicColor pillFill{{0xFFFFFF, 0.8}, {0x2D2D30, 0.8}};
    static constexpr DynamicColor pillDivider = dscolor_detail::ink(0.18, 0.22);
    static constexpr DynamicColor pillHover = dscolor_detail::ink(0.08, 0.2);
    static constexpr DynamicColor scrim{{0x000000, 90.0 / 255.0}, {0xFFFFFF, 83.0 / 255.0}};
    static constexpr DynamicColor settingsScrim{{0x000000, 0.6}, {0x1A1A1A, 0.92}};

    // Small print and error lines, readable at 4.5 : 1 on the grounds of
    // either appearance (the dark red also on the translucent pill).
    static constexpr DynamicColor textTertiary = dscolor_detail::dyn(0x737373, 0x808080);
    static constexpr DynamicColor errorText = dscolor_detail::dyn(0xE50000, 0xFF6B6B);
    static constexpr DynamicColor errorBorder = dscolor_detail::fixed(0xE70000);
    // Red for actions that sign out or delete, as text on neutral0/50 and as
    // a fill under neutral50 text: 4.5 : 1 or more either way in both
    // appearances.
    static constexpr DynamicColor destructive = dscolor_detail::dyn(0xE10000, 0xFF2424);
    static constexpr DynamicColor trafficClose = dscolor_detail::fixed(0xFF5C60);
    static constexpr DynamicColor trafficMinimize = dscolor_detail::fixed(0xFAC800);
    static constexpr DynamicColor trafficExpand = dscolor_detail::fixed(0x35C759);

    // An opaque sRGB colour from 0xRRGGBB; bits above the low 24 are ignored.
    static QColor fromHex(quint32 hex);
};

} // namespace solvane

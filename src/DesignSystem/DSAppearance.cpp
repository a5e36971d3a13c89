/*
 * Tells light from dark by a palette's active window colour. It also builds the reverse: a palette
 * whose roles are all DSColor tokens resolved for one appearance.
 */
#include "DesignSystem/DSAppearance.h"

#include "DesignSystem/DSColor.h"

#include <QApplication>
#include <QWidget>

namespace solvane {

Appearance DSAppearance::of(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    // An invalid window colour counts as light.
    if (!window.isValid())
        return Appearance::Light;
    // This compares HSL lightness (0 to 1). For example, 0x161616 gives about 0.09 and reads as
    // dark, while 0xF5F5F5 gives about 0.96 and reads as light.
    return window.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
}

Appearance DSAppearance::of(const QWidget *widget)
{
    // A null widget falls back to the application's palette.
    return widget ? of(widget->palette()) : application();
}

Appearance DSAppearance::application()
{
    return of(QApplication::palette());
}

QPalette DSAppearance::palette(Appearance appearance)
{
    QPalette p;
    const auto set = [&](QPalette::ColorRole role, const DynamicColor &token) {
        p.setColor(role, token.resolve(appearance));
    };
    set(QPalette::Window, DSColor::neutral0);
    set(QPalette::WindowText, DSColor::neutral950);
    set(QPalette::Base, DSColor::neutral0);
    set(QPalette::AlternateBase, DSColor::neutral50);
    set(QPalette::Text, DSColor::neutral950);
    set(QPalette::Button, DSColor::neutral100);
    set(QPalette::ButtonText, DSColor::neutral950);
    set(QPalette::PlaceholderText, DSColor::neutral500);
    set(QPalette::ToolTipBase, DSColor::neutral50);
    set(QPalette::ToolTipText, DSColor::neutral950);
    set(QPalette::Light, DSColor::neutral0);
    set(QPalette::Midlight, DSColor::neutral100);
    set(QPalette::Mid, DSColor::neutral300);
    set(QPalette::Dark, DSColor::neutral600);
    set(QPalette::Shadow, DSColor::neutral900);
    set(QPalette::Highlight, DSColor::neutral800);
    set(QPalette::HighlightedText, DSColor::neutral50);
    set(QPalette::BrightText, DSColor::neutral0);
    // setColor without a group sets every group, so these three Disabled entries must come after
    // the calls above or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, DSColor::neutral500.resolve(appearance));
    p.setColor(QPalette::Disabled, QPalette::WindowText, DSColor::neutral500.resolve(appearance));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, DSColor::neutral500.resolve(appearance));
    return p;
}

} // namespace solvane

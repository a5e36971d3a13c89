#pragma once

#include <QString>
#include <optional>

namespace solvane {

// The design system's files (title face, artwork, clips, named images),
// compiled into the library as Qt resources under ":/DesignSystem".
class DesignSystemBundle
{
public:
    // The bundle's root; stops the process when the resources were not
    // linked in, which is a build fault rather than a runtime condition.
    static QString root();

    // ":/DesignSystem/<name>.<ext>" when that resource exists.
    static std::optional<QString> path(const QString &name, const QString &ext);
};

} // namespace solvane

#pragma once

#include <QPoint>
#include <QSize>
#include <QtGlobal>
#include <optional>

namespace solvane {

// Where a window's content lies on the screen, for toolkits that report
// their accessible extents relative to their window only.
namespace X11WindowOrigin {

// The screen position of the content of process `pid`'s top-level window
// whose content is `contentSize`: the X11 window's origin plus the border a
// client-side decorated window keeps around its content (its shadow: the
// difference in size, split evenly between both sides). Among several
// windows of the process that can hold it, the active one, else the closest
// in size. None without a display or such a window. Blocking (a few round
// trips to the X server): call it on a worker.
std::optional<QPoint> contentOrigin(qint32 pid, QSize contentSize);

} // namespace X11WindowOrigin
} // namespace solvane

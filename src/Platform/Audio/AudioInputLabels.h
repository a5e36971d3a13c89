#pragma once

#include "Platform/Audio/AudioInputDevice.h"

#include <QStringList>
#include <vector>

namespace solvane {

// The names a microphone list shows: one label per device, in the device
// order, every label unique and none equal to the system default's entry.
// A second "Desk Mic" becomes "Desk Mic (2)", and a device really called
// "Desk Mic (2)" then gets "Desk Mic (3)", so each label names one device.
namespace AudioInputLabels {
// "Default microphone": the entry for the system's default input.
const QString &defaultLabel();
QStringList labels(const std::vector<AudioInputDevice> &devices);
} // namespace AudioInputLabels

} // namespace solvane

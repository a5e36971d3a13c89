#pragma once

#include "AudioInput/DictationError.h"
#include "AudioInput/DictationEvent.h"
#include "QtPrinters.h"

#include <ostream>

namespace solvane {

inline void PrintTo(const DictationError &error, std::ostream *os) { *os << error.debugDescription().toStdString(); }
inline void PrintTo(const DictationEvent &event, std::ostream *os) { *os << event.debugDescription().toStdString(); }
inline void PrintTo(const DictationErrorMessage &message, std::ostream *os)
{
    *os << '"' << message.text.toStdString() << '"';
    if (message.settingsURL)
        *os << " -> " << message.settingsURL->toString().toStdString();
}

} // namespace solvane

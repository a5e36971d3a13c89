/*
 * Gives gtest readable printouts of dictation errors, events and error messages when an assertion
 * fails. It also offers runWithin, which drives a coroutine that returns nothing on the event loop
 * until it finishes or a timeout passes.
 */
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
    // settingsURL is optional, so the arrow and the URL are printed only when the message carries
    // one.
    if (message.settingsURL)
        *os << " -> " << message.settingsURL->toString().toStdString();
}

} // namespace solvane

#include "TestSupport.h"

namespace solvane::test {

// Runs a task without a result on the event loop for at most `timeoutMs`.
inline bool runWithin(QCoro::Task<void> &&task, int timeoutMs = 10000)
{
    bool done = false;
    // The wrapper sets the flag only after the awaited task completes. It lives in `holder` until
    // the wait below returns.
    auto holder = [](QCoro::Task<void> running, bool *finished) -> QCoro::Task<void> {
        co_await std::move(running);
        *finished = true;
    }(std::move(task), &done);
    // Returns waitUntil's answer, so false means the task had not finished within timeoutMs.
    return waitUntil([&] { return done; }, timeoutMs);
}

} // namespace solvane::test

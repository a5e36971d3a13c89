#pragma once

#include <QString>

namespace solvane {

// Whether a typed request is nothing but one word shaped like a password or
// a PIN: no space in it, and a digit, a sign that is not a letter, or a
// capital beyond the first letter (all capitals too: "SHORTER"). A plain
// word ("shorter", "Shorter") is not, and neither is a word of the system's
// word list (dictionaryPath) as it is written there, or with its first
// letter a capital, followed by up to three signs ("why?", "Summarize!",
// "don't", "students'", "OK", "FYI"); "HUNTER", "hunter2" and "e-mail" (not
// in the list) are.
bool looksLikePassword(const QString &request);

// Reads the word list on a worker thread, so the first request judged does
// not read it on the thread that runs the pill.
void preloadPasswordWords();

// The word list of the system (the project installs wamerican): one word a
// line. Without it, no word with a sign or inner capital is an ask.
inline constexpr const char *dictionaryPath = "/usr/share/dict/words";

} // namespace solvane

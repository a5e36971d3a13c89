#pragma once

#include <QString>

namespace solvane {

namespace WritingPrefsRow {

// The writing style in the backend's vocabulary (the columns of
// "writing_prefs").
struct Values
{
    QString tone;
    QString length;
    QString directness;
    QString grammarLevel;
    QString emojiUse;

    bool operator==(const Values &) const = default;
};

} // namespace WritingPrefsRow

} // namespace solvane

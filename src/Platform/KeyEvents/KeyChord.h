#pragma once

#include <QString>
#include <QtGlobal>

namespace solvane {

// A key with modifiers, to be typed into another application.
struct KeyChord
{
    enum Modifier : quint32 {
        control = 1u << 0,
        shift = 1u << 1,
        alt = 1u << 2,
        super = 1u << 3,
    };

    quint32 modifiers = 0;
    quint32 keysym = 0; // X keysym of the key (lower-case letter for letters)

    static KeyChord copy() { return {control, 0x0063}; }              // Control+C
    static KeyChord paste() { return {control, 0x0076}; }             // Control+V
    static KeyChord terminalCopy() { return {control | shift, 0x0063}; }  // Control+Shift+C
    static KeyChord terminalPaste() { return {control | shift, 0x0076}; } // Control+Shift+V
    static KeyChord shiftInsert() { return {shift, 0xff63}; }         // Shift+Insert

    // "Ctrl+Shift+V" and the like, for logs and tests.
    QString toString() const;

    bool operator==(const KeyChord &) const = default;
};

} // namespace solvane

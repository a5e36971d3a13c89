#pragma once

#include "Foundation/ModifierFlags.h"

#include <QString>
#include <QtGlobal>

namespace solvane {

// A key with modifiers, to be typed into another application.
struct KeyChord
{
    ModifierFlags modifiers = 0;
    quint32 keysym = 0; // X keysym of the key (lower-case letter for letters)
    // How long each of the chord's key events waits after the one before; 0
    // sends them at once. Qt's web engine, while Qt's accessibility bridge
    // is on, takes a paste chord whose events come at once for two pastes.
    int apartMs = 0;

    static KeyChord copy() { return {ModifierFlag::control, 0x0063}; }  // Ctrl+C
    static KeyChord paste() { return {ModifierFlag::control, 0x0076}; } // Ctrl+V
    static KeyChord cut() { return {ModifierFlag::control, 0x0078}; }   // Ctrl+X
    static KeyChord terminalCopy() { return {ModifierFlag::control | ModifierFlag::shift, 0x0063}; }  // Ctrl+Shift+C
    static KeyChord terminalPaste() { return {ModifierFlag::control | ModifierFlag::shift, 0x0076}; } // Ctrl+Shift+V
    static KeyChord shiftInsert() { return {ModifierFlag::shift, 0xff63}; } // Shift+Insert

    // "Ctrl+Shift+V" and the like, for logs and tests.
    QString toString() const;

    // The same keys, however far apart they go.
    bool operator==(const KeyChord &other) const { return modifiers == other.modifiers && keysym == other.keysym; }
};

} // namespace solvane

/*
 * Lets GoogleTest print a KeychainError in failure messages through its debug description.
 */
#pragma once

#include "Platform/Keychain/KeychainError.h"
#include "QtPrinters.h"

#include <ostream>

namespace solvane {
inline void PrintTo(const KeychainError &error, std::ostream *os)
{
    *os << error.debugDescription().toStdString();
}
} // namespace solvane

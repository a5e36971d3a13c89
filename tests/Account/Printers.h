/*
 * Teaches GoogleTest to print AccountError and AccountSession through their debug descriptions, so
 * failed assertions show readable values.
 */
#pragma once

#include "Account/AccountError.h"
#include "Account/AccountSession.h"
#include "QtPrinters.h"

#include <ostream>

namespace solvane {
inline void PrintTo(const AccountError &error, std::ostream *os)
{
    *os << error.debugDescription().toStdString();
}
inline void PrintTo(const AccountSession &session, std::ostream *os)
{
    *os << session.debugDescription().toStdString();
}
} // namespace solvane

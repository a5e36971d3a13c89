/*
 * Gives GoogleTest readable text for the client and account value types, so a failed EXPECT_EQ
 * shows the values rather than raw bytes. The overloads live in namespace solvane, where
 * argument-dependent lookup finds them.
 */
#pragma once

#include "QtPrinters.h"

#include "AIClient/AIClientError.h"
#include "AIClient/AccessTokenProvider.h"
#include "AIClient/TranscriptionClient.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>


namespace solvane {
inline void PrintTo(const AIClientError &error, std::ostream *os)
{
    *os << error.debugDescription().toStdString();
}
inline void PrintTo(const AccessTokenError &error, std::ostream *os)
{
    *os << "AccessTokenError(" << int(error.kind) << ", " << error.message.toStdString() << ")";
}
// Empty optional language and confidence print as none.
inline void PrintTo(const TranscriptionResult &result, std::ostream *os)
{
    *os << "TranscriptionResult(\"" << result.text.toStdString() << "\", "
        << (result.language ? result.language->toStdString() : "none") << ", "
        << (result.confidence ? std::to_string(*result.confidence) : "none") << ")";
}
} // namespace solvane

#pragma once

#include <QString>

namespace solvane {

// Why a stored settings record could not be read; the whole record fails
// (the privacy record only when it is not an object).
struct DecodingError
{
    QString message;

    bool operator==(const DecodingError &) const = default;
};

} // namespace solvane

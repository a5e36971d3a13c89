#pragma once

#include <QString>

namespace solvane {

// Why a stored settings record could not be read; the whole record fails.
struct DecodingError
{
    QString message;

    bool operator==(const DecodingError &) const = default;
};

} // namespace solvane

#pragma once

#include "Masking/MaskResult.h"
#include "Masking/MaskingPolicy.h"

#include <QString>

namespace solvane {

// Replaces sensitive values of a text. Synchronous, never fails, and safe to
// call from several threads at once.
class Masker
{
public:
    virtual ~Masker() = default;
    virtual MaskResult mask(const QString &text, const MaskingPolicy &policy) const = 0;

    MaskResult mask(const QString &text, MaskingLevel level) const
    {
        return mask(text, MaskingPolicy::forLevel(level));
    }
};

} // namespace solvane

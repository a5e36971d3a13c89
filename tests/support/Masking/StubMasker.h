/*
 * Masker that changes nothing; the using-declaration keeps the base mask overloads visible.
 */
#pragma once

#include "Masking/Masker.h"

namespace solvane {

// Masks nothing.
class StubMasker final : public Masker
{
public:
    using Masker::mask;
    MaskResult mask(const QString &text, const MaskingPolicy &policy) const override;
};

} // namespace solvane

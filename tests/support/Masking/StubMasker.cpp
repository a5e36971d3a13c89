/*
 * Returns the text as given; the policy is ignored.
 */
#include "Masking/StubMasker.h"

namespace solvane {

MaskResult StubMasker::mask(const QString &text, const MaskingPolicy &) const
{
    return MaskResult::passthrough(text);
}

} // namespace solvane

#pragma once

#include "Masking/MaskCategory.h"
#include "Masking/MaskingLevel.h"

namespace solvane {

// Which categories become numbered tokens (and can come back in a reply) and
// which become the redaction marker. The two sets never overlap: dropping wins.
class MaskingPolicy
{
public:
    MaskingPolicy() = default;
    MaskingPolicy(MaskCategorySet tokenized, MaskCategorySet dropped);

    const MaskCategorySet &tokenized() const { return m_tokenized; }
    const MaskCategorySet &dropped() const { return m_dropped; }
    // Everything looked for at all.
    MaskCategorySet active() const;

    static const MaskingPolicy &off();
    static const MaskingPolicy &balanced();
    static const MaskingPolicy &strict();
    static const MaskingPolicy &forLevel(MaskingLevel level);

    // Secrets and card numbers that would be dropped are tokenized instead, so
    // a reply that replaces the text in place can carry them back.
    MaskingPolicy preservingSecrets() const;

    bool operator==(const MaskingPolicy &) const = default;

private:
    MaskCategorySet m_tokenized;
    MaskCategorySet m_dropped;
};

} // namespace solvane

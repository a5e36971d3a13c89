/*
 * Builds masking policies as two disjoint category sets, tokenized and dropped. It provides one
 * static instance per level, and derives a variant that moves secrets and card numbers from
 * dropped to tokenized.
 */
#include "Masking/MaskingPolicy.h"

namespace solvane {

MaskingPolicy::MaskingPolicy(MaskCategorySet tokenized, MaskCategorySet dropped)
    : m_dropped(std::move(dropped))
{
    // Dropping wins: with tokenized {email, card} and dropped {card}, only email is tokenized.
    for (MaskCategory category : tokenized) {
        if (!m_dropped.contains(category))
            m_tokenized.insert(category);
    }
}

MaskCategorySet MaskingPolicy::active() const
{
    MaskCategorySet all = m_tokenized;
    all.insert(m_dropped.begin(), m_dropped.end());
    return all;
}

const MaskingPolicy &MaskingPolicy::off()
{
    // Both sets are empty, so active() is empty and a masker returns the text unchanged.
    static const MaskingPolicy policy;
    return policy;
}

const MaskingPolicy &MaskingPolicy::balanced()
{
    static const MaskingPolicy policy(
        {MaskCategory::personName, MaskCategory::organization, MaskCategory::email, MaskCategory::phone},
        {MaskCategory::secret, MaskCategory::card});
    return policy;
}

const MaskingPolicy &MaskingPolicy::strict()
{
    static const MaskingPolicy policy({MaskCategory::personName, MaskCategory::organization, MaskCategory::email,
                                       MaskCategory::phone, MaskCategory::place},
                                      {MaskCategory::secret, MaskCategory::card});
    return policy;
}

const MaskingPolicy &MaskingPolicy::forLevel(MaskingLevel level)
{
    switch (level) {
    case MaskingLevel::off: return off();
    case MaskingLevel::balanced: return balanced();
    case MaskingLevel::strict: return strict();
    }
    // This is reachable only for an out-of-range level.
    return off();
}

MaskingPolicy MaskingPolicy::preservingSecrets() const
{
    MaskCategorySet tokenized = m_tokenized;
    MaskCategorySet dropped = m_dropped;
    // Only categories that were actually dropped move across. For balanced, this gives tokenized
    // plus {secret, card} and an empty dropped set, while off stays empty.
    for (MaskCategory category : {MaskCategory::secret, MaskCategory::card}) {
        if (dropped.erase(category) > 0)
            tokenized.insert(category);
    }
    return MaskingPolicy(std::move(tokenized), std::move(dropped));
}

} // namespace solvane

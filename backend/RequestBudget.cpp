/*
 * Chooses which connections to refuse when a read would push the shared request budget past its
 * limit, taking the largest connection of the owner holding the most until the excess is covered.
 */
#include "RequestBudget.h"

#include <cstdint>
#include <map>

namespace backend {

std::vector<int> connectionsToRefuse(const std::vector<HeldBytes> &holders, int reader, std::size_t incoming,
                                     std::size_t held, std::size_t limit)
{
    if (held + incoming <= limit)
        return {};
    const std::size_t needed = held + incoming - limit;
    // The connections whose owner is unknown count as one more owner: one
    // that could not be told apart cannot look small by spreading out.
    const auto ownerOf = [](const HeldBytes &holder) -> std::int64_t {
        return holder.owner ? static_cast<std::int64_t>(*holder.owner) : -1;
    };
    std::vector<HeldBytes> left;
    std::map<std::int64_t, std::size_t> byOwner;
    std::int64_t readerOwner = 0;
    bool readerListed = false;
    for (HeldBytes holder : holders) {
        if (holder.connection == reader) {
            // The reader is weighed with the bytes it is about to read, on a copy of its holder.
            holder.bytes += incoming;
            readerOwner = ownerOf(holder);
            readerListed = true;
        }
        byOwner[ownerOf(holder)] += holder.bytes;
        left.push_back(holder);
    }
    if (!readerListed)
        return {reader};

    std::vector<int> refused;
    std::size_t freed = 0;
    while (freed < needed) {
        // Starting from the reader's owner with a strict comparison means a tie for the most bytes
        // keeps the reader's owner.
        std::int64_t largestOwner = readerOwner;
        for (const auto &[owner, bytes] : byOwner) {
            if (bytes > byOwner[largestOwner])
                largestOwner = owner;
        }
        auto largest = left.end();
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (ownerOf(*it) != largestOwner)
                continue;
            const bool isReader = it->connection == reader;
            if (largest == left.end() || it->bytes > largest->bytes || (it->bytes == largest->bytes && isReader))
                largest = it;
        }
        // Earlier choices are discarded: e.g. limit 100, held 90, incoming 20 needs 10; owner A
        // has the reader at 30+20 and another at 20, B has 40; A holds 70, its largest is the
        // reader, so only the reader is refused.
        if (largest->connection == reader)
            return {reader};
        refused.push_back(largest->connection);
        freed += largest->bytes;
        byOwner[largestOwner] -= largest->bytes;
        left.erase(largest);
    }
    return refused;
}

} // namespace backend

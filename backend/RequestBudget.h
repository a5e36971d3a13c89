#pragma once

#include <cstddef>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace backend {

// The request bytes one connection holds, of the budget all connections share.
struct HeldBytes {
    int connection = -1;
    // The user whose process opened the connection. The connections whose
    // owner is unknown count together, as one more owner.
    std::optional<uid_t> owner;
    std::size_t bytes = 0;
};

// Which connections to refuse so that `incoming` more bytes read by `reader`
// fit within `limit`, when `held` bytes are held in all (`holders` are the
// connections that can be refused, the reader among them). Room is taken from
// the owner that holds the most, its largest connection first, so that one
// client's bodies never refuse another client's smaller request. When the
// reader, with what it read, is the largest connection of the owner that
// holds the most (ties go against it), it alone is refused. Empty when the
// bytes fit.
std::vector<int> connectionsToRefuse(const std::vector<HeldBytes> &holders, int reader, std::size_t incoming,
                                     std::size_t held, std::size_t limit);

} // namespace backend

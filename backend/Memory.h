#pragma once

#include <cstddef>

namespace backend {

// Request bodies run to megabytes and are freed once answered. Without care
// the allocator keeps what they used for the next ones, in one arena per
// worker thread, and the server stays as large as its busiest moment.

// Called once at start, before the workers run: every block of a request's
// size is its own mapping, given back to the system as soon as it is freed.
void tuneAllocator();

// Bodies from this size on leave the allocator trimmed once answered.
constexpr std::size_t kLargeBody = 1024 * 1024;

// Gives the free memory of every arena back to the system.
void releaseFreedMemory();

} // namespace backend

#include "Foundation/ProcessTuning.h"

#include <malloc.h>

namespace solvane {

void tuneProcessAllocator()
{
    constexpr int kMiB = 1024 * 1024;
    // Blocks up to this size come from the heap, not from fresh mappings.
    mallopt(M_MMAP_THRESHOLD, 4 * kMiB);
    // Free memory at the top of the heap is trimmed only above this size.
    mallopt(M_TRIM_THRESHOLD, 16 * kMiB);
}

void releaseFreedMemory()
{
    malloc_trim(0);
}

} // namespace solvane

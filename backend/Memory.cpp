#include "Memory.h"

#include <malloc.h>

namespace backend {

void tuneAllocator()
{
    // A fixed threshold: glibc otherwise raises it each time a mapped block
    // is freed, up to 32 MB, after which bodies come from the arenas and stay
    // there once freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Free memory at the top of an arena goes back above this size.
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

void releaseFreedMemory()
{
    malloc_trim(0);
}

} // namespace backend

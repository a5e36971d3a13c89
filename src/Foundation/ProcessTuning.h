#pragma once

namespace solvane {

// Process-wide settings made once at start, before any work.
//
// The allocator keeps freed memory for reuse instead of handing every large
// block back to the kernel at once: masking a long selection allocates and
// frees the language detector's buffers on each call, and returning them to
// the kernel every time roughly doubles its cost. The limits stay small enough
// that an idle tray process holds at most a few megabytes it does not use.
void tuneProcessAllocator();

// Gives memory the process freed back to the system; for the moment a large
// window (the onboarding) has gone and the application goes idle.
void releaseFreedMemory();

} // namespace solvane

// The program's heap and the system: memory the program has freed is kept by the allocator for
// later use, and counts in the program's resident size until it is given back. Safe from any
// thread.
#pragma once

namespace rtl {

// Gives the system back the heap's free pages (glibc's malloc_trim), wherever they lie in the
// heap, so that a large structure just freed no longer counts in the resident size. Costs one
// walk of the heap's free lists: call it after freeing much, not after every free.
void ReleaseFreeMemory();

}  // namespace rtl

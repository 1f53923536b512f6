/*
 * Hands the heap's free memory back to the system through glibc.
 */
#include "rtl/memory.h"

#include <malloc.h>

namespace rtl {

void ReleaseFreeMemory() {
  malloc_trim(0);
}

}  // namespace rtl

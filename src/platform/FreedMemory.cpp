/*
 * Trims glibc's heaps with malloc_trim; without glibc it does nothing.
 */
#include "platform/FreedMemory.hpp"

#include <malloc.h>

namespace ostrel {

void returnFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace ostrel

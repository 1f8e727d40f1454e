#include "platform/memoryreuse.h"

#include <cstdlib> // defines __GLIBC__ where that is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tunemark {

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // glibc starts by handing back any free stretch of 128 KiB at the top of its heap and by
    // mapping every block of 128 KiB or more on its own (unmapped again when freed), and raises
    // both limits as large blocks come and go, up to 4 MiB times the size of a long for a mapped
    // block (32 MiB on 64-bit machines) and twice that for the top of the heap. These are those
    // ceilings, from the start: smaller blocks come from the heap, and up to twice as much freed
    // stays there for the next pass.
    constexpr int mappedCeiling = 4 * 1024 * 1024 * int(sizeof(long));
    mallopt(M_MMAP_THRESHOLD, mappedCeiling);
    mallopt(M_TRIM_THRESHOLD, 2 * mappedCeiling);
#endif
}

} // namespace tunemark

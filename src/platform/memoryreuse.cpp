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
    // both limits as large blocks come and go, up to 32 MiB for a mapped block and twice that
    // for the top of the heap. These are those ceilings, from the start: blocks below 32 MiB
    // come from the heap and up to 64 MiB freed stay there for the next pass.
    constexpr int MiB = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, 32 * MiB);
    mallopt(M_TRIM_THRESHOLD, 64 * MiB);
#endif
}

} // namespace tunemark

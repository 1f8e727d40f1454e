#include "platform/memoryreuse.h"

#include <cstdlib> // defines __GLIBC__ where that is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tunemark {
namespace {

#if defined(__GLIBC__)
// glibc's first limit for a block from the heap, before it raises it as large blocks come and go.
constexpr int firstMappedLimit = 128 * 1024;
// The limit keepFreedMemoryForReuse() set; 0 while glibc keeps its own.
int keptMappedLimit = 0;
int mappedScopes = 0;
#endif

} // namespace

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // glibc starts by handing back any free stretch of 128 KiB at the top of its heap and by
    // mapping every block of 128 KiB or more on its own (unmapped again when freed), and raises
    // both limits as large blocks come and go, up to 4 MiB times the size of a long for a mapped
    // block (32 MiB on 64-bit machines) and twice that for the top of the heap. These are those
    // ceilings, from the start: smaller blocks come from the heap, and up to twice as much freed
    // stays there for the next pass.
    constexpr int mappedCeiling = 4 * 1024 * 1024 * int(sizeof(long));
    keptMappedLimit = mappedCeiling;
    if (mappedScopes == 0)
        mallopt(M_MMAP_THRESHOLD, mappedCeiling);
    mallopt(M_TRIM_THRESHOLD, 2 * mappedCeiling);
#endif
}

LargeBlocksMapped::LargeBlocksMapped() {
#if defined(__GLIBC__)
    // Without keepFreedMemoryForReuse() glibc's own limits stand, and a setting of ours would
    // stop it from raising them.
    if (mappedScopes++ == 0 && keptMappedLimit != 0)
        mallopt(M_MMAP_THRESHOLD, firstMappedLimit);
#endif
}

LargeBlocksMapped::~LargeBlocksMapped() {
#if defined(__GLIBC__)
    if (--mappedScopes == 0 && keptMappedLimit != 0)
        mallopt(M_MMAP_THRESHOLD, keptMappedLimit);
#endif
}

} // namespace tunemark

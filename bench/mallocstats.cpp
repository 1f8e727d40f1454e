#include "mallocstats.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <malloc.h>

// glibc lets a program replace malloc; forwarding to its own entry points keeps the real
// allocator and lets us count the bytes it hands out.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
// Counting costs time, so it runs only while a measurement asks for it; blocks freed then that
// were made before may take the count below its start, hence signed.
std::atomic<bool> counting{false};
std::atomic<long long> inUse{0};
std::atomic<long long> peakInUse{0};

void added(void* p) {
    if (!p || !counting.load(std::memory_order_relaxed))
        return;
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = inUse.fetch_add(size) + size;
    long long old = peakInUse.load();
    while (now > old && !peakInUse.compare_exchange_weak(old, now)) {
    }
}
void removed(void* p) {
    if (p && counting.load(std::memory_order_relaxed))
        inUse.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}
} // namespace

extern "C" {
void* malloc(std::size_t n) {
    void* p = __libc_malloc(n);
    added(p);
    return p;
}
void free(void* p) {
    removed(p);
    __libc_free(p);
}
void* calloc(std::size_t n, std::size_t size) {
    void* p = __libc_calloc(n, size);
    added(p);
    return p;
}
void* realloc(void* old, std::size_t n) {
    removed(old);
    void* p = __libc_realloc(old, n);
    if (p)
        added(p);
    else if (old && n)
        added(old); // the old block is still ours
    return p;
}
void* memalign(std::size_t alignment, std::size_t n) {
    void* p = __libc_memalign(alignment, n);
    added(p);
    return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    return memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    void* p = memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace mallocstats {
void start() {
    inUse.store(0);
    peakInUse.store(0);
    counting.store(true);
}
long long stop() {
    counting.store(false);
    return peakInUse.load();
}
} // namespace mallocstats

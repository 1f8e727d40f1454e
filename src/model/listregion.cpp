#include "model/listregion.h"

#include <array>
#include <mutex>
#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#define TUNEMARK_HAVE_MMAP 1
#endif

namespace tunemark {
namespace {

std::atomic<std::int64_t> mapped{0};

// Large regions given back wait here for the next list, as malloc keeps freed memory for the
// next allocation: the list of the next pass then writes into memory already there instead of
// the kernel faulting in and clearing fresh pages. At most 16 MiB wait.
class SpareRegions {
public:
    void* take() {
        const std::lock_guard lock(mutex_);
        return count_ > 0 ? spare_[--count_] : nullptr;
    }
    bool keep(void* memory) {
        const std::lock_guard lock(mutex_);
        if (count_ == spare_.size())
            return false;
        spare_[count_++] = memory;
        return true;
    }

private:
    std::mutex mutex_;
    std::array<void*, 8> spare_{};
    std::size_t count_ = 0;
};

SpareRegions& spareRegions() {
    // Never destroyed: regions may be given back while the program ends.
    static auto* spare = new SpareRegions;
    return *spare;
}

constexpr std::size_t roundUp(std::size_t n, std::size_t unit) {
    return (n + unit - 1) / unit * unit;
}

// `size` bytes aligned to LargeBytes, which the kernel may back with huge pages.
void* mapLarge(std::size_t size) {
#ifdef TUNEMARK_HAVE_MMAP
    // Map one alignment more than needed and give back what lies outside the aligned part.
    const std::size_t span = size + ListRegion::LargeBytes;
    void* mappedAt =
        mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mappedAt == MAP_FAILED)
        return nullptr;
    char* const begin = static_cast<char*>(mappedAt);
    char* const aligned = reinterpret_cast<char*>(
        roundUp(reinterpret_cast<std::uintptr_t>(begin), ListRegion::LargeBytes));
    if (aligned != begin)
        munmap(begin, std::size_t(aligned - begin));
    if (char* const end = begin + span; end != aligned + size)
        munmap(aligned + size, std::size_t(end - (aligned + size)));
#ifdef MADV_HUGEPAGE
    // Only a hint: without huge pages the region works the same, with more page faults.
    madvise(aligned, size, MADV_HUGEPAGE);
#endif
    return aligned;
#else
    return ::operator new(size, std::align_val_t(ListRegion::LargeBytes), std::nothrow);
#endif
}

void unmapLarge(void* memory, std::size_t size) {
#ifdef TUNEMARK_HAVE_MMAP
    munmap(memory, size);
#else
    (void)size;
    ::operator delete(memory, std::align_val_t(ListRegion::LargeBytes));
#endif
}

constexpr std::align_val_t SmallAlignment{64};

} // namespace

ListRegion* ListRegion::create(std::size_t bytes) {
    const std::size_t wanted = bytes + HeaderBytes;
    const bool large = wanted > LargeBytes / 2;
    const std::size_t size = large ? roundUp(wanted, LargeBytes) : roundUp(wanted, 4096);
    void* memory = nullptr;
    if (!large)
        memory = ::operator new(size, SmallAlignment, std::nothrow);
    else if (size == LargeBytes)
        memory = spareRegions().take();
    if (large && !memory)
        memory = mapLarge(size);
    if (!memory)
        throw std::bad_alloc();
    if (large)
        mapped.fetch_add(std::int64_t(size), std::memory_order_relaxed);
    return new (memory) ListRegion(size, large);
}

void ListRegion::release(ListRegion* region) {
    if (region->refs_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const std::size_t size = region->size_;
    const bool large = region->mapped_;
    region->~ListRegion();
    if (large) {
        mapped.fetch_sub(std::int64_t(size), std::memory_order_relaxed);
        if (size != LargeBytes || !spareRegions().keep(region))
            unmapLarge(region, size);
    } else {
        ::operator delete(static_cast<void*>(region), SmallAlignment);
    }
}

void ListRegion::trim(std::size_t used) {
#ifdef TUNEMARK_HAVE_MMAP
    if (!mapped_)
        return;
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t keep = roundUp(HeaderBytes + used, page);
    if (keep >= size_)
        return;
    if (munmap(reinterpret_cast<char*>(this) + keep, size_ - keep) == 0) {
        mapped.fetch_sub(std::int64_t(size_ - keep), std::memory_order_relaxed);
        size_ = keep;
    }
#else
    (void)used;
#endif
}

std::int64_t ListRegion::mappedBytes() {
    return mapped.load(std::memory_order_relaxed);
}

} // namespace tunemark

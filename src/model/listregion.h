#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tunemark {

// Memory a station list fills from front to back: its texts or its stations. A region is
// shared by reference count, so a list that takes stations from another keeps their texts where
// they are for as long as it needs them.
//
// Large regions are 2 MiB (or a multiple), aligned to it, come straight from the system and ask
// it for huge pages: a list of a hundred thousand stations then costs the kernel a handful of
// page faults instead of thousands, which took longer than the parse itself. A few large regions
// given back are kept for the next list. Small regions come from malloc.
class ListRegion {
public:
    static constexpr std::size_t LargeBytes = std::size_t(2) << 20;
    // The header takes a cache line, so the room begins aligned for anything a list keeps.
    static constexpr std::size_t HeaderBytes = 64;
    static constexpr std::size_t LargeRoom = LargeBytes - HeaderBytes;

    // A region with room for at least `bytes`; throws std::bad_alloc when there is no memory.
    static ListRegion* create(std::size_t bytes);
    void ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Drops a reference; the last one gives the memory back.
    static void release(ListRegion* region);

    // Gives the pages of a large region past the first `used` bytes of its room back to the
    // system; nothing may be put past them afterwards. Small regions stay as they are.
    void trim(std::size_t used);

    char* room() { return reinterpret_cast<char*>(this) + HeaderBytes; }
    std::size_t roomBytes() const { return size_ - HeaderBytes; }

    // Bytes the large regions of this process's lists hold now (not the spare ones waiting).
    // They do not come from malloc, so whoever counts malloc's bytes adds these.
    static std::int64_t mappedBytes();

private:
    ListRegion(std::size_t size, bool mapped) : size_(size), mapped_(mapped) {}

    std::atomic<int> refs_{1};
    std::size_t size_;
    bool mapped_;
};

} // namespace tunemark

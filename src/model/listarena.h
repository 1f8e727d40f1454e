#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tunemark {

class ListRegion;

// Hands out memory of ListRegions front to back and never takes any back until it is cleared:
// a first region of 64 KiB, so a short list stays small, then large regions.
class ListArena {
public:
    ListArena() = default;
    ~ListArena();
    ListArena(const ListArena&) = delete;
    ListArena& operator=(const ListArena&) = delete;

    // Room for `bytes` at an address aligned to `alignment` (a power of two up to 64); `region`
    // is set to the region it lies in.
    char* allocate(std::size_t bytes, std::size_t alignment, ListRegion*& region) {
        const std::size_t skip =
            (alignment - reinterpret_cast<std::uintptr_t>(free_) % alignment) % alignment;
        if (!filling_ || bytes + skip > freeBytes_)
            return allocateInNewRegion(bytes, region);
        region = filling_;
        char* at = free_ + skip;
        free_ = at + bytes;
        freeBytes_ -= skip + bytes;
        return at;
    }
    // Keeps a region of another arena as long as this one is not cleared.
    void keep(ListRegion* region);
    // Gives back what the region being filled has left over; later requests take a new one.
    void trim();
    // Drops every region; memory handed out is no longer this arena's.
    void clear();

private:
    static constexpr std::size_t FirstRoom = 64 * 1024;
    char* allocateInNewRegion(std::size_t bytes, ListRegion*& region);

    std::vector<ListRegion*> regions_; // every region this arena holds a reference to
    ListRegion* filling_ = nullptr;    // the one being filled
    char* free_ = nullptr;
    std::size_t freeBytes_ = 0;
};

} // namespace tunemark

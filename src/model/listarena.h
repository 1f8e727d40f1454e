#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tunemark {

// A block of a station list's memory: its texts or its stations, filled front to back. A block
// is shared by reference count, so a list that takes stations from another keeps their texts
// where they are for as long as it needs them. Lists live on one thread, so the count is a
// plain number.
class ListBlock {
public:
    // The header takes a cache line, so the room begins aligned for anything a list keeps.
    static constexpr std::size_t HeaderBytes = 64;

    // A block with room for `bytes`; throws std::bad_alloc when there is no memory.
    static ListBlock* create(std::size_t bytes);
    void ref() { ++refs_; }
    // Drops a reference; the last one frees the block.
    static void release(ListBlock* block);

    char* room() { return reinterpret_cast<char*>(this) + HeaderBytes; }
    const char* room() const { return reinterpret_cast<const char*>(this) + HeaderBytes; }
    std::size_t roomBytes() const { return roomBytes_; }

private:
    explicit ListBlock(std::size_t roomBytes) : roomBytes_(roomBytes) {}

    int refs_ = 1;
    std::size_t roomBytes_;
};

// Hands out the memory of ListBlocks front to back and never takes any back until it is
// cleared: a first block of 64 KiB, so a short list stays small, then blocks of 2 MiB, so a
// list of a hundred thousand stations takes a few dozen allocations. Up to SpareBlocksKept of
// the blocks of 2 MiB freed are kept for the next list, whichever arena takes them.
class ListArena {
public:
    static constexpr std::size_t FirstRoom = 64 * 1024;
    static constexpr std::size_t LaterRoom = (std::size_t(2) << 20) - ListBlock::HeaderBytes;
    // 64 MiB, as much as the C library keeps freed at the top of its heap.
    static constexpr std::size_t SpareBlocksKept = 32;

    ListArena() = default;
    ~ListArena();
    ListArena(const ListArena&) = delete;
    ListArena& operator=(const ListArena&) = delete;

    // Room for `bytes` at an address aligned to `alignment` (a power of two up to 64); `block`
    // is set to the block it lies in.
    char* allocate(std::size_t bytes, std::size_t alignment, ListBlock*& block) {
        const std::size_t skip =
            (alignment - reinterpret_cast<std::uintptr_t>(free_) % alignment) % alignment;
        if (!filling_ || bytes + skip > freeBytes_)
            return allocateInNewBlock(bytes, block);
        block = filling_;
        char* at = free_ + skip;
        free_ = at + bytes;
        freeBytes_ -= skip + bytes;
        return at;
    }
    // Hands the blocks of 2 MiB kept for the next list back to the C library, for a measure of
    // what a list takes from it.
    static void releaseSpareBlocks();
    // Keeps a block of another arena as long as this one is not cleared.
    void keep(ListBlock* block);
    // Drops every block; memory handed out is no longer this arena's.
    void clear();

private:
    char* allocateInNewBlock(std::size_t bytes, ListBlock*& block);

    std::vector<ListBlock*> blocks_; // every block this arena holds a reference to
    ListBlock* filling_ = nullptr;   // the one being filled
    char* free_ = nullptr;
    std::size_t freeBytes_ = 0;
};

} // namespace tunemark

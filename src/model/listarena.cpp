#include "model/listarena.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace tunemark {

namespace {
constexpr std::align_val_t BlockAlignment{ListBlock::HeaderBytes};

// Blocks of 2 MiB a list has freed, kept for the next list. A list of long addresses holds
// more than the C library keeps between passes (100,000 escaped addresses take over 90 MB), and
// what it hands back comes back as fresh pages, faulted in and cleared one by one: that had
// cost such a parse twice its other work. At most as many are kept as the C library keeps at
// the top of its heap (keepFreedMemoryForReuse); the most recently freed is taken first, as it
// is the likeliest to be in the cache. Lists may be freed on another thread than the one that
// made them, so the spares are taken and kept under a lock (once every 2 MiB).
class SpareBlocks {
public:
    SpareBlocks() { blocks_.reserve(ListArena::SpareBlocksKept); }

    void* take() {
        const std::lock_guard lock(mutex_);
        if (blocks_.empty())
            return nullptr;
        void* block = blocks_.back();
        blocks_.pop_back();
        return block;
    }

    std::vector<void*> takeAll() {
        const std::lock_guard lock(mutex_);
        std::vector<void*> all;
        all.reserve(ListArena::SpareBlocksKept);
        all.swap(blocks_);
        return all;
    }

    // False when enough are kept already.
    bool keep(void* block) {
        const std::lock_guard lock(mutex_);
        if (blocks_.size() >= ListArena::SpareBlocksKept)
            return false;
        blocks_.push_back(block);
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<void*> blocks_;
};

SpareBlocks& spareBlocks() {
    // Never destroyed: a list in a static object may be freed after it would be.
    static SpareBlocks* const spares = new SpareBlocks;
    return *spares;
}

bool isLaterBlock(std::size_t roomBytes) {
    return roomBytes == ListArena::LaterRoom;
}
} // namespace

ListBlock* ListBlock::create(std::size_t bytes) {
    void* memory = isLaterBlock(bytes) ? spareBlocks().take() : nullptr;
    if (!memory)
        memory = ::operator new(HeaderBytes + bytes, BlockAlignment);
    return new (memory) ListBlock(bytes);
}

void ListBlock::release(ListBlock* block) {
    if (--block->refs_ > 0)
        return;
    const bool later = isLaterBlock(block->roomBytes_);
    block->~ListBlock();
    if (later && spareBlocks().keep(block))
        return;
    ::operator delete(static_cast<void*>(block), BlockAlignment);
}

ListArena::~ListArena() {
    clear();
}

char* ListArena::allocateInNewBlock(std::size_t bytes, ListBlock*& block) {
    // A request larger than a block gets a block of its own size.
    ListBlock* fresh = ListBlock::create(std::max(bytes, filling_ ? LaterRoom : FirstRoom));
    blocks_.push_back(fresh);
    filling_ = fresh;
    block = fresh;
    char* at = fresh->room();
    free_ = at + bytes;
    freeBytes_ = fresh->roomBytes() - bytes;
    return at;
}

void ListArena::releaseSpareBlocks() {
    for (void* block : spareBlocks().takeAll())
        ::operator delete(block, BlockAlignment);
}

void ListArena::keep(ListBlock* block) {
    // Stations taken from another list come in runs from the same block, so a look at the last
    // few blocks finds it most of the time; a block kept twice is only released twice.
    const auto recent = blocks_.end() - std::min<std::ptrdiff_t>(std::ptrdiff_t(blocks_.size()), 4);
    if (std::find(recent, blocks_.end(), block) != blocks_.end())
        return;
    block->ref();
    blocks_.push_back(block);
}

void ListArena::clear() {
    for (ListBlock* block : blocks_)
        ListBlock::release(block);
    blocks_.clear();
    filling_ = nullptr;
    free_ = nullptr;
    freeBytes_ = 0;
}

} // namespace tunemark

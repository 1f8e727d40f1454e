#include "model/listarena.h"

#include <algorithm>
#include <new>

namespace tunemark {

namespace {
constexpr std::align_val_t BlockAlignment{ListBlock::HeaderBytes};
}

ListBlock* ListBlock::create(std::size_t bytes) {
    void* memory = ::operator new(HeaderBytes + bytes, BlockAlignment);
    return new (memory) ListBlock(bytes);
}

void ListBlock::release(ListBlock* block) {
    if (--block->refs_ > 0)
        return;
    block->~ListBlock();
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

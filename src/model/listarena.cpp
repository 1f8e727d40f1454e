#include "model/listarena.h"

#include "model/listregion.h"

#include <algorithm>
#include <cstdint>

namespace tunemark {

ListArena::~ListArena() {
    clear();
}

char* ListArena::allocateInNewRegion(std::size_t bytes, ListRegion*& region) {
    // A request larger than a region gets a region of its own size.
    ListRegion* fresh =
        ListRegion::create(std::max(bytes, filling_ ? ListRegion::LargeRoom : FirstRoom));
    regions_.push_back(fresh);
    filling_ = fresh;
    region = fresh;
    char* at = fresh->room();
    free_ = at + bytes;
    freeBytes_ = fresh->roomBytes() - bytes;
    return at;
}

void ListArena::keep(ListRegion* region) {
    // Stations taken from another list come in runs from the same region, so a look at the last
    // few regions finds it most of the time; a region kept twice is only released twice.
    const auto recent =
        regions_.end() - std::min<std::ptrdiff_t>(std::ptrdiff_t(regions_.size()), 4);
    if (std::find(recent, regions_.end(), region) != regions_.end())
        return;
    region->ref();
    regions_.push_back(region);
}

void ListArena::trim() {
    if (!filling_)
        return;
    filling_->trim(std::size_t(free_ - filling_->room()));
    free_ = nullptr;
    freeBytes_ = 0;
}

void ListArena::clear() {
    for (ListRegion* region : regions_)
        ListRegion::release(region);
    regions_.clear();
    filling_ = nullptr;
    free_ = nullptr;
    freeBytes_ = 0;
}

} // namespace tunemark

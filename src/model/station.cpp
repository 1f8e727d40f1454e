#include "model/station.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tunemark {

QByteArray TMp3Server::key() const {
    QByteArray k;
    k.reserve(Address.size() + 1 + Port.size());
    k.append(Address).append(':').append(Port);
    return k;
}

SharedTextBlock::SharedTextBlock(qsizetype capacity) {
    auto [header, data] = QTypedArrayData<char>::allocate(capacity);
    header_ = header;
    begin_ = data;
    capacity_ = header ? capacity : 0;
}

SharedTextBlock::~SharedTextBlock() {
    if (header_ && !header_->deref())
        QTypedArrayData<char>::deallocate(header_);
}

QByteArray SharedTextBlock::add(QByteArrayView text) {
    if (text.isEmpty())
        return {};
    // Every text keeps its terminating NUL, which constData() promises.
    if (!header_ || used_ + text.size() + 1 > capacity_)
        return text.toByteArray();
    char* at = begin_ + used_;
    std::memcpy(at, text.data(), std::size_t(text.size()));
    at[text.size()] = '\0';
    used_ += text.size() + 1;
    header_->ref();
    return QByteArray(
        QByteArray::DataPointer(static_cast<QTypedArrayData<char>*>(header_), at, text.size()));
}

void StationList::append(QByteArray key, std::unique_ptr<TMp3Server> station) {
    adopted_.push_back(std::move(station));
    entries_.push_back(Entry{std::move(key), adopted_.back().get()});
}

namespace {
constexpr std::size_t FirstChunkStations = 64;
constexpr std::size_t HugeChunkBytes = 2u * 1024 * 1024;
} // namespace

StationList::~StationList() {
    clear();
}

void StationList::addChunk() {
    const std::size_t previous = chunks_.empty() ? 0 : chunks_.back().capacity;
    Chunk chunk{nullptr, previous == 0 ? FirstChunkStations : previous * 2, 0, false};
    if (chunk.capacity * sizeof(TMp3Server) >= HugeChunkBytes) {
        chunk.capacity = HugeChunkBytes / sizeof(TMp3Server);
#if defined(__linux__)
        // One huge page instead of hundreds of small ones: large lists spent much of their
        // parse time in page faults.
        if (void* memory = std::aligned_alloc(HugeChunkBytes, HugeChunkBytes)) {
            madvise(memory, HugeChunkBytes, MADV_HUGEPAGE);
            chunk.stations = static_cast<TMp3Server*>(memory);
            chunk.huge = true;
        }
#endif
    }
    if (!chunk.stations) {
        chunk.stations = static_cast<TMp3Server*>(::operator new(
            chunk.capacity * sizeof(TMp3Server), std::align_val_t(alignof(TMp3Server))));
    }
    chunks_.push_back(chunk);
}

TMp3Server& StationList::appendNew() {
    if (chunks_.empty() || chunks_.back().used == chunks_.back().capacity)
        addChunk();
    Chunk& chunk = chunks_.back();
    pending_ = new (chunk.stations + chunk.used) TMp3Server();
    ++chunk.used;
    return *pending_;
}

void StationList::commitNew(QByteArray key) {
    entries_.push_back(Entry{std::move(key), pending_});
    pending_ = nullptr;
}

void StationList::clear() {
    entries_.clear();
    for (Chunk& chunk : chunks_) {
        std::destroy_n(chunk.stations, chunk.used);
        if (chunk.huge)
            std::free(chunk.stations);
        else
            ::operator delete(chunk.stations, std::align_val_t(alignof(TMp3Server)));
    }
    chunks_.clear();
    adopted_.clear();
    pending_ = nullptr;
}

GridPicture PingPicture(std::int32_t ping) {
    if (ping > 500)
        return PicPingPoor;
    if (ping > 300)
        return PicPingFair;
    return PicPingGood;
}

GridPicture FullnessPicture(std::int32_t listeners, std::int32_t maxListeners) {
    if (maxListeners > 0 && listeners >= maxListeners)
        return PicFull;
    if (listeners <= 0)
        return PicNoListeners;
    return PicSomeListeners;
}

StationRow PlaceholderRow(const QByteArray& key) {
    StationRow row;
    row.cells[ColAddress] = key;
    row.cells[ColName] = key;
    row.cells[ColPing] = QByteArray::number(NoPing);
    row.namePicture = PicNotQueried;
    return row;
}

StationRow PublishedRow(const TMp3Server& station, std::int32_t ping) {
    StationRow row;
    row.cells[ColAddress] = station.key();
    row.cells[ColName] = station.Name;
    row.cells[ColPing] = QByteArray::number(ping);
    row.namePicture = PingPicture(ping);
    row.cells[ColBitrate] = QByteArray::number(station.Bitrate);
    row.cells[ColListeners] =
        QByteArray::number(station.Listeners) + '/' + QByteArray::number(station.MaxListeners);
    row.listenersPicture = FullnessPicture(station.Listeners, station.MaxListeners);
    row.cells[ColUptime] = station.Uptime;
    row.cells[ColUrl] = station.Url;
    return row;
}

} // namespace tunemark

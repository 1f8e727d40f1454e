#include "model/station.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tunemark {

QByteArray Station::key() const {
    QByteArray k;
    k.reserve(address.size() + 1 + port.size() + path.size());
    k.append(address).append(':').append(port).append(path);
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

void StationList::append(QByteArray key, std::unique_ptr<Station> station) {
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
    if (chunk.capacity * sizeof(Station) >= HugeChunkBytes) {
        chunk.capacity = HugeChunkBytes / sizeof(Station);
#if defined(__linux__)
        // One huge page instead of hundreds of small ones: large lists spent much of their
        // parse time in page faults.
        if (void* memory = std::aligned_alloc(HugeChunkBytes, HugeChunkBytes)) {
            madvise(memory, HugeChunkBytes, MADV_HUGEPAGE);
            chunk.stations = static_cast<Station*>(memory);
            chunk.huge = true;
        }
#endif
    }
    if (!chunk.stations) {
        chunk.stations = static_cast<Station*>(
            ::operator new(chunk.capacity * sizeof(Station), std::align_val_t(alignof(Station))));
    }
    chunks_.push_back(chunk);
}

Station& StationList::appendNew() {
    if (chunks_.empty() || chunks_.back().used == chunks_.back().capacity)
        addChunk();
    Chunk& chunk = chunks_.back();
    pending_ = new (chunk.stations + chunk.used) Station();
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
            ::operator delete(chunk.stations, std::align_val_t(alignof(Station)));
    }
    chunks_.clear();
    adopted_.clear();
    pending_ = nullptr;
}

GridPicture pingPicture(std::int32_t ping) {
    if (ping > 500)
        return PicPingPoor;
    if (ping > 300)
        return PicPingFair;
    return PicPingGood;
}

GridPicture fullnessPicture(std::int32_t listeners, std::int32_t maxListeners) {
    if (maxListeners > 0 && listeners >= maxListeners)
        return PicFull;
    if (listeners <= 0)
        return PicNoListeners;
    return PicSomeListeners;
}

qint64 heldTextBytes(const StationList& list) {
    std::unordered_set<const char*> seen;
    qint64 bytes = 0;
    auto count = [&](const QByteArray& text) {
        if (!text.isEmpty() && seen.insert(text.constData()).second)
            bytes += text.size();
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Station& s = *list[i].station;
        count(list[i].key);
        for (const QByteArray* text :
             {&s.address, &s.port, &s.name, &s.avgTime, &s.uptime, &s.url, &s.path, &s.stream,
              &s.genre, &s.song, &s.codec, &s.country, &s.sourceId})
            count(*text);
    }
    return bytes;
}

namespace {

void copyPlayFields(const Station& station, StationRow& row) {
    row.stream = station.stream;
    row.song = station.song;
    row.sourceId = station.sourceId;
    row.broken = station.broken;
}

} // namespace

StationRow placeholderRow(const QByteArray& key, const Station* station) {
    StationRow row;
    row.cells[ColAddress] = key;
    row.cells[ColName] = key;
    row.cells[ColPing] = QByteArray::number(NoPing);
    row.namePicture = PicNotQueried;
    if (station)
        copyPlayFields(*station, row);
    return row;
}

StationRow publishedRow(const Station& station, std::int32_t ping) {
    StationRow row;
    row.cells[ColAddress] = station.key();
    row.cells[ColName] = station.name;
    row.cells[ColPing] = QByteArray::number(ping);
    row.namePicture = pingPicture(ping);
    row.cells[ColBitrate] = QByteArray::number(station.bitrate);
    if (station.listenersKnown) {
        row.cells[ColListeners] =
            QByteArray::number(station.listeners) + '/' + QByteArray::number(station.maxListeners);
        row.listenersPicture = fullnessPicture(station.listeners, station.maxListeners);
    } else {
        // Never a made-up count: the cell says what is true.
        row.cells[ColListeners] = UnknownText;
    }
    row.cells[ColUptime] = station.uptimeKnown ? station.uptime : QByteArray(UnknownText);
    row.cells[ColUrl] = station.url;
    row.cells[ColCodec] = station.codec;
    row.cells[ColCountry] = station.country;
    if (station.votes >= 0)
        row.cells[ColVotes] = QByteArray::number(station.votes);
    copyPlayFields(station, row);
    return row;
}

} // namespace tunemark

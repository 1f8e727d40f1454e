#include "model/station.h"

#include "model/netutils.h"
#include "model/searchtext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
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

// Every text of a row fits the row's 16-bit offsets: no real name or address comes near this,
// and a hostile one is cut without touching the others.
constexpr std::size_t MaxRowText = 4096;

bool isNumberColumn(int column) {
    return column == ColPing || column == ColListeners || column == ColBitrate ||
           column == ColVotes;
}

// Listeners sort by the count before the slash, ties broken by the maximum after it.
NumberKey listenersKey(QByteArrayView text) {
    const qsizetype slash = text.indexOf('/');
    if (slash < 0)
        return {0, intOr(text, 0)};
    return {intOr(text.first(slash), 0), intOr(text.sliced(slash + 1), 0)};
}

bool isAscii(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::int64_t uptimeMinutes(QByteArrayView text) {
    constexpr std::int64_t Ceiling = std::numeric_limits<std::int64_t>::max() / 2;
    constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();
    std::int64_t total = 0;
    // The pending digits as a number; digits beyond 32 bits are not a number and count 0, like
    // any other unreadable value.
    std::int64_t pending = 0;
    bool tooLarge = false;
    for (const char raw : text) {
        if (raw >= '0' && raw <= '9') {
            pending = pending * 10 + (raw - '0');
            if (pending > Int32Max) {
                tooLarge = true;
                pending = 0;
            }
            continue;
        }
        std::int64_t unit = 0;
        switch (raw) {
        case 'D':
        case 'd':
            unit = 1440;
            break;
        case 'H':
        case 'h':
            unit = 60;
            break;
        case 'M':
        case 'm':
            unit = 1;
            break;
        default:
            continue;
        }
        if (!tooLarge)
            total = std::min(Ceiling, total + pending * unit);
        pending = 0;
        tooLarge = false;
    }
    return total;
}

QByteArrayView StationRow::text(int which) const {
    const std::size_t i = static_cast<std::size_t>(which);
    const std::uint16_t begin = i == 0 ? 0 : ends_[i - 1];
    return QByteArrayView(block_.constData() + begin, ends_[i] - begin);
}

StationRow::Texts StationRow::texts() const {
    Texts all;
    for (int i = 0; i < TextCount; ++i)
        all[static_cast<std::size_t>(i)] = text(i);
    return all;
}

void StationRow::setTexts(const Texts& texts) {
    const QByteArrayView name = texts[ColName];
    // Most names are plain ASCII: folded, they are the same bytes in lower case, made in place.
    const bool asciiName = isAscii(name);
    const QByteArray folded =
        asciiName ? QByteArray() : foldedForSearch(displayText(name.toByteArray())).toUtf8();
    std::array<std::size_t, TextCount> sizes;
    std::size_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::size_t wanted = i == SearchText
                                       ? std::size_t(asciiName ? sizes[ColName] : folded.size())
                                       : std::size_t(texts[i].size());
        sizes[i] = std::min(wanted, MaxRowText);
        total += sizes[i];
    }
    QByteArray block(qsizetype(total), Qt::Uninitialized);
    char* out = block.data();
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const char* from = i != SearchText ? texts[i].data()
                           : asciiName     ? out + (ends_[ColName] - sizes[ColName])
                                           : folded.constData();
        if (sizes[i] > 0)
            std::memcpy(out + at, from, sizes[i]);
        if (i == SearchText && asciiName) {
            for (std::size_t k = at; k < at + sizes[i]; ++k)
                out[k] = (out[k] >= 'A' && out[k] <= 'Z') ? char(out[k] + 32) : out[k];
        }
        at += sizes[i];
        ends_[i] = static_cast<std::uint16_t>(at);
    }
    block_ = std::move(block);
}

QByteArray StationRow::cell(int column) const {
    if (column < 0 || column >= StationColumnCount)
        return {};
    if (column == ColFavourite && favouriteMark_)
        return QByteArray(" ");
    if (!madeFromNumbers(column))
        return text(column).toByteArray();
    switch (column) {
    case ColPing:
        return QByteArray::number(ping_);
    case ColListeners:
        if (isUnknown(ColListeners))
            return UnknownText;
        return QByteArray::number(listeners_) + '/' + QByteArray::number(maxListeners_);
    case ColBitrate:
        return QByteArray::number(bitrate_);
    case ColVotes:
        return QByteArray::number(votes_);
    default:
        return {};
    }
}

void StationRow::takeKeysFromText(int column, QByteArrayView text) {
    switch (column) {
    case ColPing:
        ping_ = intOr(text, 0);
        break;
    case ColListeners: {
        const NumberKey key = listenersKey(text);
        listeners_ = static_cast<std::int32_t>(key.first);
        maxListeners_ = static_cast<std::int32_t>(key.second);
        break;
    }
    case ColBitrate:
        bitrate_ = intOr(text, 0);
        break;
    case ColVotes:
        votes_ = intOr(text, 0);
        break;
    case ColUptime:
        uptimeMinutes_ = uptimeMinutes(text);
        break;
    default:
        break;
    }
}

void StationRow::setCell(int column, QByteArrayView text) {
    if (column < 0 || column >= StationColumnCount)
        return;
    const auto bit = static_cast<std::uint16_t>(1u << column);
    unknownCells_ = text == UnknownText ? unknownCells_ | bit : unknownCells_ & ~bit;
    numberCells_ &= ~bit;
    takeKeysFromText(column, text);
    // Column 0 holds a blank or nothing in every row the program writes; only other texts
    // take room in the block.
    favouriteMark_ = column == ColFavourite ? text == " " : favouriteMark_;
    if (column == ColFavourite && (text == " " || text.isEmpty()) && this->text(column).isEmpty())
        return;
    // The texts are copied into the new block before the old one goes.
    Texts all = texts();
    all[static_cast<std::size_t>(column)] = column == ColFavourite && text == " " ? "" : text;
    setTexts(all);
}

NumberKey StationRow::numberKey(int column) const {
    switch (column) {
    case ColPing:
        return {ping_, 0};
    case ColListeners:
        // A cell not yet written has no numbers at all; it sorts before every written one so
        // the order stays consistent.
        if (!madeFromNumbers(ColListeners) && text(ColListeners).isEmpty())
            return {std::numeric_limits<std::int64_t>::min(), 0};
        return {listeners_, maxListeners_};
    case ColBitrate:
        return {bitrate_, 0};
    case ColVotes:
        return {votes_, 0};
    case ColUptime:
        return {uptimeMinutes_, 0};
    default:
        return {0, 0};
    }
}

void StationRow::takeFavouriteMark(const StationRow& other) {
    hasCheckBox = other.hasCheckBox;
    checked = other.checked;
    favouriteMark_ = other.favouriteMark_;
    if (text(ColFavourite) != other.text(ColFavourite)) {
        Texts all = texts();
        all[ColFavourite] = other.text(ColFavourite);
        setTexts(all);
    }
}

StationRow placeholderRow(const QByteArray& key, const Station* station) {
    StationRow row;
    StationRow::Texts texts{};
    texts[ColAddress] = key;
    texts[ColName] = key;
    if (station) {
        texts[StationRow::StreamText] = station->stream;
        texts[StationRow::SongText] = station->song;
        texts[StationRow::SourceIdText] = station->sourceId;
        row.broken = station->broken;
    }
    row.setTexts(texts);
    row.ping_ = NoPing;
    row.numberCells_ = 1u << ColPing;
    row.namePicture = PicNotQueried;
    return row;
}

StationRow publishedRow(const Station& station, std::int32_t ping) {
    StationRow row;
    const QByteArray key = station.key();
    StationRow::Texts texts{};
    texts[ColAddress] = key;
    texts[ColName] = station.name;
    // Never a made-up count or time: the cell says what is true.
    texts[ColUptime] = station.uptimeKnown ? QByteArrayView(station.uptime) : UnknownText;
    texts[ColUrl] = station.url;
    texts[ColCodec] = station.codec;
    texts[ColCountry] = station.country;
    texts[StationRow::StreamText] = station.stream;
    texts[StationRow::SongText] = station.song;
    texts[StationRow::SourceIdText] = station.sourceId;
    row.setTexts(texts);
    row.broken = station.broken;
    row.ping_ = ping;
    row.namePicture = pingPicture(ping);
    row.bitrate_ = station.bitrate;
    row.numberCells_ = (1u << ColPing) | (1u << ColBitrate) | (1u << ColListeners);
    if (station.listenersKnown) {
        row.listeners_ = station.listeners;
        row.maxListeners_ = station.maxListeners;
        row.listenersPicture = fullnessPicture(station.listeners, station.maxListeners);
    } else {
        row.unknownCells_ |= 1u << ColListeners;
    }
    if (station.uptimeKnown)
        row.uptimeMinutes_ = uptimeMinutes(station.uptime);
    else
        row.unknownCells_ |= 1u << ColUptime;
    if (station.votes >= 0) {
        row.votes_ = station.votes;
        row.numberCells_ |= 1u << ColVotes;
    }
    return row;
}

} // namespace tunemark

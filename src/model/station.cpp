#include "model/station.h"

#include "model/netutils.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace tunemark {

// Address, colon, port, path: "host", "8000" and "/live" give "host:8000/live". StationList::add
// looks for this very layout to avoid storing the path twice.
QByteArray Station::key() const {
    QByteArray k;
    k.reserve(address.size() + 1 + port.size() + path.size());
    k.append(address).append(':').append(port).append(path);
    return k;
}

namespace {

// Equal texts; a parse that shows its key, path and stream address into one buffer gives views
// of the same bytes, which need no comparing.
bool sameText(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && (a.data() == b.data() || a == b);
}

// memcpy for the short texts of a station, without a call for each: two loads that may overlap
// cover any length up to twice their size, and touch no byte outside the text.
template <typename Word> void copyWords(char* out, const char* in, std::size_t n) {
    // Needs n between one and two Word sizes: below that the last load would start before the
    // text, above it the middle would be missed. With n = 5 and 4-byte words, the loads take bytes
    // 0-3 and 1-4.
    Word first, last;
    std::memcpy(&first, in, sizeof(Word));
    std::memcpy(&last, in + n - sizeof(Word), sizeof(Word));
    std::memcpy(out, &first, sizeof(Word));
    std::memcpy(out + n - sizeof(Word), &last, sizeof(Word));
}

// Each branch picks a word that fits n once and covers it in two. At n = 0 no branch runs and
// neither pointer is touched, which add() relies on for empty views.
void copyText(char* out, const char* in, std::size_t n) {
    if (n > 16)
        std::memcpy(out, in, n);
    else if (n >= 8)
        copyWords<std::uint64_t>(out, in, n);
    else if (n >= 4)
        copyWords<std::uint32_t>(out, in, n);
    else if (n >= 2)
        copyWords<std::uint16_t>(out, in, n);
    else if (n == 1)
        *out = *in;
}

} // namespace

QByteArrayView ListedStation::view(Text which) const {
    const std::size_t i = static_cast<std::size_t>(which);
    const std::uint16_t begin = i == 0 ? 0 : ends_[i - 1];
    const qsizetype size = qsizetype(ends_[i]) - begin;
    return size == 0 ? QByteArrayView()
                     : QByteArrayView(block_->room() + textsAt_ + begin, size);
}

QByteArray ListedStation::text(Text which) const {
    return view(which).toByteArray();
}

QByteArrayView ListedStation::pathView() const {
    if (!(derived_ & PathFromKey))
        return view(pathText);
    return view(KeyText).sliced(view(addressText).size() + 1 + view(portText).size());
}

QByteArray ListedStation::stream() const {
    if (!(derived_ & StreamFromKey))
        return text(streamText);
    return ((derived_ & SecureStream) ? QByteArrayLiteral("https://")
                                      : QByteArrayLiteral("http://")) +
           view(KeyText).toByteArray();
}

Station ListedStation::toStation() const {
    Station s;
#define TUNEMARK_COPY_TEXT(field, column) s.field = field();
#define TUNEMARK_COPY_VALUE(field, initial) s.field = field;
    TUNEMARK_STATION_FIELDS(TUNEMARK_COPY_TEXT, TUNEMARK_COPY_TEXT, TUNEMARK_COPY_VALUE,
                            TUNEMARK_COPY_VALUE)
#undef TUNEMARK_COPY_TEXT
#undef TUNEMARK_COPY_VALUE
    return s;
}

StationList::~StationList() {
    clear();
}

// The chunk pointers lead into stationMemory_, so they go with it. size_ must return to 0 together
// with them: next() then asks for a new chunk instead of using the back of an empty vector.
void StationList::clear() {
    chunks_.clear();
    size_ = 0;
    stationMemory_.clear();
    textMemory_.clear();
    textBytes_ = 0;
}

// Counts the bytes add() copied, after cutting. Stations appended from another list share their
// texts and add nothing here.
qint64 StationList::textBytes() const {
    return textBytes_;
}

// Stations are made in place in the list's blocks and never destroyed one by one; a thousand
// fill a chunk of 64 KiB.
static_assert(std::is_trivially_destructible_v<ListedStation>);
static_assert(sizeof(ListedStation) == 64, "a thousand stations no longer fill 64 KiB");
// A station's texts together fit the 16-bit ends, as add() cuts them; they begin within a
// block's room, whose size the 24 bits of textsAt_ hold.
static_assert(ListArena::LaterRoom < (std::size_t(1) << 24));

ListedStation& StationList::next() {
    if (size_ % ChunkStations == 0) {
        ListBlock* block = nullptr;
        chunks_.push_back(reinterpret_cast<ListedStation*>(stationMemory_.allocate(
            sizeof(ListedStation) * ChunkStations, alignof(ListedStation), block)));
    }
    // Made when used, so the memory of stations never added is never touched.
    ListedStation* station = new (chunks_.back() + size_ % ChunkStations) ListedStation;
    ++size_;
    return *station;
}

void StationList::add(const Fields& f) {
    // What the key already holds is not kept again (see ListedStation::Derived). A key within
    // the text cut holds address and port whole, so they are not cut either.
    QByteArrayView path = f.path, stream = f.stream;
    std::uint8_t derived = 0;
    if ((!path.isEmpty() || !stream.isEmpty()) && f.key.size() <= MaxStationText) {
        const qsizetype hostAndPort = f.address.size() + 1 + f.port.size();
        if (!path.isEmpty() && f.key.size() == hostAndPort + path.size() &&
            sameText(f.key.first(f.address.size()), f.address) && f.key[f.address.size()] == ':' &&
            sameText(f.key.sliced(f.address.size() + 1, f.port.size()), f.port) &&
            sameText(f.key.sliced(hostAndPort), path)) {
            derived |= ListedStation::PathFromKey;
            path = {};
        }
        const auto isSchemeAndKey = [&f, stream](QByteArrayView scheme) {
            return stream.size() == scheme.size() + f.key.size() && stream.startsWith(scheme) &&
                   sameText(stream.sliced(scheme.size()), f.key);
        };
        if (isSchemeAndKey("http://")) {
            derived |= ListedStation::StreamFromKey;
            stream = {};
        } else if (isSchemeAndKey("https://")) {
            derived |= ListedStation::StreamFromKey | ListedStation::SecureStream;
            stream = {};
        }
    }
    // The path and stream address kept are those the key does not already hold.
#define TUNEMARK_FIELD_TEXT(field, column) f.field,
#define TUNEMARK_KEPT_TEXT(field, column) field,
    const std::array<QByteArrayView, ListedStation::TextCount> texts{
        f.key, TUNEMARK_STATION_FIELDS(TUNEMARK_FIELD_TEXT, TUNEMARK_KEPT_TEXT,
                                       TUNEMARK_STATION_FIELD_NONE, TUNEMARK_STATION_FIELD_NONE)};
#undef TUNEMARK_FIELD_TEXT
#undef TUNEMARK_KEPT_TEXT
    std::array<qsizetype, ListedStation::TextCount> sizes;
    qsizetype total = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        sizes[i] = std::min(texts[i].size(), MaxStationText);
        total += sizes[i];
    }
    // Only where nearly every text is at its longest: the last ones give way to fit the ends.
    for (std::size_t i = texts.size(); total > 0xffff && i-- > 0;) {
        const qsizetype cut = std::min(sizes[i], total - 0xffff);
        sizes[i] -= cut;
        total -= cut;
    }
    ListedStation& station = next();
    char* out = textMemory_.allocate(std::size_t(total), 1, station.block_);
    textBytes_ += total;
    station.textsAt_ = static_cast<std::uint32_t>(out - station.block_->room());
    qsizetype at = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // An empty view may have no data at all, which is never read.
        copyText(out + at, texts[i].data(), std::size_t(sizes[i]));
        at += sizes[i];
        station.ends_[i] = static_cast<std::uint16_t>(at);
    }
    station.derived_ = derived;
#define TUNEMARK_TAKE_VALUE(field, initial) station.field = f.field;
    TUNEMARK_STATION_FIELDS(TUNEMARK_STATION_FIELD_NONE, TUNEMARK_STATION_FIELD_NONE,
                            TUNEMARK_TAKE_VALUE, TUNEMARK_TAKE_VALUE)
#undef TUNEMARK_TAKE_VALUE
}

void StationList::append(QByteArrayView key, const Station& s) {
    Fields f;
    f.key = key;
#define TUNEMARK_VIEW_TEXT(field, column) f.field = s.field;
#define TUNEMARK_COPY_VALUE(field, initial) f.field = s.field;
    TUNEMARK_STATION_FIELDS(TUNEMARK_VIEW_TEXT, TUNEMARK_VIEW_TEXT, TUNEMARK_COPY_VALUE,
                            TUNEMARK_COPY_VALUE)
#undef TUNEMARK_VIEW_TEXT
#undef TUNEMARK_COPY_VALUE
    add(f);
}

void StationList::append(const ListedStation& station) {
    ListedStation& copy = next();
    copy = station;
    // The texts stay where they are; this list holds their block as long as it needs it.
    textMemory_.keep(station.block_);
}

// The limits belong to the better picture: 300 is good, 301 and 500 are fair, 501 is poor.
GridPicture pingPicture(std::int32_t ping) {
    if (ping > 500)
        return PicPingPoor;
    if (ping > 300)
        return PicPingFair;
    return PicPingGood;
}

// A maximum of 0 or less never counts as full; without that test, 0 of 0 would. So 50 of 50 is
// full, 5 of 0 has some listeners and 0 of 0 has none.
GridPicture fullnessPicture(std::int32_t listeners, std::int32_t maxListeners) {
    if (maxListeners > 0 && listeners >= maxListeners)
        return PicFull;
    if (listeners <= 0)
        return PicNoListeners;
    return PicSomeListeners;
}

// Adds up numbers followed by a unit letter: "2d 3h 15m" is 2880 + 180 + 15 = 3075. Other
// characters are skipped without ending the number, and digits with no unit after them count
// nothing, so "90" gives 0.
std::int64_t uptimeMinutes(QByteArrayView text) {
    // Half the range leaves room for one more addition: pending * unit is at most about 3.1e12, so
    // the sum cannot overflow before std::min cuts it.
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
                // Remembered until the next unit letter, while pending restarts so that further
                // digits cannot overflow it. Only that one number is lost: "99999999999d 5h" still
                // gives 300.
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

QByteArrayView StationRow::text(int slot) const {
    const std::size_t i = static_cast<std::size_t>(slot);
    const std::uint16_t begin = i == 0 ? 0 : ends_[i - 1];
    return QByteArrayView(block_.constData() + begin, ends_[i] - begin);
}

// Views into block_, not copies: they hold until the block is replaced. Changing one text means
// taking all of them, swapping one view and passing the lot to setTexts().
StationRow::Texts StationRow::texts() const {
    Texts all;
    for (int i = 0; i < TextCount; ++i)
        all[static_cast<std::size_t>(i)] = text(i);
    return all;
}

// The views may point into this row's own block, so the new block is filled completely before it
// replaces the old one. ends_ can be overwritten on the way, because each view carries its own
// pointer and size.
void StationRow::setTexts(const Texts& texts) {
    std::array<std::size_t, TextCount> sizes;
    std::size_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        sizes[i] = std::min(std::size_t(texts[i].size()), std::size_t(MaxStationText));
        total += sizes[i];
    }
    QByteArray block(qsizetype(total), Qt::Uninitialized);
    char* out = block.data();
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // An empty view may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (sizes[i] > 0)
            std::memcpy(out + at, texts[i].data(), sizes[i]);
        at += sizes[i];
        ends_[i] = static_cast<std::uint16_t>(at);
    }
    block_ = std::move(block);
}

QByteArray StationRow::cell(int column) const {
    const bool published = stage_ == Stage::Published;
    switch (column) {
    case ColFavourite:
        // A blank, so the column sorts the favourites together.
        return favourite ? QByteArray(" ") : QByteArray();
    case ColPing:
        return stage_ == Stage::Empty ? QByteArray() : QByteArray::number(ping_);
    case ColListeners:
        if (!published)
            return {};
        if (!listenersKnown)
            return UnknownText;
        return QByteArray::number(listeners) + '/' + QByteArray::number(maxListeners);
    case ColBitrate:
        return published ? QByteArray::number(bitrate) : QByteArray();
    case ColVotes:
        return published && votes >= 0 ? QByteArray::number(votes) : QByteArray();
    case ColUptime:
        // Never a made-up time: the cell says what is true.
        if (published && !uptimeKnown)
            return UnknownText;
        break;
    default:
        break;
    }
    const int slot = column >= 0 && column < StationColumnCount ? slotOfColumn(column) : -1;
    return slot < 0 ? QByteArray() : text(slot).toByteArray();
}

void StationRow::setText(int column, QByteArrayView text) {
    const int slot = column >= 0 && column < StationColumnCount ? slotOfColumn(column) : -1;
    if (slot < 0)
        return;
    if (column == ColUptime) {
        uptimeKnown = true;
        uptimeMinutes_ = uptimeMinutes(text);
    }
    // The texts are copied into the new block before the old one goes.
    Texts all = texts();
    all[static_cast<std::size_t>(slot)] = text;
    setTexts(all);
}

bool StationRow::columnSortsByNumber(int column) {
    switch (column) {
    case ColFavourite:
    case ColPing:
    case ColListeners:
    case ColBitrate:
    case ColUptime:
    case ColVotes:
        return true;
    default:
        return false;
    }
}

std::optional<NumberKey> StationRow::numberKey(int column) const {
    const bool published = stage_ == Stage::Published;
    switch (column) {
    case ColFavourite:
        // The favourites together: after the others going up, first going down.
        return NumberKey{favourite ? 1 : 0, 0};
    case ColPing:
        return NumberKey{ping_, 0};
    case ColListeners:
        // A cell not yet written has no numbers at all; it sorts before every written one so
        // the order stays consistent.
        if (!published)
            return NumberKey{std::numeric_limits<std::int64_t>::min(), 0};
        if (!listenersKnown)
            return std::nullopt;
        return NumberKey{listeners, maxListeners};
    case ColBitrate:
        return NumberKey{published ? bitrate : 0, 0};
    case ColVotes:
        return NumberKey{published && votes >= 0 ? votes : 0, 0};
    case ColUptime:
        if (published && !uptimeKnown)
            return std::nullopt;
        return NumberKey{uptimeMinutes_, 0};
    default:
        return NumberKey{0, 0};
    }
}

void StationRow::takeFavouriteMark(const StationRow& other) {
    hasCheckBox = other.hasCheckBox;
    favourite = other.favourite;
}

StationRow placeholderRow(QByteArrayView key, const ListedStation* station) {
    StationRow row;
    StationRow::Texts texts{};
    texts[StationRow::slotOfText(ListedStation::KeyText)] = key;
    texts[StationRow::slotOfColumn(ColName)] = key;
    const QByteArray stream = station ? station->stream() : QByteArray();
    if (station) {
        texts[StationRow::slotOfText(ListedStation::streamText)] = stream;
        texts[StationRow::slotOfText(ListedStation::songText)] = station->songView();
        texts[StationRow::slotOfText(ListedStation::sourceIdText)] = station->sourceIdView();
        texts[StationRow::slotOfText(ListedStation::otherStreamText)] =
            station->otherStreamView();
        row.broken = station->broken;
        row.hls = station->hls;
    }
    row.setTexts(texts);
    row.stage_ = StationRow::Stage::Placeholder;
    row.ping_ = NoPing;
    row.namePicture = PicNotQueried;
    return row;
}

StationRow publishedRow(const ListedStation& station, std::int32_t ping) {
    using L = ListedStation;
    StationRow row;
    StationRow::Texts texts{};
    texts[StationRow::slotOfText(L::KeyText)] = station.keyView();
    // Every text the table gives the row, and every number and flag.
#define TUNEMARK_ROW_TEXT(field, column)                                                           \
    if constexpr (StationRow::slotOfText(L::field##Text) >= 0)                                     \
        texts[std::size_t(StationRow::slotOfText(L::field##Text))] = station.field##View();
    // A text read back from the key lives here while it is copied.
#define TUNEMARK_ROW_KEYTEXT(field, column)                                                        \
    QByteArray field##Copy;                                                                        \
    if constexpr (StationRow::slotOfText(L::field##Text) >= 0) {                                   \
        field##Copy = station.field();                                                             \
        texts[std::size_t(StationRow::slotOfText(L::field##Text))] = field##Copy;                  \
    }
#define TUNEMARK_ROW_VALUE(field, initial) row.field = station.field;
    TUNEMARK_STATION_FIELDS(TUNEMARK_ROW_TEXT, TUNEMARK_ROW_KEYTEXT, TUNEMARK_ROW_VALUE,
                            TUNEMARK_ROW_VALUE)
#undef TUNEMARK_ROW_TEXT
#undef TUNEMARK_ROW_KEYTEXT
#undef TUNEMARK_ROW_VALUE
    row.setTexts(texts);
    row.stage_ = StationRow::Stage::Published;
    row.ping_ = ping;
    row.namePicture = pingPicture(ping);
    if (station.listenersKnown)
        row.listenersPicture = fullnessPicture(station.listeners, station.maxListeners);
    if (station.uptimeKnown)
        row.uptimeMinutes_ = uptimeMinutes(station.uptimeView());
    return row;
}

StationRow ownStationRow(QByteArrayView key, QByteArrayView name, QByteArrayView stream) {
    StationList list;
    StationList::Fields fields;
    fields.key = key;
    fields.name = name;
    fields.stream = stream;
    fields.listenersKnown = false;
    fields.uptimeKnown = false;
    list.add(fields);
    StationRow row = placeholderRow(key, &list[0]);
    row.setText(ColName, name.isEmpty() ? key : name);
    row.listenersKnown = false;
    row.uptimeKnown = false;
    row.hasCheckBox = true;
    row.favourite = true;
    return row;
}

} // namespace tunemark

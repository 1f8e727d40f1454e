#include "query/listformat.h"

#include "model/netutils.h"
#include "model/singlelinetext.h"
#include "model/streamaddress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The field scan reads sixteen bytes at a time with SSE2 where the build allows it
// (TUNEMARK_SIMD, on by default), eight at a time in a machine word otherwise.
#if !defined(TUNEMARK_SIMD)
#define TUNEMARK_SIMD 1
#endif
#if TUNEMARK_SIMD && defined(__SSE2__)
#define TUNEMARK_SCAN_SSE2 1
#include <emmintrin.h>
#else
#define TUNEMARK_SCAN_SSE2 0
#endif

namespace tunemark {
namespace {

constexpr std::array<GenreInfo, 14> genreTable{{
    {1, "All", ""},
    {2, "Talk", "Talk"},
    {3, "Comedy", "Comedy"},
    {4, "Techno", "Techno"},
    {5, "Dance", "Dance"},
    {6, "Country", "Country"},
    {7, "Rock/Alt.", "Rock"},
    {8, "Metal", "Metal"},
    {9, "Rap", "Rap"},
    {10, "Pop", "Pop"},
    {11, "Jazz", "Jazz"},
    {12, "Classical", "Classical"},
    {13, "80's", "80s"},
    {14, "70's", "70s"},
}};

// Eight bytes as a word, for looking at them all at once.
std::uint64_t wordAt(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

constexpr std::uint64_t ByteOnes = 0x0101010101010101u, ByteHighs = 0x8080808080808080u;

// The high bit of each byte of the word below `limit` (at most 128). Bytes after the first one
// flagged may be flagged wrongly; the first one flagged is always right.
constexpr std::uint64_t bytesBelow(std::uint64_t word, unsigned limit) {
    return (word - ByteOnes * limit) & ~word & ByteHighs;
}

#if !TUNEMARK_SCAN_SSE2
// The same for bytes equal to `c`.
constexpr std::uint64_t bytesEqual(std::uint64_t word, unsigned char c) {
    return bytesBelow(word ^ (ByteOnes * c), 1);
}
#endif

// The word test finds the first byte of a word in memory order only on a little-endian machine.
constexpr bool WordsInMemoryOrder = std::endian::native == std::endian::little;

// Reads fields the way nextField does, but walks a view instead of cutting the text, so a
// large document is read once rather than copied once per field.
class FieldCursor {
public:
    explicit FieldCursor(QByteArrayView text, qsizetype from = 0)
        : data_(text.data()), size_(text.size()), pos_(from) {}

    bool atEnd() const { return pos_ >= size_; }
    // Where the next field begins: on its backslash, or at the end.
    qsizetype position() const { return pos_; }

    QByteArrayView next() {
        qsizetype clean;
        return next(clean);
    }

    // The next field; `clean` is set to the length of what comes before its first control
    // character, which ends a value.
    QByteArrayView next(qsizetype& clean) {
        // After the first field the cursor stands on the backslash that begins the next one.
        if (pos_ < size_ && data_[pos_] == '\\')
            ++pos_;
        else if (const char* bs = find(pos_))
            pos_ = (bs - data_) + 1;
        if (pos_ >= size_) {
            clean = 0;
            return {};
        }
        const qsizetype start = pos_;
        // One look for the first backslash or control character; real values have no control
        // character before the line end in the last field of a record.
        qsizetype p = start;
        bool atBackslash = false;
#if TUNEMARK_SCAN_SSE2
        // Sixteen bytes at a time: most fields end within the first sixteen.
        const __m128i backslashes = _mm_set1_epi8('\\'), lastControl = _mm_set1_epi8(31);
        for (;;) {
            if (p + 16 > size_) {
                p = endOfValue(p);
                atBackslash = p < size_ && data_[p] == '\\';
                break;
            }
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + p));
            const unsigned backslashHits =
                unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslashes)));
            // A byte is a control character when the smaller of it and 31 is itself.
            const unsigned hits = backslashHits | unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                                      _mm_min_epu8(bytes, lastControl), bytes)));
            if (hits) {
                const unsigned first = hits & (0u - hits);
                p += std::countr_zero(hits);
                atBackslash = (first & backslashHits) != 0;
                break;
            }
            p += 16;
        }
#else
        if constexpr (WordsInMemoryOrder) {
            for (;;) {
                if (p + 8 > size_) {
                    p = endOfValue(p);
                    break;
                }
                const std::uint64_t word = wordAt(data_ + p);
                if (const std::uint64_t hits = bytesEqual(word, '\\') | bytesBelow(word, 32)) {
                    p += std::countr_zero(hits) / 8;
                    break;
                }
                p += 8;
            }
        } else {
            p = endOfValue(p);
        }
        atBackslash = p < size_ && data_[p] == '\\';
#endif
        clean = p - start;
        if (!atBackslash && p < size_) {
            // What follows a control character is mostly a line end; a longer rest is searched.
            const qsizetype near = std::min(size_, p + 4);
            while (p < near && data_[p] != '\\')
                ++p;
            if (p == near && p < size_ && data_[p] != '\\') {
                const char* bs = find(p);
                p = bs ? bs - data_ : size_;
            }
        }
        pos_ = p;
        return QByteArrayView(data_ + start, pos_ - start);
    }

private:
    // The first backslash or control character from `p` on, a byte at a time.
    qsizetype endOfValue(qsizetype p) const {
        while (p < size_ && data_[p] != '\\' && static_cast<unsigned char>(data_[p]) >= 32)
            ++p;
        return p;
    }

    const char* find(qsizetype from) const {
        if (from >= size_)
            return nullptr;
        return static_cast<const char*>(std::memchr(data_ + from, '\\', size_ - from));
    }

    const char* data_;
    qsizetype size_;
    qsizetype pos_;
};

// Passes over the fields to be skipped: `left` more backslashes go by, and it stops on the one
// after them, which begins the next field kept. Returns where it stopped, or the end, where
// `left` says how many are still to go by.
qsizetype passFields(QByteArrayView data, qsizetype from, std::int64_t& left) {
    // A byte at a time: skipped fields are mostly empty, as many as the document has bytes.
    for (qsizetype p = from; p < data.size(); ++p) {
        if (data[p] == '\\' && left-- == 0) {
            left = 0;
            return p;
        }
    }
    return data.size();
}

// The backslashes in `data` from `from` on, counted until there are `wanted`; returns the
// position of the last one counted, or -1 when fewer came.
qsizetype findBackslashes(QByteArrayView data, qsizetype from, std::int64_t& wanted) {
    for (qsizetype p = from; p < data.size() && wanted > 0; ++p) {
        const void* bs = std::memchr(data.data() + p, '\\', std::size_t(data.size() - p));
        if (!bs)
            break;
        p = static_cast<const char*>(bs) - data.data();
        if (--wanted == 0)
            return p;
    }
    return -1;
}

QByteArrayView untilControl(QByteArrayView field) {
    qsizetype i = 0;
    if constexpr (WordsInMemoryOrder) {
        for (; i + 8 <= field.size(); i += 8) {
            if (const std::uint64_t hits = bytesBelow(wordAt(field.data() + i), 32))
                return field.first(i + std::countr_zero(hits) / 8);
        }
    }
    for (; i < field.size(); ++i) {
        if (static_cast<unsigned char>(field[i]) < 32)
            return field.first(i);
    }
    return field;
}

// The list's names as a lookup that takes one of them reads it. A name is the same for every
// station and may be nearly the whole document, so what the lookups need of it is worked out
// once per name, and the bound comes before the look: no station keeps more than MaxStationText
// bytes of a text, so the control character that ends a name is looked for only within them.
class ListNames {
public:
    explicit ListNames(const std::vector<QByteArrayView>& names)
        : names_(names), texts_(names.size()), numbers_(names.size()) {}

    // The name up to its first control character, at most MaxStationText bytes of it.
    QByteArrayView text(std::size_t i) {
        if (!texts_[i]) [[unlikely]]
            readText(i);
        return *texts_[i];
    }

    // The number the name reads as.
    std::int32_t number(std::size_t i) {
        if (!numbers_[i]) [[unlikely]]
            readNumber(i);
        return *numbers_[i];
    }

private:
    // Kept out of the station loop: real lists never come here.
    [[gnu::noinline]] void readText(std::size_t i) {
        const QByteArrayView name = names_[i];
        texts_[i] = untilControl(name.first(std::min(name.size(), MaxStationText)));
    }

    // Blanks and zeros may stand before the digits in any number, so a name longer than the
    // text bound is read whole, but only once.
    [[gnu::noinline]] void readNumber(std::size_t i) {
        const QByteArrayView text = this->text(i);
        numbers_[i] = intOr(text.size() < MaxStationText ? text : untilControl(names_[i]), 0);
    }

    const std::vector<QByteArrayView>& names_;
    std::vector<std::optional<QByteArrayView>> texts_;
    std::vector<std::optional<std::int32_t>> numbers_;
};

// What a lookup found: a field of the station's own record, or one of the list's names.
struct Found {
    QByteArrayView text;
    std::ptrdiff_t nameIndex = -1; // the name it is, or -1 for a value of the record
};

// A station's record as the lookups read it: the list's names, the station's values, how much
// of each value comes before its first control character, and whether some value may equal a
// name looked up (without one, a lookup goes straight to the name's own value).
struct Record {
    const std::vector<QByteArrayView>& names;
    ListNames& nameTexts;
    std::vector<QByteArrayView> values;
    std::vector<qsizetype> cleanSizes;
    bool valueMayBeAName = false;

    std::int32_t number(const Found& found) const {
        if (found.nameIndex >= 0) [[unlikely]]
            return nameTexts.number(std::size_t(found.nameIndex));
        return intOr(found.text, 0);
    }
};

// Looks a name up in a station's record without building the record text. The record is the
// field sequence name1, value1, name2, value2, ... with a backslash before each field, and the
// lookup takes the field after the first field equal to the name that is followed by another
// backslash. That can be a value equal to the name, before the name itself: such a hit yields
// the next name.
class RecordLookup {
public:
    RecordLookup(const std::vector<QByteArrayView>& names, QByteArrayView wanted)
        : wanted_(wanted), firstName_(names.size()) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == wanted) {
                firstName_ = i;
                break;
            }
        }
    }

    Found find(const Record& record) const {
        const std::size_t fieldCount = record.names.size();
        for (std::size_t j = 0; record.valueMayBeAName && j < firstName_; ++j) {
            // The last value of a record has no backslash after it, so it cannot match.
            if (j + 1 < fieldCount && record.values[j] == wanted_)
                return {record.nameTexts.text(j + 1), std::ptrdiff_t(j + 1)};
        }
        return {firstName_ < fieldCount
                    ? record.values[firstName_].first(record.cleanSizes[firstName_])
                    : QByteArrayView()};
    }

private:
    QByteArrayView wanted_;
    std::size_t firstName_;
};

// The names a station's fields are looked up by.
constexpr std::array<const char*, 12> LookedUpNames{
    "ip",     "hostname", "numplayers", "maxplayers", "bitrate", "avgtime",
    "uptime", "url",      "listenurl",  "genre",      "song",    "logo"};

// Whether a value is one of the names looked up, which makes a lookup take a name for a value.
// Values of a real list never are; most differ already in length or in the first letter.
bool isLookedUpName(QByteArrayView value) {
    constexpr unsigned lengths = [] {
        unsigned mask = 0;
        for (const char* name : LookedUpNames)
            mask |= 1u << std::char_traits<char>::length(name);
        return mask;
    }();
    constexpr unsigned firstLetters = [] {
        unsigned mask = 0;
        for (const char* name : LookedUpNames)
            mask |= 1u << (name[0] - 'a');
        return mask;
    }();
    if (value.isEmpty() || value.size() > 31 || !((lengths >> value.size()) & 1))
        return false;
    if (const char first = value.front();
        first < 'a' || first > 'z' || !((firstLetters >> (first - 'a')) & 1))
        return false;
    return std::any_of(LookedUpNames.begin(), LookedUpNames.end(), [value](const char* name) {
        return value.front() == name[0] && value == name;
    });
}

constexpr qsizetype MaxNameLength = 200;
// An address is a host name (at most 253 bytes) or a number, a colon and a port; an "ip" value
// longer than this is no address and is cut, so a station key stays short whatever a list holds.
constexpr qsizetype MaxAddressLength = 270;
constexpr qsizetype FirstKeyKept = 1024;
// As long as the web page a directory gives (MaxDirectoryPageLength).
constexpr qsizetype MaxLogoAddressLength = 1024;
// A name a lookup takes is looked at within MaxStationText bytes only (ListNames).
static_assert(MaxAddressLength <= MaxStationText && MaxNameLength <= MaxStationText);

// Characters that would break a grid row or turn it around (U+0085, U+2028, U+2029, the
// bidirectional controls) all begin with one of these two bytes in UTF-8; a name without them
// is used as it came.
// A name with them is made anew into `made`, and the view then shows that.
QByteArrayView oneLineName(QByteArrayView name, QByteArray& made) {
    // Most names are plain ASCII, which eight bytes at a time shows quickly (the last word may
    // overlap the one before).
    bool ascii = false;
    if (name.size() >= 8) {
        std::uint64_t high = wordAt(name.data() + name.size() - 8);
        for (qsizetype i = 0; i + 8 < name.size(); i += 8)
            high |= wordAt(name.data() + i);
        ascii = !(high & ByteHighs);
    }
    const bool suspect = !ascii && mayHoldLineBreakers(name);
    if (!suspect)
        return name;
    made = singleLineText(displayText(name)).toUtf8();
    // Bytes of another code page take two or three bytes each as UTF-8; the name stays within
    // its 200 bytes, cut between characters.
    if (made.size() > MaxNameLength) {
        qsizetype end = MaxNameLength;
        while (end > 0 && (static_cast<unsigned char>(made[end]) & 0xC0) == 0x80)
            --end;
        made.truncate(end);
    }
    return made;
}

QByteArrayView trimmedBlanks(QByteArrayView v) {
    while (!v.isEmpty() && static_cast<unsigned char>(v.front()) <= ' ')
        v = v.sliced(1);
    while (!v.isEmpty() && static_cast<unsigned char>(v.back()) <= ' ')
        v.chop(1);
    return v;
}

} // namespace

const std::array<GenreInfo, 14>& genres() {
    return genreTable;
}

QByteArray genreWord(int tag) {
    for (const GenreInfo& g : genreTable) {
        if (g.tag == tag)
            return g.word;
    }
    return {};
}

QString genreListAddress(QByteArrayView host, int tag) {
    return QStringLiteral("http://%1:%2/info-%3")
        .arg(QString::fromLatin1(host))
        .arg(ListServerPort)
        .arg(QString::fromLatin1(genreWord(tag)));
}

QString listCutNotice(const ListParseResult& result) {
    if (result.stationsCut)
        return QStringLiteral("List cut at %1 stations").arg(MaxListStations);
    if (result.fieldsCut)
        return QStringLiteral("List fields past the first %1 ignored").arg(MaxListFields);
    return {};
}

QString totalsSummary(std::int64_t listeners, std::int32_t stations) {
    if (listeners < 0)
        return QStringLiteral("%1 servers").arg(stations);
    return QStringLiteral("%1 listeners on %2 servers").arg(listeners).arg(stations);
}

QString shownSummary(int shown, int searched) {
    return QStringLiteral("%1 of %2 servers shown").arg(shown).arg(searched);
}

bool listScanUsesSse2() {
    return TUNEMARK_SCAN_SSE2 != 0;
}

namespace {

// The lookups of a station's fields, made once the list's names are known.
struct FieldLookups {
    explicit FieldLookups(const std::vector<QByteArrayView>& names)
        : ip(names, LookedUpNames[0]), hostname(names, LookedUpNames[1]),
          listeners(names, LookedUpNames[2]), maxListeners(names, LookedUpNames[3]),
          bitrate(names, LookedUpNames[4]), avgTime(names, LookedUpNames[5]),
          uptime(names, LookedUpNames[6]), url(names, LookedUpNames[7]),
          listenUrl(names, LookedUpNames[8]), genre(names, LookedUpNames[9]),
          song(names, LookedUpNames[10]), logo(names, LookedUpNames[11]) {}
    RecordLookup ip, hostname, listeners, maxListeners, bitrate, avgTime, uptime, url, listenUrl,
        genre, song, logo;
};

} // namespace

// The document is read as it comes: first its head (the field count and the field names),
// which is kept until it is whole, then one record after another. A record is parsed once it
// has ended, which is when the backslash after its last value kept has come; until then its
// bytes are kept, and only new bytes are searched for that backslash, so a record that arrives
// in many pieces is still read once.
struct ListParser::State {
    explicit State(StationList& list) : list(list) {}

    void take(QByteArrayView bytes, bool end);
    bool headArrived(QByteArrayView data);
    // The head from `data`, then the records after it. The names are kept in `head`: `data`
    // itself when the parser owns it, else a copy, unless the parse ends with this call.
    void readHead(QByteArrayView data, bool end);
    void readHead(QByteArray data, bool end);
    // Parses the records of `data` and returns where the first one that has not ended begins,
    // or the end.
    qsizetype readRecords(QByteArrayView data, bool end);
    // Keeps the record that begins at `data[from]` until it has ended.
    void holdRecord(QByteArrayView data, qsizetype from);
    void addStation(qsizetype recordBytes);

    enum class Stage { Head, Records, Done };

    StationList& list;
    ListParseResult result;
    Stage stage = Stage::Head;
    bool ended = false; // a NUL came: nothing after it is the document
    // The head until it is whole, then the record that has not ended.
    QByteArray held;

    // The head: how far the held bytes were searched, the backslashes found there (the first
    // two are where the field count's name and number begin), and how many the head takes.
    qsizetype searched = 0;
    std::int64_t marks = 0;
    std::array<qsizetype, 2> markAt{};
    std::int64_t marksNeeded = 3;

    // Once the head is read: the names (views into `head`) and what the records need of them.
    QByteArray head;
    std::vector<QByteArrayView> names;
    std::int64_t skippedFields = 0; // the names past MaxListFields, and their values
    std::optional<FieldLookups> lookups;
    std::optional<ListNames> nameTexts;
    std::optional<Record> record;
    // Values being skipped between records: how many backslashes are still to go by.
    bool skipping = false;
    std::int64_t skipLeft = 0;
    // The backslashes the held record still needs to have ended.
    std::int64_t heldNeeds = 0;

    std::array<char, 2 * MaxAddressLength + 1> keyText;
    QByteArray madeName;
    StreamUrl stream;
    StationList::Fields station;
};

void ListParser::State::take(QByteArrayView bytes, bool end) {
    if (stage == Stage::Done)
        return;
    if (ended) {
        bytes = {};
    } else if (!bytes.isEmpty()) {
        if (const void* nul = std::memchr(bytes.data(), '\0', std::size_t(bytes.size()))) {
            bytes = bytes.first(static_cast<const char*>(nul) - bytes.data());
            ended = true;
        }
    }
    if (!end && bytes.isEmpty())
        return;

    if (stage == Stage::Head) {
        if (held.isEmpty()) {
            if (end || headArrived(bytes)) {
                readHead(bytes, end);
                return;
            }
            held = bytes.toByteArray();
        } else {
            held.append(bytes);
            if (end || headArrived(held)) {
                readHead(std::exchange(held, {}), end);
                return;
            }
        }
        // Before the first backslash, only what the person would be shown of the name matters.
        if (marks == 0 && held.size() > FirstKeyKept + 1) {
            held.truncate(FirstKeyKept + 1);
            searched = held.size();
        }
        return;
    }

    if (!held.isEmpty()) {
        // Only the new bytes are searched for the backslash that ends the held record.
        const qsizetype last = findBackslashes(bytes, 0, heldNeeds);
        if (last < 0 && !end) {
            held.append(bytes);
            return;
        }
        const qsizetype ends = last < 0 ? bytes.size() : last;
        held.append(bytes.first(ends));
        const QByteArray whole = std::exchange(held, {});
        readRecords(whole, true);
        bytes = bytes.sliced(ends);
        if (stage == Stage::Done || (bytes.isEmpty() && !end))
            return;
    }
    const qsizetype rest = readRecords(bytes, end);
    if (rest < bytes.size())
        holdRecord(bytes, rest);
}

bool ListParser::State::headArrived(QByteArrayView data) {
    for (;;) {
        std::int64_t one = 1;
        const qsizetype at = marks < marksNeeded ? findBackslashes(data, searched, one) : -1;
        if (at < 0)
            break;
        searched = at + 1;
        if (marks < 2)
            markAt[std::size_t(marks)] = at;
        ++marks;
        if (marks == 2 && data.sliced(markAt[0] + 1, at - markAt[0] - 1) != "fieldcount")
            return true; // not a list: the name is all there is to read
        if (marks == 3) {
            const std::int32_t count =
                intOr(trimmedBlanks(data.sliced(markAt[1] + 1, at - markAt[1] - 1)), 0);
            if (count <= 0)
                return true;
            marksNeeded = 3 + std::min(count, MaxListFields);
        }
    }
    if (marks >= marksNeeded)
        return true;
    searched = data.size();
    // A name longer than the part shown cannot be "fieldcount".
    return marks == 1 && data.size() - markAt[0] - 1 > FirstKeyKept;
}

void ListParser::State::readHead(QByteArrayView data, bool end) {
    if (data.isEmpty())
        data = QByteArrayView("");
    FieldCursor cursor(data);
    const QByteArrayView key = cursor.next();
    const QByteArrayView countText = cursor.next();
    stage = Stage::Done;
    if (key != "fieldcount") {
        result.status = ListParseStatus::NoFieldCount;
        result.firstKey = key.first(std::min(key.size(), FirstKeyKept)).toByteArray();
        return;
    }
    const std::int32_t fieldCount = intOr(trimmedBlanks(countText), 0);
    if (fieldCount == 0) {
        result.status = ListParseStatus::ZeroFieldCount;
        return;
    }
    // A negative count reads no names, and no station follows them.
    if (fieldCount < 0)
        return;

    // Names past the end of the document are all empty and no station can follow them, so a
    // huge count stops at the end instead of reading billions of empty names.
    const std::int32_t keptFields = std::min(fieldCount, MaxListFields);
    skippedFields = std::int64_t(fieldCount) - keptFields;
    result.fieldsCut = skippedFields > 0;
    std::vector<QByteArrayView> inData;
    for (std::int32_t i = 0; i < keptFields && !cursor.atEnd(); ++i)
        inData.push_back(cursor.next());
    // The names are kept for the whole parse; what follows them is not. A name may be nearly
    // the whole document, and the parse of a whole document reads them where they stand.
    const qsizetype headSize = cursor.position();
    if (!end && head.constData() != data.data())
        head = data.first(headSize).toByteArray();
    const char* const namesAt = end ? data.data() : head.constData();
    for (const QByteArrayView name : inData) {
        names.push_back(name.isEmpty()
                            ? QByteArrayView()
                            : QByteArrayView(namesAt + (name.data() - data.data()), name.size()));
    }
    lookups.emplace(names);
    nameTexts.emplace(names);
    record.emplace(Record{names, *nameTexts, std::vector<QByteArrayView>(names.size()),
                          std::vector<qsizetype>(names.size())});
    skipping = skippedFields > 0;
    skipLeft = skippedFields;
    stage = Stage::Records;
    const QByteArrayView rest = data.sliced(headSize);
    const qsizetype unended = readRecords(rest, end);
    if (unended < rest.size())
        holdRecord(rest, unended);
}

void ListParser::State::readHead(QByteArray data, bool end) {
    head = std::move(data);
    readHead(QByteArrayView(head), end);
}

qsizetype ListParser::State::readRecords(QByteArrayView data, bool end) {
    qsizetype p = 0;
    for (;;) {
        if (skipping) {
            p = passFields(data, p, skipLeft);
            if (p >= data.size())
                return data.size();
            skipping = false;
        }
        if (p >= data.size())
            return data.size();
        if (result.stationCount == MaxListStations) {
            result.stationsCut = true;
            stage = Stage::Done;
            return data.size();
        }
        FieldCursor cursor(data, p);
        qsizetype recordBytes = 0;
        record->valueMayBeAName = false;
        for (std::size_t i = 0; i < record->values.size(); ++i) {
            QByteArrayView& value = record->values[i];
            value = cursor.next(record->cleanSizes[i]);
            recordBytes += value.size() + 1;
            record->valueMayBeAName = record->valueMayBeAName || isLookedUpName(value);
        }
        // Its last value may go on in bytes still to come.
        if (cursor.atEnd() && !end)
            return p;
        addStation(recordBytes);
        p = cursor.position();
        skipping = skippedFields > 0;
        skipLeft = skippedFields;
    }
}

void ListParser::State::holdRecord(QByteArrayView data, qsizetype from) {
    held = data.sliced(from).toByteArray();
    heldNeeds = std::int64_t(names.size()) + 1;
    findBackslashes(held, 0, heldNeeds);
}
void ListParser::State::addStation(qsizetype recordBytes) {
    const Record& record = *this->record;
    const auto& [ip, hostname, listeners, maxListeners, bitrate, avgTime, uptime, url, listenUrl,
                 genre, song, logo] = *lookups;
    // A text a lookup takes from the list's names instead of the station's own values is
    // the same for every station; together they may hold no more than the station's own
    // record, so a list whose records all point at one huge name stays the size it came.
    // An address is kept three times over (key, host, port), so it counts three times.
    qsizetype fromNames = recordBytes;
    const auto take = [&fromNames](const Found& found, qsizetype limit, qsizetype copies = 1) {
        QByteArrayView text = found.text.first(std::min(limit, found.text.size()));
        if (found.nameIndex >= 0) {
            text = text.first(std::min(fromNames / copies, text.size()));
            fromNames -= text.size() * copies;
        }
        return text;
    };
    // Only a listen address sets these.
    station.path = {};
    station.stream = {};
    const QByteArrayView address = take(ip.find(record), MaxAddressLength, 3);
    const AddressParts parts = addressParts(address, DefaultStationPort);
    station.address = parts.host;
    station.port = parts.port;
    // (An empty address may have no data pointer to count from.)
    if (address.size() > parts.host.size() &&
        parts.port.data() == address.data() + parts.host.size() + 1) {
        // The usual "host:port": the key is the address as it stands.
        station.key = address.first(parts.host.size() + 1 + parts.port.size());
    } else {
        // The key is host, colon, port: at most two address lengths and a colon.
        char* key = keyText.data();
        // An empty view may have no data at all, which memcpy must not be given.
        if (!station.address.isEmpty())
            std::memcpy(key, station.address.data(), std::size_t(station.address.size()));
        key[station.address.size()] = ':';
        if (!station.port.isEmpty())
            std::memcpy(key + station.address.size() + 1, station.port.data(),
                        std::size_t(station.port.size()));
        station.key = QByteArrayView(key, station.address.size() + 1 + station.port.size());
    }
    station.name = oneLineName(take(hostname.find(record), MaxNameLength), madeName);
    station.listeners = record.number(listeners.find(record));
    station.maxListeners = record.number(maxListeners.find(record));
    station.bitrate = record.number(bitrate.find(record));
    station.avgTime = take(avgTime.find(record), MaxStationText);
    station.uptime = take(uptime.find(record), MaxStationText);
    station.url = take(url.find(record), MaxStationText);
    // Lists that know the full stream address give it too; older copies of the program
    // ignore the field and play address and port.
    if (const QByteArrayView listen = take(listenUrl.find(record), MaxStationText, 3);
        !listen.isEmpty()) {
        // The views below show into it until the next station, which reuses its buffer.
        if (parseStreamAddress(listen, stream)) {
            station.key = stream.key();
            station.address = stream.host();
            station.port = stream.port();
            station.path = stream.path();
            station.stream = stream.url();
        }
    }
    station.genre = take(genre.find(record), MaxNameLength);
    station.song = take(song.find(record), MaxNameLength);
    // The station's picture; older copies skip the name like any they do not know.
    station.logo = take(logo.find(record), MaxLogoAddressLength);
    result.listenerTotal += station.listeners;
    ++result.stationCount;
    list.add(station);
}

ListParser::ListParser(StationList& list) : state_(std::make_unique<State>(list)) {}

ListParser::~ListParser() = default;

void ListParser::feed(QByteArrayView bytes) {
    state_->take(bytes, false);
}

ListParseResult ListParser::finish(QByteArrayView last) {
    state_->take(last, true);
    state_->stage = State::Stage::Done;
    return state_->result;
}

qsizetype ListParser::heldBytes() const {
    return state_->head.size() + state_->held.size();
}

ListParseResult parseStationList(QByteArrayView document, StationList& list) {
    return ListParser(list).finish(document);
}

ListError listParseError(const ListParseResult& result) {
    switch (result.status) {
    case ListParseStatus::NoFieldCount:
        return ListError::make(ListError::Kind::NoFieldCount,
                               QStringLiteral("Expected: fieldcount, Got: ") +
                                   shortDisplayText(result.firstKey));
    case ListParseStatus::ZeroFieldCount:
        return ListError::make(ListError::Kind::ZeroFieldCount,
                               QStringLiteral("Assertion failure (mp3query, line 139)"));
    case ListParseStatus::Parsed:
        break;
    }
    return {};
}

ListParseResult parseList(QByteArrayView document, StationList& list) {
    ListParseResult result = parseStationList(document, list);
    result.error = listParseError(result);
    return result;
}

} // namespace tunemark

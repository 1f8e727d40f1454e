/*
 * Turns directory entries into the documents other players fetch: a yp.xml listing, and JSON for
 * station searches, address look-ups and votes. For a search, parseStationSearch reads the query,
 * StationIndex picks the matching entries in the order asked for, and SearchResults writes them
 * out in pieces. The index prepares JSON heads, lower-case text and two orders up front; a search
 * adds the counts as they stand then. The index borrows its entries, so they must outlive its
 * searches, while a SearchResults keeps the index alive and reads no entry itself.
 */
#include "directorydocuments.h"

#include "yprequest.h"

#include <QXmlStreamWriter>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

namespace tunemark::server {
namespace {

constexpr qsizetype MaxQueryValueBytes = 200;

// Just these four spellings count as true; anything else, "yes" or an empty value included, is
// false.
bool truth(const QByteArray& value) {
    return value == "true" || value == "1" || value == "TRUE" || value == "True";
}

void appendJsonString(QByteArray& out, QByteArrayView text) {
    out.append('"');
    qsizetype run = 0; // the start of the bytes that need no escape
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Where char is signed, bytes of a multi-byte UTF-8 character are negative and would pass
        // for control bytes; unsigned, they are 0x80 and up and go through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c != '"' && c != '\\' && u >= 0x20)
            continue;
        out.append(text.sliced(run, i - run));
        run = i + 1;
        if (u >= 0x20) {
            out.append('\\').append(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out.append("\\u00").append(hex[u >> 4]).append(hex[u & 15]);
        }
    }
    out.append(text.sliced(run)).append('"');
}

// Text for JSON and XML: the stored bytes as UTF-8, anything else as replacement characters.
QByteArray utf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8();
}

} // namespace

// Cuts the address at the first "?" or "#", whichever comes earlier, and looks at the end of what
// is left: "/live.M3U8?id=3" is a playlist, "/play?file=a.m3u8" is not.
bool isHlsAddress(QByteArrayView url) {
    qsizetype end = url.size();
    for (const char mark : {'?', '#'}) {
        if (const qsizetype at = url.indexOf(mark); at >= 0)
            end = std::min(end, at);
    }
    const QByteArrayView path = url.first(end);
    // The length must be tested first, since last(5) needs at least five bytes.
    return path.size() >= 5 && path.last(5).compare(".m3u8", Qt::CaseInsensitive) == 0;
}

// A station's JSON object up to its click count; the count and the rest follow at each search.
QByteArray stationJsonHead(const DirectoryEntry& e) {
    QByteArray out;
    out.reserve(300);
    const Station& s = e.station;
    // Every text as UTF-8, whatever the catalogue or a stream server stored.
    auto field = [&out](const char* name, const QByteArray& value) {
        out.append('"').append(name).append("\":");
        // Valid text is written as stored; only broken text pays for the round trip through
        // QString.
        appendJsonString(out, value.isValidUtf8() ? value : utf8(value));
        // Each field leaves a comma behind it, so something must always follow the last call of
        // field.
        out.append(',');
    };
    out.append('{');
    field("stationuuid", e.id);
    field("name", s.name);
    field("url", e.streamUrl);
    field("url_resolved", e.streamUrl);
    field("homepage", s.url);
    field("favicon", s.logo);
    field("tags", e.tags);
    field("country", "");
    field("countrycode", e.countryCode);
    field("language", e.languages);
    field("codec", e.codec);
    out.append("\"bitrate\":").append(QByteArray::number(s.bitrate)).append(',');
    out.append("\"hls\":").append(isHlsAddress(e.streamUrl) ? '1' : '0').append(',');
    // The head stops where a number has to come next; it is not valid JSON until appendJson adds
    // the counts and a tail.
    out.append("\"clickcount\":");
    return out;
}

namespace {

constexpr QByteArrayView votesName = ",\"votes\":";
constexpr QByteArrayView checkedTail = ",\"lastcheckok\":1}";
constexpr QByteArrayView brokenTail = ",\"lastcheckok\":0}";
// jsonSize counts checkedTail for every station, broken or not, which is right only while both
// tails have the same length.
static_assert(checkedTail.size() == brokenTail.size());

// The length of n as QByteArray::number writes it, minus sign included: 0 gives 1, 250 gives 3,
// -42 gives 3.
qsizetype digits(qint64 n) {
    qsizetype d = n < 0 ? 2 : 1;
    // Dividing before negating keeps the lowest qint64 from overflowing, as its positive
    // counterpart does not exist.
    for (n = n < 0 ? -(n / 10) : n / 10; n > 0; n /= 10)
        ++d;
    return d;
}

} // namespace

// Text as XML 1.0 can carry it: characters it has no place for (control characters, U+FFFE,
// U+FFFF) become blanks, bytes that are not UTF-8 replacement characters.
static QString xmlText(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return are the control characters XML 1.0 allows. The writer
        // escapes markup such as "<" itself, so only characters that cannot be written at all are
        // replaced here.
        if ((u < 0x20 && u != 0x09 && u != 0x0a && u != 0x0d) || u == 0xfffe || u == 0xffff)
            c = QLatin1Char(' ');
    }
    return text;
}

QByteArray ypXmlDocument(std::span<const DirectoryEntry* const> entries) {
    QByteArray out;
    out.reserve(qsizetype(entries.size()) * 400 + 100);
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("directory"));
    // Zero and negative numbers count as unknown and give an empty element.
    auto number = [](int n) { return n > 0 ? QString::number(n) : QString(); };
    for (const DirectoryEntry* entry : entries) {
        const DirectoryEntry& e = *entry;
        xml.writeStartElement(QStringLiteral("entry"));
        xml.writeTextElement(QStringLiteral("server_name"), xmlText(e.station.name));
        xml.writeTextElement(QStringLiteral("listen_url"), xmlText(e.streamUrl));
        xml.writeTextElement(QStringLiteral("server_type"), xmlText(e.contentType));
        xml.writeTextElement(QStringLiteral("bitrate"), number(e.station.bitrate));
        xml.writeTextElement(QStringLiteral("channels"), number(e.channels));
        xml.writeTextElement(QStringLiteral("samplerate"), number(e.samplerate));
        xml.writeTextElement(QStringLiteral("genre"), xmlText(e.stream.genre));
        xml.writeTextElement(QStringLiteral("current_song"), xmlText(e.stream.song));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

StationSearch parseStationSearch(QByteArrayView query) {
    StationSearch s;
    int pairs = 0;
    for (const QByteArrayView pair : QByteArrayView(query).toByteArray().split('&')) {
        // Pieces are counted before they are looked at, so empty ones and those without a name use
        // up the 32 as well.
        if (++pairs > 32)
            break;
        const qsizetype eq = pair.indexOf('=');
        // Leaves out a piece with no "=" and one with nothing before it. When a name comes twice,
        // the later value wins.
        if (eq <= 0)
            continue;
        const QByteArrayView name = pair.first(eq);
        const QByteArray value = formDecode(pair.sliced(eq + 1), MaxQueryValueBytes);
        bool ok = false;
        if (name == "tag")
            s.tag = value;
        else if (name == "tagExact")
            s.tagExact = truth(value);
        else if (name == "name")
            s.name = value;
        else if (name == "countrycode")
            s.countryCode = value;
        else if (name == "language")
            s.language = value;
        else if (name == "hidebroken")
            s.hideBroken = truth(value);
        else if (name == "reverse")
            s.reverse = truth(value);
        else if (name == "order") {
            // An unknown word selects the order by name, even if an earlier pair had chosen
            // another.
            if (value == "clickcount")
                s.order = StationSearch::Order::ClickCount;
            else if (value == "bitrate")
                s.order = StationSearch::Order::Bitrate;
            else if (value == "votes")
                s.order = StationSearch::Order::Votes;
            else
                s.order = StationSearch::Order::Name;
        } else if (name == "limit") {
            const int n = value.toInt(&ok);
            // Zero is accepted and gives an empty array; 250000 is cut to 100000.
            if (ok && n >= 0)
                s.limit = std::min(n, StationSearch::MaxSearchResults);
        } else if (name == "offset") {
            const int n = value.toInt(&ok);
            if (ok && n >= 0)
                s.offset = n;
        }
    }
    return s;
}

// Keeps the pointers it is given but takes its own copy of each JSON head and check state, so a
// change to those in an entry shows only in a new index.
StationIndex::StationIndex(std::span<const DirectoryEntry* const> entries)
    : entries_(entries.begin(), entries.end()) {
    heads_.reserve(entries_.size());
    checkOk_.reserve(entries_.size());
    for (const DirectoryEntry* e : entries_) {
        heads_.push_back(e->jsonHead.isEmpty() ? stationJsonHead(*e) : e->jsonHead);
        checkOk_.push_back(e->checkOk);
    }
    // Joins one text of every entry into a single buffer, noting where each begins. "Jazz" and
    // "Zoo" give "jazzzoo" with starts 0, 4 and 7.
    auto fold = [this](Folded& folded, auto textOf) {
        folded.starts.reserve(entries_.size() + 1);
        for (const DirectoryEntry* e : entries_) {
            folded.starts.push_back(folded.text.size());
            folded.text.append(textOf(*e));
        }
        // The closing position lets view and scan use starts[i + 1] for the last entry too.
        folded.starts.push_back(folded.text.size());
        // Lowering the case of a QByteArray changes ASCII letters only and keeps the length, so
        // the starts noted before it still fit.
        folded.text = std::move(folded.text).toLower();
    };
    fold(names_, [](const DirectoryEntry& e) -> const QByteArray& { return e.station.name; });
    fold(tags_, [](const DirectoryEntry& e) -> const QByteArray& { return e.tags; });

    std::vector<int> all(entries_.size());
    std::iota(all.begin(), all.end(), 0);
    // Names in any letter case: the folded names compare as the names do case-insensitively.
    byName_ = all;
    // Stable, so stations with equal names stay in the order of the entries; the other orders
    // treat ties the same way.
    std::stable_sort(byName_.begin(), byName_.end(),
                     [this](int a, int b) { return names_.view(a) < names_.view(b); });
    byBitrate_ = std::move(all);
    std::stable_sort(byBitrate_.begin(), byBitrate_.end(), [this](int a, int b) {
        return entries_[a]->station.bitrate < entries_[b]->station.bitrate;
    });
}

// Searches the joined text in one pass instead of entry by entry. The needle must be lower case
// already and not empty; search sees to both.
template <typename Accept>
std::vector<bool> StationIndex::scan(const Folded& folded, QByteArrayView needle,
                                     Accept accept) const {
    std::vector<bool> hit(entries_.size());
    const char* text = folded.text.constData();
    const qsizetype end = folded.text.size();
    qsizetype from = 0;
    std::size_t i = 0; // the entry the find is in; finds only move forward
    while (from < end) {
        const void* found = ::memmem(text + from, std::size_t(end - from), needle.data(),
                                     std::size_t(needle.size()));
        if (!found)
            break;
        // A find lies before the end of the text, so the loop below stops at the last entry at the
        // latest. It also steps over entries with empty text, whose start and end are equal.
        const qsizetype at = static_cast<const char*>(found) - text;
        // The entry the find begins in; one that runs on into the next entry's text is none.
        while (folded.starts[i + 1] <= at)
            ++i;
        // In "jazzzoo", "zz" is found at 2 and ends at 4, within the first entry. "zzz" ends at 5,
        // past the boundary, and matches neither.
        if (at + needle.size() <= folded.starts[i + 1] && accept(i, at)) {
            hit[i] = true;
            // One hit is enough, so the rest of this entry is skipped.
            from = folded.starts[i + 1];
        } else {
            // Moves on by one byte only, because the same entry may still hold a good find: for
            // the exact tag "rock" in "hardrock,rock", the find at 4 is refused and the one at 9
            // accepted.
            from = at + 1;
        }
    }
    return hit;
}

std::vector<bool> StationIndex::nameMatches(const QByteArray& name) const {
    return scan(names_, name, [](std::size_t, qsizetype) { return true; });
}

// Tags are separated by commas, so a tag asked for with a comma in it is no station's.
std::vector<bool> StationIndex::tagMatches(const QByteArray& tag, bool exact) const {
    if (tag.contains(','))
        return std::vector<bool>(entries_.size());
    const QByteArray& text = tags_.text;
    return scan(tags_, tag, [&](std::size_t i, qsizetype at) {
        if (!exact)
            return true;
        const qsizetype after = at + tag.size();
        // The boundary tests come first in both lines, so the bytes before the first entry and
        // after the last are never read.
        return (at == tags_.starts[i] || text[at - 1] == ',') &&
               (after == tags_.starts[i + 1] || text[after] == ',');
    });
}

// The country code must match as a whole, and the language must equal one whole item of the
// station's list, not a part of it.
bool StationIndex::placeMatches(int i, const StationSearch& search) const {
    const DirectoryEntry& e = *entries_[std::size_t(i)];
    if (!search.countryCode.isEmpty() &&
        e.countryCode.compare(search.countryCode, Qt::CaseInsensitive) != 0)
        return false;
    if (search.language.isEmpty())
        return true;
    const QByteArray language = search.language.toLower();
    for (const QByteArrayView spoken : QByteArrayView(e.languages).toByteArray().split(',')) {
        if (spoken == language)
            return true;
    }
    return false;
}

const std::vector<int>& StationIndex::order(StationSearch::Order order) {
    switch (order) {
    case StationSearch::Order::Name:
        return byName_;
    case StationSearch::Order::Bitrate:
        return byBitrate_;
    case StationSearch::Order::ClickCount:
    case StationSearch::Order::Votes:
        break;
    }
    const bool byClicks = order == StationSearch::Order::ClickCount;
    std::vector<int>& sorted = byClicks ? byClicks_ : byVotes_;
    // clicksChanged and votesChanged empty the vector, and the size then differs, so it is sorted
    // afresh from the entries' own order. Without such a call the old order stays in use even if
    // the counts have moved.
    if (sorted.size() != entries_.size()) {
        sorted.resize(entries_.size());
        std::iota(sorted.begin(), sorted.end(), 0);
        std::stable_sort(sorted.begin(), sorted.end(), [this, byClicks](int a, int b) {
            return byClicks ? entries_[a]->clicks < entries_[b]->clicks
                            : entries_[a]->votes < entries_[b]->votes;
        });
    }
    return sorted;
}

// Must add up exactly what appendJson writes: the total becomes the Content-Length before the body
// exists, and take relies on it to know where the array ends.
qsizetype StationIndex::jsonSize(int i, const StationCounts& counts) const {
    return heads_[i].size() + digits(counts.clicks) + votesName.size() + digits(counts.votes) +
           checkedTail.size();
}

void StationIndex::appendJson(QByteArray& out, int i, const StationCounts& counts) const {
    out.append(heads_[i]);
    out.append(QByteArray::number(counts.clicks));
    out.append(votesName);
    out.append(QByteArray::number(counts.votes));
    out.append(checkOk_[i] ? checkedTail : brokenTail);
}

SearchResults StationIndex::search(const StationSearch& search) {
    // An empty vector means the filter was not asked for; otherwise there is one flag for each
    // entry.
    std::vector<bool> byName;
    std::vector<bool> byTag;
    if (!search.name.isEmpty())
        byName = nameMatches(search.name.toLower());
    if (!search.tag.isEmpty())
        byTag = tagMatches(search.tag.toLower(), search.tagExact);
    const std::vector<int>& ordered = order(search.order);
    std::vector<int> found;
    std::vector<StationCounts> counts;
    qsizetype skip = search.offset;
    qsizetype wanted = search.limit;
    const std::size_t n = ordered.size();
    for (std::size_t k = 0; k < n && wanted > 0; ++k) {
        // Reversing walks the same order from its end, so ties come out reversed too.
        const int i = ordered[search.reverse ? n - 1 - k : k];
        if ((search.hideBroken && !checkOk_[i]) || (!byName.empty() && !byName[i]) ||
            (!byTag.empty() && !byTag[i]) || !placeMatches(i, search))
            continue;
        // The offset counts matches, not entries: with offset 2 the first two stations that pass
        // every filter are left out.
        if (skip > 0) {
            --skip;
            continue;
        }
        found.push_back(i);
        // The counts are copied because the size is fixed from them; a click from 9 to 10 while
        // the answer is being sent would otherwise make it a byte longer than announced.
        counts.push_back({entries_[i]->clicks, entries_[i]->votes});
        --wanted;
    }
    // Needs the index to be owned by a shared_ptr already; without one, shared_from_this throws.
    return SearchResults(shared_from_this(), std::move(found), std::move(counts));
}

SearchResults::SearchResults(std::shared_ptr<const StationIndex> index, std::vector<int> found,
                             std::vector<StationCounts> counts)
    : index_(std::move(index)), found_(std::move(found)), counts_(std::move(counts)) {
    // Two brackets and a comma between neighbours: no station gives 2, three give 4 before their
    // objects are added.
    size_ = 2 + qsizetype(found_.empty() ? 0 : found_.size() - 1);
    for (std::size_t k = 0; k < found_.size(); ++k)
        size_ += index_->jsonSize(found_[k], counts_[k]);
}

// Writes whole objects into pending_ until there is enough, hands out the front and keeps the rest
// for the next call. With no stations, take(1) gives "[" and the next call gives "]".
QByteArray SearchResults::take(qsizetype max) {
    max = std::min(max, size_ - taken_);
    while (pending_.size() < max) {
        // Bytes produced so far, taken or waiting; zero only before the opening bracket.
        const qsizetype made = taken_ + pending_.size();
        if (made == 0) {
            pending_.append('[');
        } else if (next_ < found_.size()) {
            if (next_ > 0)
                pending_.append(',');
            index_->appendJson(pending_, found_[next_], counts_[next_]);
            ++next_;
        } else {
            pending_.append(']');
        }
    }
    taken_ += max;
    if (max == pending_.size())
        return std::exchange(pending_, {});
    QByteArray out = pending_.first(max);
    pending_.remove(0, max);
    return out;
}

QByteArray stationsJson(std::span<const DirectoryEntry* const> entries,
                        const StationSearch& search) {
    // The index is held by nothing else here; the SearchResults shares it, which keeps it alive
    // until all() has run.
    return std::make_shared<StationIndex>(entries)->search(search).all();
}

// A null entry stands for an unknown id and gives the refusal without name or address.
QByteArray stationUrlJson(const DirectoryEntry* entry) {
    QByteArray out = "{\"ok\":";
    if (!entry) {
        out.append("false,\"message\":\"station not found\"}");
        return out;
    }
    out.append("true,\"message\":\"retrieved station url\",\"stationuuid\":");
    appendJsonString(out, utf8(entry->id));
    out.append(",\"name\":");
    appendJsonString(out, utf8(entry->station.name));
    out.append(",\"url\":");
    appendJsonString(out, utf8(entry->streamUrl));
    out.append('}');
    return out;
}

// Only words the answer; the vote itself is not counted here.
QByteArray stationVoteJson(const DirectoryEntry* entry) {
    if (!entry)
        return "{\"ok\":false,\"message\":\"station not found\"}";
    return "{\"ok\":true,\"message\":\"voted for station successfully\"}";
}

} // namespace tunemark::server

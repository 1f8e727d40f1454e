#include "query/listformat.h"

#include "model/netutils.h"
#include "model/singlelinetext.h"
#include "model/streamaddress.h"
#include "platform/seams.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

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

// Reads fields the way nextField does, but walks a view instead of cutting the text, so a
// large document is read once rather than copied once per field.
class FieldCursor {
public:
    explicit FieldCursor(QByteArrayView text) : data_(text.data()), size_(text.size()) {}

    bool atEnd() const { return pos_ >= size_; }

    QByteArrayView next() {
        if (const char* bs = find(pos_))
            pos_ = (bs - data_) + 1;
        if (pos_ >= size_)
            return {};
        const qsizetype start = pos_;
        if (const char* bs = find(pos_)) {
            pos_ = bs - data_;
        } else {
            pos_ = size_;
        }
        return QByteArrayView(data_ + start, pos_ - start);
    }

    // As many next() calls, without their results; one pass over the bytes, since a count of
    // fields to skip can be as large as the document.
    void skip(std::int64_t count) {
        if (count <= 0 || atEnd())
            return;
        if (data_[pos_] != '\\') {
            next();
            --count;
        }
        // Each field begins at a backslash; stop on the one that begins the next field kept.
        qsizetype p = pos_;
        for (; p < size_; ++p) {
            if (data_[p] == '\\' && count-- == 0)
                break;
        }
        pos_ = p;
    }

private:
    const char* find(qsizetype from) const {
        if (from >= size_)
            return nullptr;
        return static_cast<const char*>(std::memchr(data_ + from, '\\', size_ - from));
    }

    const char* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
};

QByteArrayView untilControl(QByteArrayView field) {
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (static_cast<unsigned char>(field[i]) < 32)
            return field.first(i);
    }
    return field;
}

// What a lookup found: a field of the station's own record, or one of the list's names.
struct Found {
    QByteArrayView text;
    std::ptrdiff_t nameIndex = -1; // the name it is, or -1 for a value of the record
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

    Found find(const std::vector<QByteArrayView>& names,
               const std::vector<QByteArrayView>& values) const {
        const std::size_t fieldCount = names.size();
        for (std::size_t j = 0; j < firstName_; ++j) {
            // The last value of a record has no backslash after it, so it cannot match.
            if (j + 1 < fieldCount && values[j] == wanted_)
                return {untilControl(names[j + 1]), std::ptrdiff_t(j + 1)};
        }
        return {firstName_ < fieldCount ? untilControl(values[firstName_]) : QByteArrayView()};
    }

private:
    QByteArrayView wanted_;
    std::size_t firstName_;
};

constexpr qsizetype MaxNameLength = 200;
// An address is a host name (at most 253 bytes) or a number, a colon and a port; an "ip" value
// longer than this is no address and is cut, so a station key stays short whatever a list holds.
constexpr qsizetype MaxAddressLength = 270;
constexpr qsizetype FirstKeyKept = 1024;

QByteArrayView cutAddress(QByteArrayView address) {
    return address.first(std::min(MaxAddressLength, address.size()));
}

// The texts a station takes from one of the list's names. Every station can hit the same name,
// so these are made once and shared: a long name then costs its length once, not once per
// station, and a parse holds little more than its document whatever the document holds.
class NameTexts {
public:
    struct Address {
        QByteArray host;
        QByteArray port;
        QByteArray key;
    };

    explicit NameTexts(std::size_t count) : made_(count) {}

    const QByteArray& text(const Found& found) { return entry(found).text; }
    const QByteArray& name(const Found& found) {
        Entry& e = entry(found);
        if (!e.name)
            e.name = found.text.first(std::min(MaxNameLength, found.text.size())).toByteArray();
        return *e.name;
    }
    const Address& address(const Found& found) {
        Entry& e = entry(found);
        if (!e.address) {
            const QByteArrayView address = cutAddress(found.text);
            const QByteArrayView host = hostPartView(address);
            const QByteArrayView port = portPartView(address, DefaultStationPort);
            QByteArray key;
            key.reserve(host.size() + 1 + port.size());
            key.append(host).append(':').append(port);
            e.address = Address{host.toByteArray(), port.toByteArray(), std::move(key)};
        }
        return *e.address;
    }

private:
    struct Entry {
        QByteArray text;
        std::optional<QByteArray> name;
        std::optional<Address> address;
        bool made = false;
    };
    Entry& entry(const Found& found) {
        Entry& e = made_[std::size_t(found.nameIndex)];
        if (!e.made) {
            e.text = found.text.toByteArray();
            e.made = true;
        }
        return e;
    }

    std::vector<Entry> made_;
};

// Characters that would break a grid row or turn it around (U+0085, U+2028, U+2029, the
// bidirectional controls) all begin with one of these two bytes in UTF-8; a name without them
// is used as it came.
QByteArray oneLineName(const QByteArray& name) {
    const bool suspect =
        std::any_of(name.cbegin(), name.cend(), [](char c) { return c == '\xc2' || c == '\xe2'; });
    return suspect ? singleLineText(displayText(name)).toUtf8() : name;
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

ListParseResult parseStationList(QByteArrayView document, StationList& list) {
    ListParseResult result;
    if (document.isEmpty())
        document = QByteArrayView("");
    if (const void* nul = std::memchr(document.data(), '\0', std::size_t(document.size())))
        document = document.first(static_cast<const char*>(nul) - document.data());

    FieldCursor cursor(document);
    const QByteArrayView key = cursor.next();
    const QByteArrayView countText = cursor.next();
    if (key != "fieldcount") {
        result.status = ListParseStatus::NoFieldCount;
        result.firstKey = key.first(std::min(key.size(), FirstKeyKept)).toByteArray();
        return result;
    }
    const std::int32_t fieldCount = intOr(trimmedBlanks(countText), 0);
    if (fieldCount == 0) {
        result.status = ListParseStatus::ZeroFieldCount;
        return result;
    }

    // Names past the end of the document are all empty and no station can follow them, so a
    // huge count stops at the end instead of reading billions of empty names.
    const std::int32_t keptFields = std::min(fieldCount, MaxListFields);
    const std::int64_t skippedFields = std::int64_t(fieldCount) - std::max(keptFields, 0);
    result.fieldsCut = skippedFields > 0;
    std::vector<QByteArrayView> names;
    for (std::int32_t i = 0; i < keptFields && !cursor.atEnd(); ++i)
        names.push_back(cursor.next());
    cursor.skip(skippedFields);

    const RecordLookup ip(names, "ip"), hostname(names, "hostname"), listeners(names, "numplayers"),
        maxListeners(names, "maxplayers"), bitrate(names, "bitrate"), avgTime(names, "avgtime"),
        uptime(names, "uptime"), url(names, "url"), listenUrl(names, "listenurl"),
        genre(names, "genre"), song(names, "song");
    std::int64_t listenerTotal = 0;
    std::int32_t stationCount = 0;
    std::vector<QByteArrayView> values(names.size());
    NameTexts shared(names.size());
    QByteArray keyText;
    // A negative count reads no names, and no station follows them.
    while (fieldCount > 0 && !cursor.atEnd()) {
        if (stationCount == MaxListStations) {
            result.stationsCut = true;
            break;
        }
        for (QByteArrayView& value : values)
            value = cursor.next();
        cursor.skip(skippedFields);
        const Found address = ip.find(names, values);
        const QByteArrayView ownAddress = address.nameIndex < 0 ? cutAddress(address.text) : "";
        const QByteArrayView host = hostPartView(ownAddress);
        const QByteArrayView port = portPartView(ownAddress, DefaultStationPort);
        const Found name = hostname.find(names, values);
        const QByteArrayView ownName =
            name.nameIndex < 0 ? name.text.first(std::min(MaxNameLength, name.text.size())) : "";
        const Found avg = avgTime.find(names, values);
        const Found up = uptime.find(names, values);
        const Found link = url.find(names, values);
        // Only the station's own values are copied; what it takes from the names is shared.
        auto own = [](const Found& f) { return f.nameIndex < 0 ? f.text.size() : 0; };

        Station& station = list.appendNew();
        // One block for all texts of the station: one allocation instead of seven.
        SharedTextBlock texts(2 * (host.size() + port.size()) + ownName.size() + own(avg) +
                              own(up) + own(link) + 8);
        auto text = [&](const Found& f) {
            return f.nameIndex < 0 ? texts.add(f.text) : shared.text(f);
        };
        QByteArray key;
        if (address.nameIndex < 0) {
            station.address = texts.add(host);
            station.port = texts.add(port);
            keyText.clear();
            keyText.append(host).append(':').append(port);
            key = texts.add(keyText);
        } else {
            const NameTexts::Address& a = shared.address(address);
            station.address = a.host;
            station.port = a.port;
            key = a.key;
        }
        station.name = oneLineName(name.nameIndex < 0 ? texts.add(ownName) : shared.name(name));
        station.listeners = intOr(listeners.find(names, values).text, 0);
        station.maxListeners = intOr(maxListeners.find(names, values).text, 0);
        station.bitrate = intOr(bitrate.find(names, values).text, 0);
        station.avgTime = text(avg);
        station.uptime = text(up);
        station.url = text(link);
        // Lists that know the full stream address give it too; older copies of the program
        // ignore the field and play address and port.
        if (const QByteArrayView listen = listenUrl.find(names, values).text; !listen.isEmpty()) {
            if (const auto stream = parseStreamAddress(listen)) {
                station.address = stream->host;
                station.port = stream->port;
                station.path = stream->path;
                station.stream = stream->url();
                key = stream->key();
            }
        }
        const auto cut = [](QByteArrayView v) {
            return v.first(std::min(MaxNameLength, v.size()));
        };
        station.genre = cut(genre.find(names, values).text).toByteArray();
        station.song = cut(song.find(names, values).text).toByteArray();
        listenerTotal += station.listeners;
        ++stationCount;
        list.commitNew(std::move(key));
    }
    result.listenerTotal = listenerTotal;
    result.stationCount = stationCount;
    return result;
}

ListParseResult parseList(QByteArrayView document, StationList& list) {
    ListParseResult result = parseStationList(document, list);
    switch (result.status) {
    case ListParseStatus::NoFieldCount:
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    QStringLiteral("Expected: fieldcount, Got: ") +
                                        shortDisplayText(result.firstKey));
        break;
    case ListParseStatus::ZeroFieldCount:
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    QStringLiteral("Assertion failure (mp3query, line 139)"));
        break;
    case ListParseStatus::Parsed:
        break;
    }
    return result;
}

} // namespace tunemark

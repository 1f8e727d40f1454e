#include "query/listformat.h"

#include "model/netutils.h"
#include "platform/seams.h"

#include <algorithm>
#include <cstring>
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

    QByteArrayView find(const std::vector<QByteArrayView>& names,
                        const std::vector<QByteArrayView>& values) const {
        const std::size_t fieldCount = names.size();
        for (std::size_t j = 0; j < firstName_; ++j) {
            // The last value of a record has no backslash after it, so it cannot match.
            if (j + 1 < fieldCount && values[j] == wanted_)
                return untilControl(names[j + 1]);
        }
        return firstName_ < fieldCount ? untilControl(values[firstName_]) : QByteArrayView();
    }

private:
    static QByteArrayView untilControl(QByteArrayView field) {
        for (qsizetype i = 0; i < field.size(); ++i) {
            if (static_cast<unsigned char>(field[i]) < 32)
                return field.first(i);
        }
        return field;
    }

    QByteArrayView wanted_;
    std::size_t firstName_;
};

QByteArrayView trimmedBlanks(QByteArrayView v) {
    while (!v.isEmpty() && static_cast<unsigned char>(v.front()) <= ' ')
        v = v.sliced(1);
    while (!v.isEmpty() && static_cast<unsigned char>(v.back()) <= ' ')
        v.chop(1);
    return v;
}

constexpr qsizetype MaxNameLength = 200;
constexpr qsizetype FirstKeyKept = 1024;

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
        uptime(names, "uptime"), url(names, "url");
    std::int64_t listenerTotal = 0;
    std::int32_t stationCount = 0;
    std::vector<QByteArrayView> values(names.size());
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
        const QByteArrayView address = ip.find(names, values);
        const QByteArrayView host = hostPartView(address);
        const QByteArrayView port = portPartView(address, DefaultStationPort);
        QByteArrayView name = hostname.find(names, values);
        name = name.first(std::min(MaxNameLength, name.size()));
        const QByteArrayView avg = avgTime.find(names, values);
        const QByteArrayView up = uptime.find(names, values);
        const QByteArrayView link = url.find(names, values);

        Station& station = list.appendNew();
        // One block for all texts of the station: one allocation instead of seven.
        SharedTextBlock texts(2 * (host.size() + port.size()) + name.size() + avg.size() +
                              up.size() + link.size() + 8);
        station.address = texts.add(host);
        station.port = texts.add(port);
        station.name = texts.add(name);
        station.listeners = intOr(listeners.find(names, values), 0);
        station.maxListeners = intOr(maxListeners.find(names, values), 0);
        station.bitrate = intOr(bitrate.find(names, values), 0);
        station.avgTime = texts.add(avg);
        station.uptime = texts.add(up);
        station.url = texts.add(link);
        listenerTotal += station.listeners;
        ++stationCount;
        keyText.clear();
        keyText.append(host).append(':').append(port);
        list.commitNew(texts.add(keyText));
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

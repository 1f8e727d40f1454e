#include "query/listformat.h"

#include "model/netutils.h"
#include "platform/seams.h"

#include <cstring>
#include <string>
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

// Reads fields the way NextField does, but walks a view instead of cutting the text, so a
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

// The value lookup over a record held in a reused buffer.
QByteArrayView valueIn(std::string_view record, std::string_view pattern) {
    const std::size_t at = record.find(pattern);
    if (at == std::string_view::npos)
        return {};
    const std::size_t start = at + pattern.size();
    std::size_t end = start;
    while (end < record.size()) {
        const auto c = static_cast<unsigned char>(record[end]);
        if (c == '\\' || c < 32)
            break;
        ++end;
    }
    return QByteArrayView(record.data() + start, static_cast<qsizetype>(end - start));
}

QByteArrayView trimmedBlanks(QByteArrayView v) {
    while (!v.isEmpty() && static_cast<unsigned char>(v.front()) <= ' ')
        v = v.sliced(1);
    while (!v.isEmpty() && static_cast<unsigned char>(v.back()) <= ' ')
        v.chop(1);
    return v;
}

constexpr qsizetype MaxNameLength = 200;

} // namespace

const std::array<GenreInfo, 14>& Genres() { return genreTable; }

QByteArray GenreWord(int tag) {
    for (const GenreInfo& g : genreTable) {
        if (g.tag == tag)
            return g.word;
    }
    return {};
}

QString GenreListAddress(QByteArrayView host, int tag) {
    return QStringLiteral("http://%1:%2/info-%3")
        .arg(QString::fromLatin1(host))
        .arg(ListServerPort)
        .arg(QString::fromLatin1(GenreWord(tag)));
}

QString TotalsSummary(std::int32_t listeners, std::int32_t stations) {
    return QStringLiteral("%1 listeners on %2 servers").arg(listeners).arg(stations);
}

ListParseResult ParseStationList(QByteArrayView document, StationList& list) {
    ListParseResult result;
    if (const void* nul = std::memchr(document.data(), '\0', document.size()))
        document = document.first(static_cast<const char*>(nul) - document.data());

    FieldCursor cursor(document);
    const QByteArrayView key = cursor.next();
    const QByteArrayView countText = cursor.next();
    if (key != "fieldcount") {
        result.status = ListParseStatus::NoFieldCount;
        result.firstKey = key.toByteArray();
        return result;
    }
    const std::int32_t fieldCount = IntOr(trimmedBlanks(countText), 0);
    if (fieldCount == 0) {
        result.status = ListParseStatus::ZeroFieldCount;
        return result;
    }

    // Names past the end of the document are all empty and no station can follow them, so a
    // huge count stops at the end instead of reading billions of empty names.
    std::vector<QByteArrayView> names;
    for (std::int32_t i = 0; i < fieldCount && !cursor.atEnd(); ++i)
        names.push_back(cursor.next());

    static constexpr std::string_view ipKey = "\\ip\\", hostnameKey = "\\hostname\\",
                                      listenersKey = "\\numplayers\\", maxKey = "\\maxplayers\\",
                                      bitrateKey = "\\bitrate\\", avgKey = "\\avgtime\\",
                                      uptimeKey = "\\uptime\\", urlKey = "\\url\\";
    std::uint32_t listenerTotal = 0;
    std::int32_t stationCount = 0;
    std::string record;
    // A negative count reads no names, and no station follows them.
    while (fieldCount > 0 && !cursor.atEnd()) {
        record.clear();
        for (const QByteArrayView& name : names) {
            const QByteArrayView value = cursor.next();
            record.push_back('\\');
            record.append(name.data(), name.size());
            record.push_back('\\');
            record.append(value.data(), value.size());
        }
        auto station = std::make_unique<TMp3Server>();
        const QByteArrayView ip = valueIn(record, ipKey);
        station->Address = HostPart(ip);
        station->Port = PortPart(ip, DefaultStationPort);
        const QByteArrayView name = valueIn(record, hostnameKey);
        station->Name = name.first(std::min(MaxNameLength, name.size())).toByteArray();
        station->Listeners = IntOr(valueIn(record, listenersKey), 0);
        station->MaxListeners = IntOr(valueIn(record, maxKey), 0);
        station->Bitrate = IntOr(valueIn(record, bitrateKey), 0);
        station->AvgTime = valueIn(record, avgKey).toByteArray();
        station->Uptime = valueIn(record, uptimeKey).toByteArray();
        station->Url = valueIn(record, urlKey).toByteArray();
        listenerTotal += static_cast<std::uint32_t>(station->Listeners);
        ++stationCount;
        QByteArray stationKey = station->key();
        list.append(std::move(stationKey), std::move(station));
    }
    result.listenerTotal = static_cast<std::int32_t>(listenerTotal);
    result.stationCount = stationCount;
    return result;
}

ListParseResult ParseList(QByteArrayView document, StationList& list, StatusPanelSink* panels) {
    ListParseResult result = ParseStationList(document, list);
    switch (result.status) {
    case ListParseStatus::NoFieldCount:
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    QStringLiteral("Expected: fieldcount, Got: ") +
                                        DisplayText(result.firstKey));
        break;
    case ListParseStatus::ZeroFieldCount:
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    QStringLiteral("Assertion failure (mp3query, line 139)"));
        break;
    case ListParseStatus::Parsed:
        if (panels)
            panels->setPanelText(TotalsPanel,
                                 TotalsSummary(result.listenerTotal, result.stationCount));
        break;
    }
    return result;
}

} // namespace tunemark

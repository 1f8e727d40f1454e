#include "query/listwriter.h"

namespace tunemark {
namespace {

constexpr std::array<const char*, 8> fieldNames{
    "ip", "hostname", "numplayers", "maxplayers", "bitrate", "avgtime", "uptime", "url",
};

void appendValue(QByteArray& document, QByteArrayView value) {
    document.append('\\');
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\')
            document.append('/');
        else if (u < 32)
            document.append(' ');
        else
            document.append(c);
    }
}

} // namespace

const std::array<const char*, 8>& ListFieldNames() {
    return fieldNames;
}

QByteArray ListSafeValue(QByteArrayView value) {
    QByteArray out;
    appendValue(out, value);
    return out.sliced(1);
}

void AppendListHeader(QByteArray& document) {
    document.append("\\fieldcount\\").append(QByteArray::number(qsizetype(fieldNames.size())));
    for (const char* name : fieldNames)
        document.append('\\').append(name);
}

void AppendListStation(QByteArray& document, const TMp3Server& station) {
    appendValue(document, station.key());
    appendValue(document, station.Name);
    appendValue(document, QByteArray::number(station.Listeners));
    appendValue(document, QByteArray::number(station.MaxListeners));
    appendValue(document, QByteArray::number(station.Bitrate));
    appendValue(document, station.AvgTime);
    appendValue(document, station.Uptime);
    appendValue(document, station.Url);
}

QByteArray WriteStationList(std::span<const TMp3Server> stations) {
    QByteArray document;
    document.reserve(128 + qsizetype(stations.size()) * 160);
    AppendListHeader(document);
    for (const TMp3Server& station : stations)
        AppendListStation(document, station);
    return document;
}

QByteArray WriteStationList(const StationList& list) {
    QByteArray document;
    document.reserve(128 + qsizetype(list.size()) * 160);
    AppendListHeader(document);
    for (std::size_t i = 0; i < list.size(); ++i)
        AppendListStation(document, *list[i].station);
    return document;
}

} // namespace tunemark

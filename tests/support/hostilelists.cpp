#include "support/hostilelists.h"

#include "model/station.h"
#include "query/listformat.h"

#include <algorithm>

namespace tunemark::test {
namespace {

// The field names the parse looks a station's fields up by.
constexpr std::array<const char*, 11> LookedUp{"ip",        "hostname", "numplayers", "maxplayers",
                                               "bitrate",   "avgtime",  "uptime",     "url",
                                               "listenurl", "genre",    "song"};
constexpr int NumplayersIndex = 2;

// The looked-up names, each after a backslash, as one record's values.
QByteArray lookedUpValues() {
    QByteArray values;
    for (const char* name : LookedUp)
        values += '\\' + QByteArray(name);
    return values;
}

// A name longer than any text a station keeps, reading as the number 7.
QByteArray longName(qsizetype size) {
    size = std::max<qsizetype>(size, 2 * MaxStationText);
    QByteArray name(size, '0');
    name[size - 1] = '7';
    return name;
}

// How many records of `recordSize` bytes fit in half of `bytes`, the other half being long
// names; at most as many as a list keeps.
std::int32_t recordsInHalf(qsizetype bytes, qsizetype recordSize) {
    return std::int32_t(std::clamp<qsizetype>(bytes / 2 / recordSize, 1, MaxListStations));
}

HostileList longValue(qsizetype bytes) {
    HostileList out;
    out.records = MaxListStations;
    QByteArray records;
    for (std::int32_t i = 0; i < out.records; ++i) {
        const int asked = i % int(LookedUp.size());
        // The value names a field, and the two empty values after it close the record.
        records += '\\' + QByteArray(LookedUp[std::size_t(asked)]) + "\\\\";
        if (asked == NumplayersIndex)
            out.listenerTotal += 7;
        // Only the address comes from the name; any other station has none.
        out.lastKey = asked == 0 ? QByteArray() : QByteArray(":8000");
    }
    const QByteArray head = "\\fieldcount\\3\\k\\";
    const QByteArray tail = "\\k2";
    out.document =
        head + longName(bytes - head.size() - tail.size() - records.size()) + tail + records;
    return out;
}

HostileList namesAsValues(qsizetype bytes) {
    HostileList out;
    // The eleven names and an empty value last, which no lookup takes.
    const QByteArray record = lookedUpValues() + '\\';
    out.records = recordsInHalf(bytes, record.size());
    out.listenerTotal = 7 * std::int64_t(out.records);
    out.document = "\\fieldcount\\" + QByteArray::number(LookedUp.size() + 1) + "\\k";
    const qsizetype nameSize =
        (bytes - qsizetype(out.records) * record.size()) / qsizetype(LookedUp.size());
    for (std::size_t i = 0; i < LookedUp.size(); ++i)
        out.document += '\\' + longName(nameSize);
    out.document.reserve(out.document.size() + qsizetype(out.records) * record.size());
    for (std::int32_t i = 0; i < out.records; ++i)
        out.document += record;
    return out;
}

HostileList manyFields(qsizetype bytes) {
    HostileList out;
    const qsizetype looked = qsizetype(LookedUp.size());
    const qsizetype leading = MaxListFields - looked - 1;
    // Empty values first, so each lookup compares every one of them before it finds its name.
    const QByteArray record = QByteArray(leading, '\\') + lookedUpValues() + '\\';
    out.records = recordsInHalf(bytes, record.size());
    out.listenerTotal = 7 * std::int64_t(out.records);
    out.document = "\\fieldcount\\" + QByteArray::number(MaxListFields);
    for (qsizetype i = 0; i < leading + 1; ++i)
        out.document += "\\f" + QByteArray::number(i);
    const qsizetype nameSize = (bytes - qsizetype(out.records) * record.size()) / looked;
    for (qsizetype i = 0; i < looked; ++i)
        out.document += '\\' + longName(nameSize);
    out.document.reserve(out.document.size() + qsizetype(out.records) * record.size());
    for (std::int32_t i = 0; i < out.records; ++i)
        out.document += record;
    return out;
}

HostileList escapedAddresses(qsizetype bytes) {
    HostileList out;
    // Bytes a stream path escapes, each as three; 300 of them keep the address within what a
    // stream address may be once escaped.
    const QByteArray raw = "\x84\"\xe2|<^";
    const QByteArray escaped = "%84%22%E2%7C%3C%5E";
    QByteArray path, escapedPath;
    for (int i = 0; i < 50; ++i) {
        path += raw;
        escapedPath += escaped;
    }
    out.document = "\\fieldcount\\1\\listenurl";
    out.document.reserve(bytes + 512);
    for (std::int32_t i = 0; out.document.size() < bytes; ++i) {
        const QByteArray host = "10." + QByteArray::number(i >> 16 & 255) + '.' +
                                QByteArray::number(i >> 8 & 255) + '.' +
                                QByteArray::number(i & 255);
        out.document += "\\http://" + host + ":8000/" + path;
        if (i < MaxListStations)
            out.lastKey = host + ":8000/" + escapedPath;
        ++out.records;
    }
    return out;
}

HostileList mostStations(qsizetype bytes) {
    HostileList out;
    out.document = "\\fieldcount\\" + QByteArray::number(LookedUp.size());
    out.document += lookedUpValues();
    out.document.reserve(bytes + 64);
    // One byte a value, and the address as short as one can be.
    const QByteArray record = "\\h:1\\n\\3\\9\\8\\a\\u\\w\\\\g\\s";
    while (out.document.size() < bytes || out.records <= MaxListStations) {
        out.document += record;
        ++out.records;
    }
    out.listenerTotal = 3 * std::int64_t(MaxListStations);
    out.lastKey = "h:1";
    return out;
}

} // namespace

const char* hostileShapeName(HostileShape shape) {
    switch (shape) {
    case HostileShape::LongValue:
        return "long value";
    case HostileShape::NamesAsValues:
        return "names as values";
    case HostileShape::ManyFields:
        return "many fields";
    case HostileShape::EscapedAddresses:
        return "escaped addresses";
    case HostileShape::MostStations:
        return "most stations";
    }
    return "";
}

HostileList hostileList(HostileShape shape, qsizetype bytes) {
    switch (shape) {
    case HostileShape::LongValue:
        return longValue(bytes);
    case HostileShape::NamesAsValues:
        return namesAsValues(bytes);
    case HostileShape::ManyFields:
        return manyFields(bytes);
    case HostileShape::EscapedAddresses:
        return escapedAddresses(bytes);
    case HostileShape::MostStations:
        return mostStations(bytes);
    }
    return {};
}

} // namespace tunemark::test

#include "directorydocuments.h"

#include "yprequest.h"

#include <QXmlStreamWriter>

#include <algorithm>
#include <vector>

namespace tunemark::server {
namespace {

constexpr qsizetype MaxQueryValueBytes = 200;

bool truth(const QByteArray& value) {
    return value == "true" || value == "1" || value == "TRUE" || value == "True";
}

void appendJsonString(QByteArray& out, QByteArrayView text) {
    out.append('"');
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\').append(c);
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out.append("\\u00").append(hex[u >> 4]).append(hex[u & 15]);
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

// Text for JSON and XML: the stored bytes as UTF-8, anything else as replacement characters.
QByteArray utf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8();
}

bool tagMatches(const DirectoryEntry& e, const QByteArray& tag, bool exact) {
    if (tag.isEmpty())
        return true;
    for (const QByteArray& t : e.tags.split(',')) {
        if (exact ? t.compare(tag, Qt::CaseInsensitive) == 0 : t.toLower().contains(tag.toLower()))
            return true;
    }
    return false;
}

void appendStation(QByteArray& out, const DirectoryEntry& e) {
    const Station& s = e.station;
    // Every text as UTF-8, whatever the catalogue or a stream server stored.
    auto field = [&out](const char* name, const QByteArray& value) {
        out.append('"').append(name).append("\":");
        appendJsonString(out, utf8(value));
        out.append(',');
    };
    auto number = [&out](const char* name, qint64 value) {
        out.append('"').append(name).append("\":").append(QByteArray::number(value)).append(',');
    };
    out.append('{');
    field("stationuuid", e.id);
    field("name", s.name);
    field("url", e.streamUrl);
    field("url_resolved", e.streamUrl);
    field("homepage", s.url);
    field("favicon", "");
    field("tags", e.tags);
    field("country", "");
    field("countrycode", "");
    field("codec", e.codec);
    number("bitrate", s.bitrate);
    number("votes", 0);
    number("clickcount", e.clicks);
    number("lastcheckok", e.checkOk ? 1 : 0);
    out.append("\"hls\":0}");
}

} // namespace

// Text as XML 1.0 can carry it: characters it has no place for (control characters, U+FFFE,
// U+FFFF) become blanks, bytes that are not UTF-8 replacement characters.
static QString xmlText(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    for (QChar& c : text) {
        const char16_t u = c.unicode();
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
        if (++pairs > 32)
            break;
        const qsizetype eq = pair.indexOf('=');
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
        else if (name == "hidebroken")
            s.hideBroken = truth(value);
        else if (name == "reverse")
            s.reverse = truth(value);
        else if (name == "order") {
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

QByteArray stationsJson(std::span<const DirectoryEntry* const> entries,
                        const StationSearch& search) {
    std::vector<const DirectoryEntry*> found;
    for (const DirectoryEntry* entry : entries) {
        const DirectoryEntry& e = *entry;
        if ((search.hideBroken && !e.checkOk) || !tagMatches(e, search.tag, search.tagExact))
            continue;
        if (!search.name.isEmpty() && !e.station.name.toLower().contains(search.name.toLower()))
            continue;
        found.push_back(&e);
    }
    auto byName = [](const DirectoryEntry* a, const DirectoryEntry* b) {
        return a->station.name.compare(b->station.name, Qt::CaseInsensitive) < 0;
    };
    switch (search.order) {
    case StationSearch::Order::Name:
    case StationSearch::Order::Votes: // every station has no votes
        std::stable_sort(found.begin(), found.end(), byName);
        break;
    case StationSearch::Order::ClickCount:
        std::stable_sort(found.begin(), found.end(),
                         [](auto* a, auto* b) { return a->clicks < b->clicks; });
        break;
    case StationSearch::Order::Bitrate:
        std::stable_sort(found.begin(), found.end(),
                         [](auto* a, auto* b) { return a->station.bitrate < b->station.bitrate; });
        break;
    }
    if (search.reverse)
        std::reverse(found.begin(), found.end());
    QByteArray out = "[";
    const std::size_t first = std::min(found.size(), std::size_t(search.offset));
    const std::size_t last = std::min(found.size(), first + std::size_t(search.limit));
    for (std::size_t i = first; i < last; ++i) {
        if (i > first)
            out.append(',');
        appendStation(out, *found[i]);
    }
    out.append(']');
    return out;
}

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

} // namespace tunemark::server

#include "query/directoryparse.h"

#include "model/singlelinetext.h"
#include "model/streamaddress.h"
#include "platform/numbertext.h"
#include "query/listformat.h"

#include <QList>
#include <QSet>
#include <QStringDecoder>

#include <pugixml.hpp>
#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tunemark {
namespace {

// A text cut to at most `limit` bytes without splitting a UTF-8 sequence.
QByteArrayView cutUtf8View(QByteArrayView text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    // text[end] is readable here because the text is longer than limit. Stepping back over
    // continuation bytes (10xxxxxx) puts the cut in front of the character that would be split:
    // "Café" is 5 bytes, and with a limit of 4 the byte at index 4 is the second half of the é, so
    // end drops to 3 and "Caf" is left.
    qsizetype end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.first(end);
}

// A decoded text without the characters that would break or reorder its line, as the program's
// own list shows its names (singleLineText); made anew into `made` when there are any. Escapes
// and references decode to any character, NUL and the other controls among them.
QByteArrayView oneLineText(QByteArrayView text, QByteArray& made) {
    if (!mayHoldLineBreakers(text))
        return text;
    made = singleLineText(QString::fromUtf8(text)).toUtf8();
    return made;
}

// Converting a double outside the target's range to an integer is undefined behaviour in C++, so
// NaN and both ends are dealt with before the cast. 1e12 gives 2147483647, and 127.9 loses its
// fraction and gives 127.
std::int32_t clampedInt(double value) {
    if (!(value == value)) // NaN
        return 0;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

enum class RadioBrowserField {
    Other,
    Name,
    Url,
    UrlResolved,
    Homepage,
    Favicon,
    Bitrate,
    Codec,
    Country,
    Tags,
    Votes,
    LastCheckOk,
    Hls,
    Uuid
};

RadioBrowserField fieldNamed(QByteArrayView key) {
    // Views with their lengths made at compile time: a name compared as a bare string would
    // cost a strlen per name and key.
    struct Name {
        QByteArrayView text;
        RadioBrowserField field;
    };
    static constexpr Name names[] = {
        {"name", RadioBrowserField::Name},
        {"url", RadioBrowserField::Url},
        {"url_resolved", RadioBrowserField::UrlResolved},
        {"homepage", RadioBrowserField::Homepage},
        {"favicon", RadioBrowserField::Favicon},
        {"bitrate", RadioBrowserField::Bitrate},
        {"codec", RadioBrowserField::Codec},
        {"country", RadioBrowserField::Country},
        {"tags", RadioBrowserField::Tags},
        {"votes", RadioBrowserField::Votes},
        {"lastcheckok", RadioBrowserField::LastCheckOk},
        {"hls", RadioBrowserField::Hls},
        {"stationuuid", RadioBrowserField::Uuid},
    };
    for (const Name& n : names) {
        if (key == n.text)
            return n.field;
    }
    return RadioBrowserField::Other;
}

// Where a directory's station plays: its address, key and stream address, made once per
// station and shown into by the station's fields until the next one.
class StationStream {
public:
    // False when the address cannot be played.
    bool take(QByteArrayView address) {
        // The buffer is kept for the next station.
        if (!parseStreamAddress(address, stream_))
            return false;
        key_ = stream_.key().toByteArray(); // the duplicate set keeps its own
        return true;
    }
    const QByteArray& key() const { return key_; }
    void fill(StationList::Fields& station) const {
        station.key = key_;
        station.address = stream_.host();
        station.port = stream_.port();
        station.path = stream_.path();
        station.stream = stream_.url();
    }

private:
    StreamUrl stream_;
    QByteArray key_;
};

namespace json = simdjson::ondemand;

// An answer is read a slice of whole stations at a time, so the parser's working memory (several
// bytes for each byte it reads) stays small whatever the answer's size. A slice ends after a
// station's closing brace that a comma follows; a slice that ends inside a station or a string
// (the brace belonged to something within it) fails to parse and is read again, longer.
constexpr qsizetype SliceBytes = 256 * 1024;
// No station of a directory comes near this; a longer one ends the parse. It bounds what a slice
// costs: pugixml's tree takes up to about twenty bytes for a byte of XML, simdjson six.
constexpr qsizetype MaxSliceBytes = 1024 * 1024;

// How long a slice that did not end between two stations is read again: up to the next place a
// station may end, a few times (the end fell inside a station, a string or a comment), then twice
// as far each time, so a document full of such places costs a few readings, not one for each.
qsizetype longerSlice(qsizetype length, int tries) {
    return tries <= 8 ? length + 1 : 2 * length;
}

// A number or a flag written as a string ("128", " 96.0 ", "1e3", "true", "False"), as its
// value; nothing for any other text.
std::optional<double> numberInText(QByteArrayView text) {
    text = text.trimmed();
    if (text.compare("true", Qt::CaseInsensitive) == 0)
        return 1;
    if (text.compare("false", Qt::CaseInsensitive) == 0)
        return 0;
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text = text.sliced(1); // from_chars takes no plus sign
    double number = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), number);
    if (error != std::errc() || end != text.end() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// A number, a string holding one or a flag, or true/false, as a number; 0 for anything else.
double numberOf(json::value value) {
    json::json_type type;
    if (value.type().get(type))
        return 0;
    switch (type) {
    case json::json_type::number: {
        double number = 0;
        return value.get_double().get(number) ? 0 : number;
    }
    case json::json_type::string: {
        std::string_view text;
        if (value.get_string().get(text))
            return 0;
        return numberInText(QByteArrayView(text.data(), qsizetype(text.size()))).value_or(0);
    }
    case json::json_type::boolean: {
        bool flag = false;
        return value.get_bool().get(flag) ? 0 : flag;
    }
    default:
        return 0;
    }
}

// A string's decoded text; empty for null and anything else that is not a string.
QByteArrayView textOf(json::value value) {
    std::string_view text;
    if (value.get_string().get(text))
        return {};
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// JSON allows neither raw control characters nor bytes that are not UTF-8, and simdjson refuses
// a whole slice for one of them. A directory that sends such a byte in one station's name should
// not cost the stations around it, so the slice's copy is made readable first, byte for byte (the
// places of the stations in it stay where they are): a control character becomes a blank (JSON's
// own blanks among them, which changes nothing outside a text), and each byte that does not
// belong to a UTF-8 character a '?'.
void makeReadableJson(char* text, std::size_t size) {
    // Written whatever the byte, so the loop has no branch and the compiler makes it vector code.
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        text[i] = c < 0x20 ? ' ' : char(c);
    }
    if (simdjson::validate_utf8(text, size))
        return;
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continues = [&](std::size_t i) { return i < size && (byte(i) & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = continues(i + 1) ? 2 : 0;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // Neither overlong (E0 then below A0) nor a surrogate (ED then A0 or above).
            const bool second = continues(i + 1) && !(lead == 0xE0 && byte(i + 1) < 0xA0) &&
                                !(lead == 0xED && byte(i + 1) >= 0xA0);
            length = second && continues(i + 2) ? 3 : 0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // Neither overlong (F0 then below 90) nor past U+10FFFF (F4 then 90 or above).
            const bool second = continues(i + 1) && !(lead == 0xF0 && byte(i + 1) < 0x90) &&
                                !(lead == 0xF4 && byte(i + 1) >= 0x90);
            length = second && continues(i + 2) && continues(i + 3) ? 4 : 0;
        }
        if (length == 0) {
            text[i] = '?';
            length = 1;
        }
        i += length;
    }
}

// An address that may be one of a stream, kept as it stands: http:// or https://, then
// printable ASCII only (nothing that would break or turn a line), within the bound of a stream
// address.
bool isPlainWebAddress(QByteArrayView text) {
    const auto startsWith = [text](QByteArrayView scheme) {
        return text.size() >= scheme.size() &&
               text.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0;
    };
    if (text.size() > MaxStreamAddressLength || !(startsWith("http://") || startsWith("https://")))
        return false;
    bool plain = true;
    for (const char c : text)
        plain &= c > ' ' && c < 0x7f;
    return plain;
}

class RadioBrowserReader {
public:
    RadioBrowserReader(StationList& list, DirectoryParseResult& result)
        : list_(list), result_(result) {}

    enum class Outcome {
        Read,   // every station of the slice
        Full,   // the list holds as many stations as it may
        Again,  // the slice may have ended inside a station; read again from `failedAt`
        Broken, // the text is broken, however long the slice
    };
    struct SliceResult {
        Outcome outcome = Outcome::Read;
        qsizetype failedAt = 0; // in the slice: the start of the station that was not read
        bool notJson = false;   // the slice as a whole is not JSON text (nothing was read)
    };

    // Reads the stations of `slice` (array elements and the commas between them); `closeString`
    // ends a string the slice breaks off in, for a document that was cut short.
    SliceResult read(QByteArrayView slice, bool closeString) {
        static constexpr char StringEnd[] = " \"";
        buffer_.clear();
        buffer_.reserve(std::size_t(slice.size()) + sizeof StringEnd + 2 +
                        simdjson::SIMDJSON_PADDING);
        buffer_.push_back('[');
        buffer_.append(slice.data(), std::size_t(slice.size()));
        makeReadableJson(buffer_.data() + 1, std::size_t(slice.size()));
        if (closeString)
            buffer_.append(StringEnd);
        buffer_.push_back(']');
        json::document document;
        json::array stations;
        if (parser_
                .iterate(simdjson::padded_string_view(buffer_.data(), buffer_.size(),
                                                      buffer_.capacity()))
                .get(document) ||
            document.get_array().get(stations))
            return {Outcome::Again, 0, true};
        qsizetype start = 0;
        bool afterObject = false;
        for (auto element : stations) {
            json::value value;
            if (std::move(element).get(value)) {
                // Right after a whole station the slice cannot have cut anything short.
                return {afterObject ? Outcome::Broken : Outcome::Again, start, false};
            }
            start = qsizetype(value.raw_json_token().data() - buffer_.data()) - 1;
            json::json_type type;
            if (value.type().get(type))
                return {Outcome::Again, start, false};
            afterObject = type == json::json_type::object;
            if (!afterObject)
                continue; // the iteration steps over it
            if (result_.stationCount == MaxListStations) {
                result_.stationsCut = true;
                return {Outcome::Full, start, false};
            }
            if (!readStation(value))
                return {Outcome::Again, start, false};
        }
        // Text after the array's end: what follows is not one of its stations.
        if (const char* rest = nullptr; !document.current_location().get(rest))
            return {Outcome::Broken, slice.size(), false};
        return {};
    }

private:
    bool readStation(json::value value) {
        json::object object;
        if (value.get_object().get(object))
            return false;
        QByteArrayView name, url, resolved, homepage, favicon, codec, country, tags, uuid;
        double bitrate = 0, votes = -1, checkOk = 1, hls = 0;
        for (auto member : object) {
            json::field field;
            std::string_view key;
            if (std::move(member).get(field) || field.unescaped_key().get(key))
                return false;
            switch (fieldNamed(QByteArrayView(key.data(), qsizetype(key.size())))) {
            case RadioBrowserField::Name:
                name = textOf(field.value());
                break;
            case RadioBrowserField::Url:
                url = textOf(field.value());
                break;
            case RadioBrowserField::UrlResolved:
                resolved = textOf(field.value());
                break;
            case RadioBrowserField::Homepage:
                homepage = textOf(field.value());
                break;
            case RadioBrowserField::Favicon:
                favicon = textOf(field.value());
                break;
            case RadioBrowserField::Codec:
                codec = textOf(field.value());
                break;
            case RadioBrowserField::Country:
                country = textOf(field.value());
                break;
            case RadioBrowserField::Tags:
                tags = textOf(field.value());
                break;
            case RadioBrowserField::Uuid:
                uuid = textOf(field.value());
                break;
            case RadioBrowserField::Bitrate:
                bitrate = numberOf(field.value());
                break;
            case RadioBrowserField::Votes:
                votes = numberOf(field.value());
                break;
            case RadioBrowserField::LastCheckOk:
                checkOk = numberOf(field.value());
                break;
            case RadioBrowserField::Hls:
                hls = numberOf(field.value());
                break;
            case RadioBrowserField::Other:
                break; // the iteration steps over the value
            }
        }
        // The resolved address plays; the one the station gave when that cannot be played, else
        // beside it, when it differs, for a second try. That one is read as an address only when
        // it is tried (stationStreams): most stations have one, and few are tried.
        const bool resolvedPlays = !resolved.isEmpty() && stream_.take(resolved);
        if (!resolvedPlays && !stream_.take(url)) {
            ++result_.skipped;
            return true;
        }
        StationList::Fields station;
        stream_.fill(station);
        const auto shown = [](QByteArrayView text, qsizetype limit, QByteArray& made) {
            return cutUtf8View(oneLineText(text, made), limit);
        };
        station.name = shown(name, MaxDirectoryNameLength, made_[0]);
        station.url = shown(homepage, MaxDirectoryPageLength, made_[1]);
        station.bitrate = clampedInt(bitrate);
        station.codec = shown(codec, MaxDirectoryCodecLength, made_[2]);
        station.country = shown(country, MaxDirectoryCountryLength, made_[3]);
        station.genre = shown(tags, MaxDirectoryGenreLength, made_[4]);
        station.votes = votes < 0 ? -1 : std::max(0, clampedInt(votes));
        station.broken = clampedInt(checkOk) == 0;
        station.hls = clampedInt(hls) != 0;
        station.sourceId = shown(uuid, MaxDirectoryIdLength, made_[5]);
        station.logo = shown(favicon, MaxDirectoryPageLength, made_[6]);
        if (resolvedPlays && url != resolved && isPlainWebAddress(url))
            station.otherStream = url;
        station.listenersKnown = false;
        station.uptimeKnown = false;
        list_.add(station);
        ++result_.stationCount;
        return true;
    }

    StationList& list_;
    DirectoryParseResult& result_;
    json::parser parser_;
    std::string buffer_;
    StationStream stream_;
    QByteArray made_[7]; // texts made anew for the station being read
};

bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Where a slice of `elements` that starts at `from` and holds at least `length` bytes ends: after
// the first closing brace past that which a comma follows, or at the end.
qsizetype sliceEnd(QByteArrayView elements, qsizetype from, qsizetype length) {
    qsizetype at = from + length - 1;
    while (at < elements.size()) {
        at = elements.indexOf('}', std::max<qsizetype>(at, from));
        if (at < 0)
            break;
        qsizetype next = at + 1;
        while (next < elements.size() && isBlank(elements[next]))
            ++next;
        if (next < elements.size() && elements[next] == ',')
            return at + 1;
        at = next;
    }
    return elements.size();
}

} // namespace

DirectoryParseResult parseRadioBrowserStations(QByteArrayView document, StationList& list) {
    return parseRadioBrowserStations(document, list, SliceBytes);
}

DirectoryParseResult parseRadioBrowserStations(QByteArrayView document, StationList& list,
                                               qsizetype sliceBytes) {
    DirectoryParseResult result;
    const QByteArrayView text = document.trimmed();
    if (!text.startsWith('[')) {
        result.usable = false;
        return result;
    }
    // What the array holds; a document cut short has no closing bracket.
    const bool closed = text.size() > 1 && text.endsWith(']');
    const QByteArrayView elements = text.sliced(1, text.size() - (closed ? 2 : 1));
    RadioBrowserReader reader(list, result);
    qsizetype from = 0;
    qsizetype length = sliceBytes;
    int tries = 0; // readings of a slice from `from`
    while (true) {
        while (from < elements.size() && isBlank(elements[from]))
            ++from;
        if (from >= elements.size())
            break;
        const qsizetype end = sliceEnd(elements, from, length);
        const bool last = end == elements.size();
        if (end - from > MaxSliceBytes) {
            result.malformed = true;
            break;
        }
        const QByteArrayView slice = elements.sliced(from, end - from);
        RadioBrowserReader::SliceResult read = reader.read(slice, false);
        if (read.notJson && last && !closed)
            read = reader.read(slice, true);
        if (read.outcome == RadioBrowserReader::Outcome::Full)
            break;
        if (read.outcome == RadioBrowserReader::Outcome::Read) {
            if (last)
                break;
            from = end;
            while (from < elements.size() && elements[from] != ',')
                ++from;
            ++from;
            length = sliceBytes;
            tries = 0;
            continue;
        }
        if (last || read.outcome == RadioBrowserReader::Outcome::Broken) {
            result.malformed = true;
            break;
        }
        // Read again from the station that failed, further.
        if (read.failedAt > 0) {
            from += read.failedAt;
            length = sliceBytes;
            tries = 0;
        } else {
            length = longerSlice(end - from, ++tries);
        }
    }
    return result;
}
QByteArray codecOfContentType(QByteArrayView type) {
    struct Codec {
        const char* type;
        const char* name;
    };
    static constexpr Codec codecs[] = {
        {"audio/mpeg", "MP3"},  {"audio/mp3", "MP3"},   {"audio/aac", "AAC"},
        {"audio/aacp", "AAC+"}, {"audio/ogg", "OGG"},   {"application/ogg", "OGG"},
        {"audio/opus", "OPUS"}, {"audio/flac", "FLAC"}, {"audio/webm", "WEBM"},
        {"audio/x-wav", "WAV"}, {"audio/wav", "WAV"},
    };
    // The names are made once and shared by every station.
    static const std::vector<QByteArray> names = [] {
        std::vector<QByteArray> out;
        for (const Codec& c : codecs)
            out.emplace_back(c.name);
        return out;
    }();
    const QByteArrayView trimmed = type.trimmed();
    for (std::size_t i = 0; i < std::size(codecs); ++i) {
        if (trimmed.compare(codecs[i].type, Qt::CaseInsensitive) == 0)
            return names[i];
    }
    return cutUtf8View(trimmed, MaxDirectoryCodecLength).toByteArray();
}

namespace {

// yp.xml is read a slice of whole entries at a time, each slice one pugixml tree, so the trees
// stay small whatever the directory's size. A slice ends after an "</entry>"; whether that closed
// an entry of the directory shows in the tree (a marker element put after the slice lands in
// the directory, not inside an entry). A slice that ends inside an entry, a comment or a CDATA
// section is read again, longer.
constexpr char MarkerName[] = "tunemark-slice-end";
constexpr char MarkerTag[] = "<tunemark-slice-end/>";

// How the document's characters are written, as pugixml tells from its first bytes.
struct XmlEncoding {
    int unit = 1; // bytes of a code unit
    bool bigEndian = false;
    std::optional<QStringConverter::Encoding> decoder; // none: UTF-8, read as it stands
};

XmlEncoding xmlEncodingOf(QByteArrayView document) {
    pugi::xml_document probe;
    const pugi::xml_encoding found =
        probe
            .load_buffer(document.data(), std::size_t(std::min<qsizetype>(document.size(), 1024)),
                         pugi::parse_minimal)
            .encoding;
    switch (found) {
    case pugi::encoding_utf16_le:
        return {2, false, QStringConverter::Utf16LE};
    case pugi::encoding_utf16_be:
        return {2, true, QStringConverter::Utf16BE};
    case pugi::encoding_utf32_le:
        return {4, false, QStringConverter::Utf32LE};
    case pugi::encoding_utf32_be:
        return {4, true, QStringConverter::Utf32BE};
    case pugi::encoding_latin1:
        return {1, false, QStringConverter::Latin1};
    default:
        return {};
    }
}

// ASCII text as the document writes it.
QByteArray encodedAs(QByteArrayView ascii, const XmlEncoding& encoding) {
    QByteArray out(ascii.size() * encoding.unit, '\0');
    for (qsizetype i = 0; i < ascii.size(); ++i)
        out[i * encoding.unit + (encoding.bigEndian ? encoding.unit - 1 : 0)] = ascii[i];
    return out;
}

class YpReader {
public:
    YpReader(QByteArrayView document, StationList& list, DirectoryParseResult& result)
        : document_(document), list_(list), result_(result), encoding_(xmlEncodingOf(document)),
          endTag_(encodedAs("</entry", encoding_)), close_(encodedAs(">", encoding_)) {
        for (const char blank : {' ', '\n', '\r', '\t'})
            blanks_.append(encodedAs(QByteArrayView(&blank, 1), encoding_));
        // An entry takes a few hundred bytes; the set is not grown step by step.
        seen_.reserve(std::min<qsizetype>(document.size() / 512, MaxListStations));
    }

    // Where a slice that holds at least `length` bytes from `from` ends: after the first
    // "</entry>" that ends past that, or at the document's end.
    qsizetype sliceEnd(qsizetype from, qsizetype length) const {
        const qsizetype unit = encoding_.unit;
        qsizetype at = from + std::max<qsizetype>(0, length - endTag_.size());
        at -= at % unit;
        while ((at = document_.indexOf(endTag_, at)) >= 0) {
            if (at % unit != 0) {
                ++at;
                continue;
            }
            qsizetype next = at + endTag_.size();
            while (next < document_.size() && isBlankAt(next))
                next += unit;
            if (next < document_.size() && document_.sliced(next).startsWith(close_) &&
                next + unit >= from + length)
                return next + unit;
            at = next;
        }
        return document_.size();
    }

    enum class Read { Next, Again, Done };

    // Reads the slice [from, end); `head` for the first, which holds the document's start.
    // `final` when no slice follows; `mayGrow` when the slice may be read again longer (Again)
    // because it did not end between two entries of the directory.
    Read read(qsizetype from, qsizetype end, bool head, bool final, bool mayGrow) {
        decode(document_.sliced(from, end - from));
        text_ += MarkerTag;
        const pugi::xml_parse_result parsed = parse(head);
        const pugi::xml_node parent = head ? tree_.document_element() : pugi::xml_node(tree_);
        if (head && parent && std::strcmp(parent.name(), "directory") != 0) {
            result_.usable = false;
            return Read::Done;
        }
        if (head && parent && parsed.status == pugi::status_ok) {
            takeEntries(parent, {}); // the directory ended here; nothing after it counts
            return Read::Done;
        }
        if (!head && parsed.status == pugi::status_ok) {
            // Every element of the slice is closed.
            if (!takeEntries(parent, {}))
                return Read::Done;
            if (!final)
                return Read::Next;
            result_.malformed = true; // and the directory never ended
            return Read::Done;
        }
        if (head && parent && parsed.status == pugi::status_end_element_mismatch &&
            qsizetype(parsed.offset) + 1 >= text_.size()) {
            // Elements open at the end: clean when only the directory is, so the marker is
            // one of its children.
            bool found = false;
            if (!openNode(parent, &found) && found) {
                if (!takeEntries(parent, {}))
                    return Read::Done;
                if (!final)
                    return Read::Next;
                result_.malformed = true;
                return Read::Done;
            }
        }
        if (mayGrow)
            return Read::Again;
        return stopAt(from, end, parsed, head);
    }

private:
    bool isBlankAt(qsizetype at) const {
        for (const QByteArray& blank : blanks_) {
            if (document_.sliced(at).startsWith(blank))
                return true;
        }
        return false;
    }

    // The slice as UTF-8 in text_ (what cannot be decoded as U+FFFD).
    void decode(QByteArrayView slice) {
        text_.clear();
        if (!encoding_.decoder) {
            text_.append(slice);
            return;
        }
        QStringDecoder decoder(*encoding_.decoder);
        text_ = QString(decoder(slice)).toUtf8();
    }

    // Parses text_ in place (it then holds the tree's texts).
    pugi::xml_parse_result parse(bool head) {
        // A text that is an element's first child is kept in the element itself.
        unsigned options = pugi::parse_default | pugi::parse_embed_pcdata;
        if (!head)
            options |= pugi::parse_fragment;
        return tree_.load_buffer_inplace(text_.data(), std::size_t(text_.size()), options,
                                         pugi::encoding_utf8);
    }

    // The child of `parent` the marker lies inside; none when the marker is a child of `parent`
    // itself. An empty node too when there is no marker (the parse stopped before it).
    static pugi::xml_node openNode(pugi::xml_node parent, bool* found = nullptr) {
        pugi::xml_node n = parent;
        while (n.last_child())
            n = n.last_child();
        const bool isMarker =
            n.type() == pugi::node_element && std::strcmp(n.name(), MarkerName) == 0;
        if (found)
            *found = isMarker;
        if (!isMarker)
            return parent.last_child();
        while (n && n.parent() != parent)
            n = n.parent();
        return n.parent() == parent && std::strcmp(n.name(), MarkerName) != 0 ? n
                                                                              : pugi::xml_node();
    }

    // The text was broken at `parsed`'s offset, or ends inside an entry: the entries before it
    // are kept, and an end tag of the directory there is its normal end.
    Read stopAt(qsizetype from, qsizetype end, const pugi::xml_parse_result& parsed, bool head) {
        decode(document_.sliced(from, end - from));
        text_ += MarkerTag;
        const qsizetype at = std::min(qsizetype(parsed.offset), text_.size());
        const bool directoryEnds = !head && parsed.status == pugi::status_end_element_mismatch &&
                                   QByteArrayView(text_).sliced(at).startsWith("directory");
        // Again up to the tag where it stopped, with the marker after that.
        text_.truncate(std::max<qsizetype>(0, QByteArrayView(text_).first(at).lastIndexOf('<')));
        text_ += MarkerTag;
        const pugi::xml_parse_result again = parse(head);
        const pugi::xml_node parent = head ? tree_.document_element() : pugi::xml_node(tree_);
        if (head && (!parent || std::strcmp(parent.name(), "directory") != 0)) {
            result_.usable = false;
            return Read::Done;
        }
        if (head && again.status == pugi::status_ok) {
            takeEntries(parent, {}); // what broke came after the directory's end
            return Read::Done;
        }
        bool found = false;
        const pugi::xml_node open = openNode(parent, &found);
        takeEntries(parent, open);
        if (!(directoryEnds && found && !open))
            result_.malformed = true;
        return Read::Done;
    }

    // Stations from the entries of `parent`, up to `stop` (an entry not closed); false once the
    // list is full.
    bool takeEntries(pugi::xml_node parent, pugi::xml_node stop) {
        for (pugi::xml_node entry = parent.child("entry"); entry && entry != stop;
             entry = entry.next_sibling("entry")) {
            if (result_.stationCount == MaxListStations) {
                result_.stationsCut = true;
                return false;
            }
            take(entry);
        }
        return true;
    }

    enum Field { Name, Listen, Type, Bitrate, Genre, Song, Listeners, FieldCount };

    // The field an element of an entry gives, or -1; told apart by the first letter first,
    // since every entry has a dozen of them.
    static int fieldOf(const char* name) {
        const auto is = [name](const char* field) { return std::strcmp(name, field) == 0; };
        switch (name[0]) {
        case 's':
            return is("server_name") ? Name : is("server_type") ? Type : -1;
        case 'l':
            return is("listen_url") ? Listen : is("listeners") ? Listeners : -1;
        case 'b':
            return is("bitrate") ? Bitrate : -1;
        case 'g':
            return is("genre") ? Genre : -1;
        case 'c':
            return is("current_song") ? Song : -1;
        default:
            return -1;
        }
    }

    // The element's text, decoded: the text kept in it, then its text and CDATA children in
    // order (pieces between comments, say).
    static QByteArrayView textOf(pugi::xml_node element, QByteArray& scratch) {
        const pugi::xml_node first = element.first_child();
        if (!first)
            return QByteArrayView(element.value());
        scratch = element.value();
        for (pugi::xml_node n = first; n; n = n.next_sibling()) {
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                scratch.append(n.value());
        }
        return scratch;
    }

    void take(pugi::xml_node entry) {
        QByteArrayView texts[FieldCount];
        for (pugi::xml_node field = entry.first_child(); field; field = field.next_sibling()) {
            if (field.type() != pugi::node_element)
                continue;
            if (const int i = fieldOf(field.name()); i >= 0)
                texts[i] = textOf(field, scratch_[i]);
        }
        if (!stream_.take(texts[Listen])) {
            ++result_.skipped;
            return;
        }
        if (seen_.contains(stream_.key())) {
            ++result_.duplicates;
            return;
        }
        seen_.insert(stream_.key());
        StationList::Fields station;
        stream_.fill(station);
        const auto shown = [this](int field, QByteArrayView text, qsizetype limit) {
            return cutUtf8View(oneLineText(text, made_[field]).trimmed(), limit);
        };
        station.name = shown(Name, texts[Name], MaxDirectoryNameLength);
        station.genre = shown(Genre, texts[Genre], MaxDirectoryGenreLength);
        station.song = shown(Song, texts[Song], MaxDirectoryNameLength);
        if (texts[Type] != type_) { // most entries of a directory share a few types
            type_ = texts[Type].toByteArray();
            codec_ = codecOfContentType(type_);
            if (mayHoldLineBreakers(codec_))
                codec_ = shown(Type, codec_, MaxDirectoryCodecLength).toByteArray();
        }
        station.codec = codec_;
        station.bitrate = parseInt32(texts[Bitrate].trimmed()).value_or(0);
        const QByteArrayView listeners = texts[Listeners].trimmed();
        station.listenersKnown = !listeners.isEmpty();
        station.listeners = parseInt32(listeners).value_or(0);
        station.uptimeKnown = false;
        list_.add(station);
        ++result_.stationCount;
    }

    QByteArrayView document_;
    StationList& list_;
    DirectoryParseResult& result_;
    XmlEncoding encoding_;
    QByteArray endTag_, close_;
    QList<QByteArray> blanks_;
    QByteArray text_;
    QByteArray scratch_[FieldCount];
    QByteArray made_[FieldCount]; // texts of the entry being read, made anew
    pugi::xml_document tree_;
    QSet<QByteArray> seen_;
    StationStream stream_;
    QByteArray type_, codec_ = codecOfContentType({});
};

} // namespace

DirectoryParseResult parseYpDirectory(QByteArrayView document, StationList& list) {
    return parseYpDirectory(document, list, SliceBytes);
}

DirectoryParseResult parseYpDirectory(QByteArrayView document, StationList& list,
                                      qsizetype sliceBytes) {
    DirectoryParseResult result;
    YpReader reader(document, list, result);
    qsizetype from = 0;
    qsizetype length = sliceBytes;
    int tries = 0; // readings of a slice from `from`
    bool head = true;
    while (true) {
        qsizetype end = reader.sliceEnd(from, length);
        bool final = end == document.size();
        if (end - from > MaxSliceBytes) {
            if (!head) {
                result.malformed = true;
                break;
            }
            end = from + MaxSliceBytes; // enough to tell whether it is a directory at all
            final = true;
        }
        // Whether a slice that did not end between two entries can be read again longer, or
        // has to be read as far as it goes.
        const bool mayGrow =
            !final &&
            reader.sliceEnd(from, longerSlice(end - from, tries + 1)) - from <= MaxSliceBytes;
        const YpReader::Read read = reader.read(from, end, head, final, mayGrow);
        if (read == YpReader::Read::Done)
            break;
        if (read == YpReader::Read::Again) {
            length = longerSlice(end - from, ++tries);
            continue;
        }
        head = false;
        from = end;
        length = sliceBytes;
        tries = 0;
    }
    return result;
}

VoteAnswer parseVoteAnswer(QByteArrayView document) {
    VoteAnswer answer;
    if (document.size() > MaxVoteAnswerBytes)
        return answer;
    // A copy the parser may read past the end of, readable as the station lists are.
    std::string padded(document.data(), std::size_t(document.size()));
    makeReadableJson(padded.data(), padded.size());
    padded.resize(padded.size() + simdjson::SIMDJSON_PADDING);
    json::parser parser;
    json::document doc;
    json::object object;
    if (parser.iterate(padded.data(), std::size_t(document.size()), padded.size()).get(doc) ||
        doc.get_object().get(object))
        return answer;
    bool ok = false;
    for (auto member : object) {
        json::field field;
        std::string_view key;
        if (std::move(member).get(field) || field.unescaped_key().get(key))
            return {};
        if (key == "ok") {
            ok = numberOf(field.value()) != 0;
        } else if (key == "message") {
            const QByteArrayView text = textOf(field.value());
            answer.message =
                singleLineText(QString::fromUtf8(text.first(std::min(text.size(), qsizetype(400)))))
                    .left(MaxVoteMessageLength);
        }
    }
    // Text after the object: not an answer.
    if (const char* rest = nullptr; !doc.current_location().get(rest))
        return {};
    answer.ok = ok;
    return answer;
}

} // namespace tunemark

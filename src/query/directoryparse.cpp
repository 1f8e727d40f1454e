/*
 * Turns a downloaded station directory, either a JSON array of station objects or a yp.xml
 * document, into entries of a StationList. Each of the two parsers drives its own cursor over the
 * caller's bytes, gathers one station's fields in local buffers, has StationStream work out the
 * address, and adds the station with every text cut to its limit. The buffers and the
 * StationStream hold one station at a time, so a station has to be added before the next one is
 * read. Damage in the document ends the parse, but stations added before it stay in the list, and
 * the result's flags and counters tell the caller what happened.
 */
#include "query/directoryparse.h"

#include "model/streamaddress.h"
#include "platform/numbertext.h"
#include "query/listformat.h"

#include <QSet>

#include <cstring>
#include <limits>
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

// Writes one code point as one to four UTF-8 bytes: 0xE9 becomes C3 A9, and 0x1F3B5 becomes F0 9F
// 8E B5. It does not check for surrogates or values past 0x10FFFF, so callers have to rule those
// out first, as both of them do.
void appendUtf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6))).append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)))
            .append(char(0x80 | ((code >> 6) & 0x3F)))
            .append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)))
            .append(char(0x80 | ((code >> 12) & 0x3F)))
            .append(char(0x80 | ((code >> 6) & 0x3F)))
            .append(char(0x80 | (code & 0x3F)));
    }
}

// Walks a JSON text in place. Strings are decoded only where a caller keeps them, and only up to
// the length it keeps; everything else is stepped over without a copy.
class JsonCursor {
public:
    // Only pointers are kept, so the text must outlive the cursor.
    explicit JsonCursor(QByteArrayView text) : p_(text.data()), end_(text.data() + text.size()) {}

    void skipBlanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    // On a mismatch only blanks have been consumed, so a caller may go on to try another
    // character, as the station loop does with '}' and then ','.
    bool take(char c) {
        skipBlanks();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    // Gives '\0' at the end of the text and does not consume the character it returns. A caller
    // that finds nothing it knows can pass the value to skipValue, which reports the end as a
    // failure.
    char peek() {
        skipBlanks();
        return p_ < end_ ? *p_ : '\0';
    }
    bool atEnd() {
        skipBlanks();
        return p_ >= end_;
    }

    // A string at the cursor; up to `limit` bytes of it decoded into out (when out is given).
    bool string(QByteArray* out, qsizetype limit) {
        if (!take('"'))
            return false;
        const char* start = p_;
        const char* close = closingQuote();
        if (!close)
            return false;
        // The cursor goes past the whole string before anything is decoded, so cutting a long
        // value short never leaves the cursor in the middle of it.
        p_ = close + 1;
        if (!out)
            return true;
        out->clear();
        const QByteArrayView raw(start, close - start);
        if (!raw.contains('\\')) {
            // A few bytes more than limit are kept on purpose. cutUtf8View then sees that the text
            // is too long and can find a character boundary, which it could not do with a text
            // already cut at exactly limit bytes.
            out->append(raw.first(std::min(raw.size(), limit + 4)));
            return true;
        }
        // The bound is tested before each step and an escape appends up to four bytes, so out can
        // end slightly above limit + 4. Callers that need an exact length cut the result
        // themselves.
        for (const char* q = start; q < close && out->size() <= limit + 4;) {
            if (*q != '\\') {
                out->append(*q++);
                continue;
            }
            ++q;
            if (q >= close)
                break;
            const char e = *q++;
            switch (e) {
            case 'n':
                out->append('\n');
                break;
            case 't':
                out->append('\t');
                break;
            case 'r':
                out->append('\r');
                break;
            case 'b':
                out->append('\b');
                break;
            case 'f':
                out->append('\f');
                break;
            case 'u': {
                char32_t code = hex4(q, close);
                if (code >= 0xD800 && code < 0xDC00 && close - q >= 6 && q[0] == '\\' &&
                    q[1] == 'u') {
                    const char* low = q + 2;
                    const char32_t second = hex4(low, close);
                    if (second >= 0xDC00 && second < 0xE000) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
                        q = low;
                    }
                }
                // A surrogate without its partner has no valid UTF-8 form, so the replacement
                // character stands in for it.
                if (code >= 0xD800 && code < 0xE000)
                    code = 0xFFFD;
                appendUtf8(*out, code);
                break;
            }
            default:
                out->append(e);
                break; // \" \\ \/ and anything else as itself
            }
        }
        return true;
    }

    // A number, a string holding one, true/false or null, as a number (0 for anything else).
    bool number(double& value) {
        // Set first so that a failure leaves 0 and not the caller's earlier value. False means
        // that no number could be read at the cursor, for example because an object or array
        // starts there, and the caller then treats the document as malformed.
        value = 0;
        const char c = peek();
        if (c == '"') {
            QByteArray text;
            if (!string(&text, 32))
                return false;
            value = parseInt32(text.trimmed()).value_or(0);
            return true;
        }
        if (c == 't' || c == 'f' || c == 'n') {
            value = c == 't' ? 1 : 0;
            return skipValue();
        }
        const char* start = p_;
        while (p_ < end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '+' || *p_ == '-' || *p_ == '.' ||
                             *p_ == 'e' || *p_ == 'E'))
            ++p_;
        if (p_ == start)
            return false;
        const QByteArrayView text(start, p_ - start);
        bool ok = false;
        value = QByteArray::fromRawData(text.data(), text.size()).toDouble(&ok);
        // Characters that look like a number but do not form one, such as "1.2.3", count as 0. The
        // cursor is already past them, so the parse can go on.
        if (!ok)
            value = 0;
        return true;
    }

    // Steps over one value of any kind, however deeply nested, without recursion.
    bool skipValue() {
        // Counts the open brackets; the value is over once the count is back at 0. For [1,{"a":2}]
        // it goes 1 at '[', 2 at '{', 1 at '}' and 0 at ']'. A plain value at depth 0 ends the
        // loop after one pass. Strings are stepped over whole, so brackets inside them do not
        // count.
        std::int64_t depth = 0;
        do {
            skipBlanks();
            if (p_ >= end_)
                return false;
            const char c = *p_;
            if (c == '"') {
                const char* close = closingQuoteFrom(p_ + 1);
                if (!close)
                    return false;
                p_ = close + 1;
            } else if (c == '{' || c == '[') {
                ++depth;
                ++p_;
            } else if (c == '}' || c == ']') {
                // A closing bracket before any value has begun means the value is missing. This is
                // what makes a trailing comma in the station array, as in [{},], count as
                // malformed.
                if (depth == 0)
                    return false;
                --depth;
                ++p_;
            } else if (c == ',' || c == ':') {
                if (depth == 0)
                    return false;
                ++p_;
            } else {
                const char* start = p_;
                while (p_ < end_ && *p_ != ',' && *p_ != '}' && *p_ != ']' && *p_ != ' ' &&
                       *p_ != '\n' && *p_ != '\r' && *p_ != '\t' && *p_ != '"' && *p_ != ':' &&
                       *p_ != '{' && *p_ != '[')
                    ++p_;
                if (p_ == start)
                    return false;
            }
        } while (depth > 0);
        return true;
    }

private:
    // Reads four hex digits and moves q past them. On a bad digit or the end of the string it
    // gives 0xFFFD and leaves q at that point, so the remaining characters are decoded as ordinary
    // text.
    static char32_t hex4(const char*& q, const char* end) {
        char32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            if (q >= end)
                return 0xFFFD;
            const char h = *q;
            int digit;
            if (h >= '0' && h <= '9')
                digit = h - '0';
            else if (h >= 'a' && h <= 'f')
                digit = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                digit = h - 'A' + 10;
            else
                return 0xFFFD;
            code = code * 16 + char32_t(digit);
            ++q;
        }
        return code;
    }
    const char* closingQuote() { return closingQuoteFrom(p_); }
    // The quote that ends a string whose text begins at `from`: the first one not escaped.
    const char* closingQuoteFrom(const char* from) const {
        const char* q = from;
        while (q < end_) {
            const auto* hit = static_cast<const char*>(std::memchr(q, '"', std::size_t(end_ - q)));
            if (!hit)
                return nullptr;
            // A quote is escaped when an odd number of backslashes stands directly before it. In
            // a\" there is one, so the search goes on; in a\\" the two form an escaped backslash
            // and the quote ends the string. The count stops at from, so that nothing before the
            // string's text is included.
            const char* b = hit;
            while (b > from && b[-1] == '\\')
                --b;
            if ((hit - b) % 2 == 0)
                return hit;
            q = hit + 1;
        }
        return nullptr;
    }

    const char* p_;
    const char* end_;
};

enum class RadioBrowserField {
    Other,
    Name,
    Url,
    UrlResolved,
    Homepage,
    Bitrate,
    Codec,
    Country,
    Tags,
    Votes,
    LastCheckOk,
    Uuid
};

// Matches the whole key and its case exactly. Keys reach this cut to a few bytes over MaxKey,
// still far longer than the longest name here, so a cut key cannot turn into a known one.
RadioBrowserField fieldNamed(QByteArrayView key) {
    struct Name {
        const char* text;
        RadioBrowserField field;
    };
    static constexpr Name names[] = {
        {"name", RadioBrowserField::Name},
        {"url", RadioBrowserField::Url},
        {"url_resolved", RadioBrowserField::UrlResolved},
        {"homepage", RadioBrowserField::Homepage},
        {"bitrate", RadioBrowserField::Bitrate},
        {"codec", RadioBrowserField::Codec},
        {"country", RadioBrowserField::Country},
        {"tags", RadioBrowserField::Tags},
        {"votes", RadioBrowserField::Votes},
        {"lastcheckok", RadioBrowserField::LastCheckOk},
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
        stream_ = parseStreamAddress(address);
        if (!stream_)
            return false;
        // These are replaced only after the address has parsed. After a false return they still
        // describe the previous station, so key() and fill() may be used only when the last take()
        // returned true.
        key_ = stream_->key();
        url_ =
            (stream_->secure ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + key_;
        return true;
    }
    const QByteArray& key() const { return key_; }
    // Reads stream_ without testing it, so a successful take() must come first. The station must
    // be added to the list before the next take() replaces what its fields were filled from.
    void fill(StationList::Fields& station) const {
        station.key = key_;
        station.address = stream_->host;
        station.port = stream_->port;
        station.path = stream_->path;
        station.stream = url_;
    }

private:
    std::optional<StreamAddress> stream_;
    QByteArray key_;
    QByteArray url_;
};

} // namespace

// Reads an array of station objects in one pass, with known keys in any order and unknown ones
// stepped over. A document that does not begin with '[' is marked unusable and an empty array
// returns at once. Array elements that are not objects are passed over without being counted.
// Repeated stations are not looked for here, unlike in parseYpDirectory.
DirectoryParseResult parseRadioBrowserStations(QByteArrayView document, StationList& list) {
    DirectoryParseResult result;
    JsonCursor json(document);
    if (!json.take('[')) {
        result.usable = false;
        return result;
    }
    if (json.take(']'))
        return result;
    QByteArray key, name, url, resolved, homepage, codec, country, tags, uuid;
    StationStream stream;
    // Caps for fields nobody shows: enough to tell them apart.
    constexpr qsizetype MaxKey = 32;
    while (true) {
        if (json.peek() != '{') {
            if (!json.skipValue()) {
                result.malformed = true;
                break;
            }
        } else {
            json.take('{');
            // A key may be absent from an object, and without this the station would take over the
            // previous one's value.
            name.clear(), url.clear(), resolved.clear(), homepage.clear(), codec.clear();
            country.clear(), tags.clear(), uuid.clear();
            // These stand when the key is absent: votes of -1 marks the count as unknown, and a
            // check value of 1 keeps a station from being shown as broken merely because the
            // directory did not say.
            double bitrate = 0, votes = -1, checkOk = 1;
            bool ok = true;
            if (!json.take('}')) {
                while (ok) {
                    ok = json.string(&key, MaxKey) && json.take(':');
                    if (!ok)
                        break;
                    switch (fieldNamed(key)) {
                    case RadioBrowserField::Name:
                        ok = json.string(&name, MaxDirectoryNameLength);
                        break;
                    case RadioBrowserField::Url:
                        // The extra room lets an address that is too long stay longer than the
                        // limit, instead of being cut to a different address of an allowed length.
                        ok = json.string(&url, MaxStreamAddressLength + 1);
                        break;
                    case RadioBrowserField::UrlResolved:
                        ok = json.string(&resolved, MaxStreamAddressLength + 1);
                        break;
                    case RadioBrowserField::Homepage:
                        ok = json.string(&homepage, MaxDirectoryPageLength);
                        break;
                    case RadioBrowserField::Codec:
                        ok = json.string(&codec, MaxDirectoryCodecLength);
                        break;
                    case RadioBrowserField::Country:
                        ok = json.string(&country, MaxDirectoryCountryLength);
                        break;
                    case RadioBrowserField::Tags:
                        ok = json.string(&tags, MaxDirectoryGenreLength);
                        break;
                    case RadioBrowserField::Uuid:
                        ok = json.string(&uuid, MaxDirectoryIdLength);
                        break;
                    case RadioBrowserField::Bitrate:
                        ok = json.number(bitrate);
                        break;
                    case RadioBrowserField::Votes:
                        ok = json.number(votes);
                        break;
                    case RadioBrowserField::LastCheckOk:
                        ok = json.number(checkOk);
                        break;
                    case RadioBrowserField::Other:
                        ok = json.skipValue();
                        break;
                    }
                    // After a value only '}' or ',' may follow. A comma sends the loop back to
                    // read another key, so {"name":"x",} fails on the missing key and counts as
                    // malformed.
                    if (!ok || json.take('}'))
                        break;
                    ok = json.take(',');
                }
            }
            // After a failed read the cursor may be anywhere inside the object, so there is no
            // reliable place to resume. The unfinished station is dropped and the parse stops.
            if (!ok) {
                result.malformed = true;
                break;
            }
            // Tested only once a further object has been read, so a list of exactly
            // MaxListStations stations is not reported as cut.
            if (result.stationCount == MaxListStations) {
                result.stationsCut = true;
                break;
            }
            // The resolved address is preferred, and url is used only when the resolved one is
            // absent or empty. A resolved address that cannot be played skips the station without
            // trying url.
            if (!stream.take(resolved.isEmpty() ? url : resolved)) {
                ++result.skipped;
            } else {
                StationList::Fields station;
                stream.fill(station);
                station.name = cutUtf8View(name, MaxDirectoryNameLength);
                station.url = cutUtf8View(homepage, MaxDirectoryPageLength);
                station.bitrate = clampedInt(bitrate);
                station.codec = cutUtf8View(codec, MaxDirectoryCodecLength);
                station.country = cutUtf8View(country, MaxDirectoryCountryLength);
                station.genre = cutUtf8View(tags, MaxDirectoryGenreLength);
                // Any negative count becomes -1, the mark for unknown, while a real count of 0
                // stays 0.
                station.votes = votes < 0 ? -1 : std::max(0, clampedInt(votes));
                station.broken = clampedInt(checkOk) == 0;
                station.sourceId = cutUtf8View(uuid, MaxDirectoryIdLength);
                station.listenersKnown = false;
                station.uptimeKnown = false;
                list.add(station);
                ++result.stationCount;
            }
        }
        // With a comma the loop expects another value; without one only ']' can end the array
        // properly. Nothing after that bracket is read.
        if (json.take(','))
            continue;
        if (!json.take(']'))
            result.malformed = true;
        break;
    }
    return result;
}

// Maps a stream's content type to a short codec name, ignoring case and surrounding blanks: "
// Audio/AACP " gives "AAC+". A type that is not in the table is returned as its own text, cut to
// the codec limit.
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
        // Built in the order of codecs, because the lookup below uses one index for both.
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

// Walks the XML of a yp.xml in place: elements, text, character references, CDATA sections,
// comments, processing instructions and a document type declaration (skipped; its entities are
// never expanded). Text is decoded only inside the fields a station keeps, and only up to their
// bounds, so nothing of the document is held twice whatever an element holds.
class XmlCursor {
public:
    enum class Token { End, Start, EndTag, Text, Broken };

    explicit XmlCursor(QByteArrayView text) : p_(text.data()), end_(text.data() + text.size()) {}

    // The next token. For Start and EndTag, name() is the element's name; for Text, the
    // text (raw, with its references) is in raw() and cdata() says whether it was a CDATA
    // section. A start tag that closes itself ("<a/>") gives Start then EndTag.
    Token next() {
        // The second half of a self-closing tag. name_ has not changed since the Start token, so
        // both tokens report the same name, and a caller that counts depth needs no special case.
        if (pendingEnd_) {
            pendingEnd_ = false;
            return Token::EndTag;
        }
        while (p_ < end_) {
            // Everything up to the next '<' is one text token, including the line breaks and
            // indentation between elements. The caller has to ignore text it has no field for.
            if (*p_ != '<') {
                const auto* lt =
                    static_cast<const char*>(std::memchr(p_, '<', std::size_t(end_ - p_)));
                const char* stop = lt ? lt : end_;
                raw_ = QByteArrayView(p_, stop - p_);
                cdata_ = false;
                p_ = stop;
                return Token::Text;
            }
            const char second = p_ + 1 < end_ ? p_[1] : '\0';
            if (second == '!' && startsWith("<!--")) {
                if (!skipPast("-->", 4))
                    return Token::Broken;
                continue;
            }
            if (second == '!' && startsWith("<![CDATA[")) {
                const char* start = p_ + 9;
                const char* close = find(start, "]]>");
                if (!close)
                    return Token::Broken;
                raw_ = QByteArrayView(start, close - start);
                cdata_ = true;
                p_ = close + 3;
                return Token::Text;
            }
            if (second == '?') {
                if (!skipPast("?>", 2))
                    return Token::Broken;
                continue;
            }
            if (second == '!') {
                // A declaration, with an internal subset in brackets perhaps.
                int brackets = 0;
                // A '>' ends the declaration only outside brackets. In <!DOCTYPE directory
                // [<!ENTITY a "b">]> the first '>' is met with brackets at 1 and passed over, and
                // the last one ends it.
                for (++p_; p_ < end_; ++p_) {
                    if (*p_ == '[')
                        ++brackets;
                    else if (*p_ == ']')
                        --brackets;
                    else if (*p_ == '>' && brackets <= 0)
                        break;
                }
                if (p_ >= end_)
                    return Token::Broken;
                ++p_;
                continue;
            }
            const bool closing = p_ + 1 < end_ && p_[1] == '/';
            const char* n = p_ + (closing ? 2 : 1);
            const char* nameEnd = n;
            while (nameEnd < end_ && !isSpace(*nameEnd) && *nameEnd != '>' && *nameEnd != '/')
                ++nameEnd;
            // No name follows the '<', as in "< a>" or a '<' at the very end of the document.
            if (nameEnd == n)
                return Token::Broken;
            name_ = QByteArrayView(n, nameEnd - n);
            // The rest of the tag: attributes, whose quoted values may hold '>'.
            const char* q = nameEnd;
            bool selfClosing = false;
            while (q < end_ && *q != '>') {
                if (*q == '"' || *q == '\'') {
                    const auto* close =
                        static_cast<const char*>(std::memchr(q + 1, *q, std::size_t(end_ - q - 1)));
                    if (!close)
                        return Token::Broken;
                    q = close + 1;
                    continue;
                }
                // Holds whether the latest character outside quotes was a slash, so only one
                // standing at the end of the tag counts. <a b="x/"> is not self-closing, because
                // the quoted value is jumped over, while <a b="x>y"/> is.
                selfClosing = *q == '/';
                ++q;
            }
            if (q >= end_)
                return Token::Broken;
            p_ = q + 1;
            if (closing)
                return Token::EndTag;
            pendingEnd_ = selfClosing;
            return Token::Start;
        }
        return Token::End;
    }

    QByteArrayView name() const { return name_; }
    QByteArrayView raw() const { return raw_; }
    bool cdata() const { return cdata_; }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    bool startsWith(const char* prefix) const {
        const std::size_t n = std::strlen(prefix);
        return std::size_t(end_ - p_) >= n && std::memcmp(p_, prefix, n) == 0;
    }
    const char* find(const char* from, const char* what) const {
        const QByteArrayView rest(from, end_ - from);
        const qsizetype at = rest.indexOf(QByteArrayView(what));
        return at < 0 ? nullptr : from + at;
    }
    bool skipPast(const char* what, qsizetype length) {
        const char* at = find(p_ + 1, what);
        if (!at)
            return false;
        p_ = at + length;
        return true;
    }

    const char* p_;
    const char* end_;
    // This and raw_ point into the document and are replaced as later tokens are read, so a caller
    // that needs the bytes for longer must copy them.
    QByteArrayView name_;
    QByteArrayView raw_;
    bool cdata_ = false;
    bool pendingEnd_ = false;
};

// Appends XML text with its references resolved, up to `limit` bytes of the field.
void appendXmlText(QByteArray& out, QByteArrayView raw, bool cdata, qsizetype limit) {
    // One field can arrive as several text tokens, and each call adds to what is already there:
    // A<![CDATA[&]]>B comes in three pieces and gives "A&B". Once the field is over its limit,
    // further pieces are ignored.
    if (out.size() > limit)
        return;
    // Bounds the work before any decoding, so that a huge text costs no more than the field can
    // hold. The 16 bytes of slack leave room for a reference near the limit. The subtraction
    // cannot go negative, because of the test above.
    raw = raw.first(std::min(raw.size(), limit + 16 - out.size()));
    if (cdata || !raw.contains('&')) {
        out.append(raw);
        return;
    }
    for (qsizetype i = 0; i < raw.size() && out.size() <= limit;) {
        if (raw[i] != '&') {
            out.append(raw[i++]);
            continue;
        }
        // A semicolon more than 10 bytes away is not taken as the end of this reference. The
        // longest one needed, &#x10FFFF;, has it 9 bytes after the '&'.
        const qsizetype semicolon = raw.indexOf(';', i);
        const QByteArrayView ref = semicolon > i && semicolon - i <= 10
                                       ? raw.sliced(i + 1, semicolon - i - 1)
                                       : QByteArrayView();
        char32_t code = 0;
        if (ref == "amp")
            code = '&';
        else if (ref == "lt")
            code = '<';
        else if (ref == "gt")
            code = '>';
        else if (ref == "quot")
            code = '"';
        else if (ref == "apos")
            code = '\'';
        else if (ref.size() > 1 && ref.front() == '#') {
            // &#233; and &#xE9; both give 233. Zero, surrogates and values past 0x10FFFF leave
            // code at 0, which sends them down the path for unknown references, so appendUtf8 gets
            // only valid code points.
            bool ok = false;
            const uint value = ref.size() > 2 && (ref[1] == 'x' || ref[1] == 'X')
                                   ? ref.sliced(2).toByteArray().toUInt(&ok, 16)
                                   : ref.sliced(1).toByteArray().toUInt(&ok, 10);
            if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value >= 0xE000))
                code = value;
        }
        if (code == 0) {
            // Only the '&' is used up here and the characters after it follow as plain text, so
            // "AT&T" and "&nbsp;" come out unchanged.
            out.append('&'); // not a reference this parse knows: kept as written
            ++i;
            continue;
        }
        appendUtf8(out, code);
        i = semicolon + 1;
    }
}

} // namespace

// Follows the document by depth alone: directory at 1, entry at 2 and an entry's fields at 3. A
// field's start tag selects a buffer, text is appended to it, and the end of the entry turns the
// buffers into a station. The first station with a given key is kept and later ones are counted as
// duplicates. The names of end tags are not compared with their start tags.
DirectoryParseResult parseYpDirectory(QByteArrayView document, StationList& list) {
    DirectoryParseResult result;
    // The values index both limits and texts, so the entries of limits must stay in this order.
    // None is -1 and must be tested before it is used as an index.
    enum Field { None = -1, Name, Listen, Type, Bitrate, Genre, Song, Listeners, FieldCount };
    static constexpr qsizetype limits[FieldCount] = {MaxDirectoryNameLength + 4,
                                                     MaxStreamAddressLength + 4,
                                                     MaxDirectoryCodecLength * 2,
                                                     32,
                                                     MaxDirectoryGenreLength + 4,
                                                     MaxDirectoryNameLength + 4,
                                                     32};
    const auto fieldOf = [](QByteArrayView name) {
        if (name == "server_name")
            return Name;
        if (name == "listen_url")
            return Listen;
        if (name == "server_type")
            return Type;
        if (name == "bitrate")
            return Bitrate;
        if (name == "genre")
            return Genre;
        if (name == "current_song")
            return Song;
        if (name == "listeners")
            return Listeners;
        return None;
    };
    // Holds its own copies of the keys, since the stream's key is replaced with each entry.
    QSet<QByteArray> seen;
    QByteArray texts[FieldCount];
    StationStream stream;
    XmlCursor xml(document);
    bool inEntry = false;
    bool sawDirectory = false;
    Field field = None;
    std::int64_t depth = 0;
    while (true) {
        const XmlCursor::Token token = xml.next();
        if (token == XmlCursor::Token::End)
            break;
        if (token == XmlCursor::Token::Broken) {
            result.malformed = true;
            break;
        }
        if (token == XmlCursor::Token::Start) {
            ++depth;
            // The root element decides whether this is a directory at all; any other root stops
            // the parse before a station is added.
            if (depth == 1) {
                sawDirectory = xml.name() == "directory";
                if (!sawDirectory) {
                    result.usable = false;
                    return result;
                }
            } else if (depth == 2 && xml.name() == "entry") {
                inEntry = true;
                for (QByteArray& t : texts)
                    t.truncate(0); // keeps the buffer for the next entry
            } else if (depth == 3 && inEntry) {
                field = fieldOf(xml.name());
            }
            continue;
        }
        if (token == XmlCursor::Token::Text) {
            // field stays set until the end tag at depth 3, so text inside elements nested in a
            // field is added to that field too.
            if (field != None)
                appendXmlText(texts[field], xml.raw(), xml.cdata(), limits[field]);
            continue;
        }
        // An end tag.
        if (depth == 3)
            field = None;
        if (depth == 2 && inEntry) {
            inEntry = false;
            if (result.stationCount == MaxListStations) {
                // Returns instead of leaving the loop, because depth is still 2 here and the check
                // after the loop would report a cut list as malformed.
                result.stationsCut = true;
                return result;
            }
            if (!stream.take(texts[Listen])) {
                ++result.skipped;
            } else if (seen.contains(stream.key())) {
                ++result.duplicates;
            } else {
                seen.insert(stream.key());
                StationList::Fields station;
                stream.fill(station);
                // Blanks are trimmed before the cut so that indentation around the text does not
                // use up the name's allowance.
                station.name =
                    cutUtf8View(QByteArrayView(texts[Name]).trimmed(), MaxDirectoryNameLength);
                station.genre =
                    cutUtf8View(QByteArrayView(texts[Genre]).trimmed(), MaxDirectoryGenreLength);
                station.song =
                    cutUtf8View(QByteArrayView(texts[Song]).trimmed(), MaxDirectoryNameLength);
                // Kept in a local variable so that the bytes last until the station has been
                // added.
                const QByteArray codec = codecOfContentType(texts[Type]);
                station.codec = codec;
                station.bitrate = parseInt32(QByteArrayView(texts[Bitrate]).trimmed()).value_or(0);
                const QByteArrayView listeners = QByteArrayView(texts[Listeners]).trimmed();
                // Known means that the element held some text. Text that is not a number still
                // counts as known, with 0 listeners.
                station.listenersKnown = !listeners.isEmpty();
                station.listeners = parseInt32(listeners).value_or(0);
                station.uptimeKnown = false;
                list.add(station);
                ++result.stationCount;
            }
        }
        // Lowered last, because the tests above need the depth of the element that is ending.
        --depth;
        if (depth <= 0) // the document's element is over; nothing after it counts
            break;
    }
    // Reached without a directory element when the document is empty or breaks off before its
    // root. If a directory was opened but never closed, depth is still above 0: the document was
    // cut short, and the stations already added are kept.
    if (!sawDirectory)
        result.usable = false;
    else if (depth > 0)
        result.malformed = true;
    return result;
}

} // namespace tunemark

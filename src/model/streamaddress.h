#pragma once

// Stream addresses ("http://host:port/mount") and the station keys made from them.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tunemark {

// An address longer than this is no stream address a directory would list; it is refused, so a
// key stays short whatever a directory sends.
inline constexpr qsizetype MaxStreamAddressLength = 1024;

// A stream address taken apart. Icecast servers carry several streams on one host and port, told
// apart by the path, so the path belongs to the station's key.
struct StreamAddress {
    bool secure = false; // https
    QByteArray host;     // as written; an IPv6 literal keeps its brackets
    QByteArray port;     // digits; the scheme's own port when the address names none
    QByteArray path;     // "/mount" with any query, in printable ASCII; empty for none or "/"

    // "host:port" for a stream without a path, "host:port/path" otherwise.
    QByteArray key() const;
    // "http://host:port/path" (https for a secure stream): what a player is given.
    QByteArray url() const;
};

// A stream address as StreamAddress::url() writes it, in one buffer, with its parts as views
// into it: what a list of many stations reads its addresses into, the buffer kept from one
// station to the next.
class StreamUrl {
public:
    bool secure() const { return hostAt_ == 8; }
    QByteArrayView url() const { return url_; }
    QByteArrayView key() const { return url().sliced(hostAt_); }
    QByteArrayView host() const { return url().sliced(hostAt_, hostSize_); }
    QByteArrayView port() const { return url().sliced(hostAt_ + hostSize_ + 1, portSize_); }
    QByteArrayView path() const { return url().sliced(hostAt_ + hostSize_ + 1 + portSize_); }

private:
    friend bool parseStreamAddress(QByteArrayView text, StreamUrl& out);

    QByteArray url_;
    qsizetype hostAt_ = 7; // after the scheme
    qsizetype hostSize_ = 0;
    qsizetype portSize_ = 0;
};

// Reads an http:// or https:// address (letter case of the scheme aside; blanks around it are
// dropped). Refused: other schemes, user names in the address, a host that is neither a name
// nor an address, a port outside 1 to 65535, and addresses over MaxStreamAddressLength. The
// fragment is dropped; bytes of the path outside printable ASCII, blanks, backslashes and quotes
// are percent-encoded, so neither the key nor a playlist line can hold a control character.
std::optional<StreamAddress> parseStreamAddress(QByteArrayView text);
// The same into a buffer kept for the next address; false, and `out` left unusable, where the
// address is refused.
bool parseStreamAddress(QByteArrayView text, StreamUrl& out);

// True for an address exactly as StreamAddress::url() writes it.
bool isStreamAddress(QByteArrayView text);

// What a station key plays when nothing else is known of it: "http://" + key, or https for a
// key on port 443.
QByteArray streamAddressOfKey(QByteArrayView key);

// Why the text is not a station key ("host:port" or "host:port/path", the host a name, an IPv4
// address or a bracketed IPv6 address, the port from 1 to 65535); empty when it is one.
QString stationKeyProblem(QByteArrayView key);

} // namespace tunemark

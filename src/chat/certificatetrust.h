// What the person decided about the certificates of ircs:// chat servers, and the words that
// say why a certificate was not accepted.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QSslError>
#include <QString>
#include <QStringList>

namespace tunemark {

// Per server ("host:port"): either its certificate was verified through the system's
// certificate authorities once, or the person trusts one certificate of its own by its SHA-256
// fingerprint. A server known either way is never again offered a certificate to trust: any
// certificate that fails there is refused. Kept as one setting, a text of blank-separated
// entries "host:port=verified" and "host:port=sha256:<hex>".
class CertificateTrust {
public:
    enum class Kind { Unknown, Verified, Trusted };
    struct Entry {
        Kind kind = Kind::Unknown;
        QByteArray fingerprint; // Trusted: the SHA-256 of the certificate, raw bytes
    };

    // At most this many servers are remembered; the text is read no further.
    static constexpr qsizetype maxServers = 200;

    // Entries that do not read are skipped.
    static CertificateTrust fromText(QByteArrayView text);
    QByteArray toText() const;

    Entry entry(const QString& server) const;
    void setVerified(const QString& server);
    void setTrusted(const QString& server, const QByteArray& fingerprint);

    // The key a server is kept under: the host in lower case, a colon and the port.
    static QString serverKey(const QString& host, quint16 port);

private:
    QMap<QByteArray, Entry> entries_;
};

// "AB:CD:..." as certificate fingerprints are usually shown.
QString formatFingerprint(const QByteArray& digest);

// Why a certificate was not accepted, one sentence piece per reason ("it is self-signed",
// "it was issued for other.example, not chat.example"), without repeats, for the host dialled.
QStringList certificateReasons(const QList<QSslError>& errors, const QString& host);

} // namespace tunemark

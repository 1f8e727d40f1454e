/*
 * Reads and writes the remembered certificate decisions as one line of text, and turns Qt's SSL
 * errors into sentences for a person. fromText fills a map keyed by lower-case server key, the
 * setters change that map, and toText writes it back in the form fromText accepts. Both ways in
 * apply the same rules for keys, digest length and the number of servers, so an entry that was
 * stored also survives the next reading. The error half keeps no state: certificateReasons drops
 * what would be said twice and asks reasonFor for each sentence.
 */
#include "chat/certificatetrust.h"

#include <QDateTime>
#include <QSslCertificate>

#include <algorithm>

namespace tunemark {

namespace {

constexpr QByteArrayView verifiedWord = "verified";
constexpr QByteArrayView sha256Prefix = "sha256:";
// In raw bytes; the text form takes two hex digits per byte, so 64.
constexpr qsizetype sha256Size = 32;

// A server key as it may appear in the text: no blank, no '=', something on both sides of
// the last colon.
bool isServerKey(QByteArrayView key) {
    // The last colon is the one before the port, as an IPv6 host has colons of its own. In
    // "chat.example:6697" it is at 12; ":6697" and "chat.example:" are refused.
    const qsizetype colon = key.lastIndexOf(':');
    if (colon <= 0 || colon == key.size() - 1)
        return false;
    // A blank ends an entry and '=' ends the key in the saved text, so a key holding either could
    // not be read back.
    for (const char c : key) {
        if (c <= ' ' || c == '=' || c == 0x7f)
            return false;
    }
    return true;
}

// At most three names are written out: a, b, c, d becomes "a, b, c, ...", which keeps the sentence
// short for a certificate that covers many hosts.
QString names(const QStringList& list) {
    return list.size() <= 3 ? list.join(QStringLiteral(", "))
                            : list.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral(", ...");
}

// The names a certificate was issued for: its alternative names, else its common name.
QStringList issuedFor(const QSslCertificate& certificate) {
    QStringList found;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it) {
        if ((it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry) &&
            !found.contains(it.value()))
            found.append(it.value());
    }
    // The common name counts only when there is no DNS or IP alternative name; alternatives of
    // other kinds, such as e-mail, do not stop this fallback.
    if (found.isEmpty())
        found = certificate.subjectInfo(QSslCertificate::CommonName);
    return found;
}

// Prefers the organization to the common name and takes the first value of either; empty when the
// certificate gives neither.
QString issuerOf(const QSslCertificate& certificate) {
    QStringList issuer = certificate.issuerInfo(QSslCertificate::Organization);
    if (issuer.isEmpty())
        issuer = certificate.issuerInfo(QSslCertificate::CommonName);
    return issuer.isEmpty() ? QString() : issuer.constFirst();
}

// Must list the same codes as the unknown issuer group in reasonFor, since certificateReasons uses
// it to leave that sentence out.
bool isUnknownIssuer(QSslError::SslError error) {
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::InvalidCaCertificate:
    case QSslError::CertificateRejected:
        return true;
    default:
        return false;
    }
}

// UTC makes the day independent of the computer's time zone: 00:30 at UTC+2 still belongs to the
// day before.
QString day(const QDateTime& when) {
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd"));
}

// An error may come without a certificate, so each case that wants a date or a name from it has a
// wording that does without.
QString reasonFor(const QSslError& error, const QString& host) {
    const QSslCertificate certificate = error.certificate();
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("it is self-signed: no certificate authority vouches for it");
    case QSslError::CertificateExpired:
        return certificate.isNull()
                   ? QStringLiteral("it has expired")
                   : QStringLiteral("it expired on %1").arg(day(certificate.expiryDate()));
    case QSslError::CertificateNotYetValid:
        return certificate.isNull() ? QStringLiteral("it is not valid yet")
                                    : QStringLiteral("it is not valid before %1")
                                          .arg(day(certificate.effectiveDate()));
    case QSslError::HostNameMismatch: {
        const QStringList issued = certificate.isNull() ? QStringList() : issuedFor(certificate);
        // Both values go in through one arg() call, so a "%2" inside a certificate's name stays as
        // it is and is not filled in with the host.
        return issued.isEmpty()
                   ? QStringLiteral("it was issued for another host name, not %1").arg(host)
                   : QStringLiteral("it was issued for %1, not %2").arg(names(issued), host);
    }
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::InvalidCaCertificate:
    case QSslError::CertificateRejected: {
        const QString issuer = certificate.isNull() ? QString() : issuerOf(certificate);
        return issuer.isEmpty()
                   ? QStringLiteral("its issuer is not a certificate authority this computer knows")
                   : QStringLiteral("it was issued by \"%1\", which is not a certificate "
                                    "authority this computer knows")
                         .arg(issuer);
    }
    case QSslError::CertificateRevoked:
        return QStringLiteral("its issuer has revoked it");
    case QSslError::CertificateSignatureFailed:
    case QSslError::UnableToDecryptCertificateSignature:
    case QSslError::UnableToDecodeIssuerPublicKey:
        return QStringLiteral("its signature does not check out");
    case QSslError::NoPeerCertificate:
        return QStringLiteral("the server showed no certificate");
    default:
        return QStringLiteral("it did not pass the check (%1)").arg(error.errorString());
    }
}

} // namespace

CertificateTrust CertificateTrust::fromText(QByteArrayView text) {
    CertificateTrust trust;
    qsizetype pos = 0;
    // Only accepted entries count towards the limit; skipped ones do not use it up.
    while (pos < text.size() && trust.entries_.size() < maxServers) {
        qsizetype end = text.indexOf(' ', pos);
        if (end < 0)
            end = text.size();
        // Two blanks in a row give an empty item, which has no '=' and is skipped below.
        const QByteArrayView item = text.sliced(pos, end - pos);
        pos = end + 1;
        const qsizetype equals = item.indexOf('=');
        if (equals < 0 || !isServerKey(item.first(equals)))
            continue;
        const QByteArrayView value = item.sliced(equals + 1);
        Entry entry;
        if (value == verifiedWord) {
            entry.kind = Kind::Verified;
        } else if (value.startsWith(sha256Prefix)) {
            const QByteArrayView hex = value.sliced(sha256Prefix.size());
            // fromHex skips characters that are not hex digits, so the size alone proves little:
            // 63 digits and one stray character still give 32 bytes. Turning the digest back into
            // hex and comparing catches that, while capital digits are accepted.
            const QByteArray digest = QByteArray::fromHex(hex.toByteArray());
            if (hex.size() != 2 * sha256Size || digest.size() != sha256Size ||
                digest.toHex() != hex.toByteArray().toLower())
                continue;
            entry.kind = Kind::Trusted;
            entry.fingerprint = digest;
        } else {
            continue;
        }
        // When a server appears twice, the later entry replaces the earlier one.
        trust.entries_.insert(item.first(equals).toByteArray().toLower(), entry);
    }
    return trust;
}

// The map is sorted by key, so equal contents give equal text whatever order they were added in.
QByteArray CertificateTrust::toText() const {
    QByteArray text;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        if (!text.isEmpty())
            text.append(' ');
        text.append(it.key());
        text.append('=');
        // Only Verified and Trusted are ever put in the map, so the other branch is Trusted with a
        // 32-byte digest.
        if (it->kind == Kind::Verified)
            text.append(verifiedWord);
        else
            text.append(sha256Prefix).append(it->fingerprint.toHex());
    }
    return text;
}

// An unknown server gives a default Entry, with Kind::Unknown and no fingerprint. Lower case here
// matches how keys are stored.
CertificateTrust::Entry CertificateTrust::entry(const QString& server) const {
    return entries_.value(server.toUtf8().toLower());
}

void CertificateTrust::setVerified(const QString& server) {
    // A malformed key, or a new server when the map is full, is ignored without notice. A server
    // already in the map can still be changed at the limit, and an earlier fingerprint is dropped.
    const QByteArray key = server.toUtf8().toLower();
    if (isServerKey(key) && (entries_.contains(key) || entries_.size() < maxServers))
        entries_.insert(key, Entry{Kind::Verified, {}});
}

void CertificateTrust::setTrusted(const QString& server, const QByteArray& fingerprint) {
    const QByteArray key = server.toUtf8().toLower();
    // Any other digest length would be written by toText but skipped by fromText, so it is refused
    // here.
    if (isServerKey(key) && fingerprint.size() == sha256Size &&
        (entries_.contains(key) || entries_.size() < maxServers))
        entries_.insert(key, Entry{Kind::Trusted, fingerprint});
}

QString CertificateTrust::serverKey(const QString& host, quint16 port) {
    const QString name = host.toLower();
    // A colon in the host means an IPv6 address, which gets brackets to set the port apart: "::1"
    // and 6697 give "[::1]:6697".
    return (name.contains(QLatin1Char(':')) ? QLatin1Char('[') + name + QLatin1Char(']') : name) +
           QLatin1Char(':') + QString::number(port);
}

// For display only: 32 bytes give 95 characters, 64 digits and 31 colons. The saved text uses
// plain hex, and fromText would not take this form.
QString formatFingerprint(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

QStringList certificateReasons(const QList<QSslError>& errors, const QString& host) {
    // A self-signed certificate also has no known issuer; saying so twice helps nobody.
    const bool selfSigned = std::any_of(errors.cbegin(), errors.cend(), [](const QSslError& e) {
        return e.error() == QSslError::SelfSignedCertificate ||
               e.error() == QSslError::SelfSignedCertificateInChain;
    });
    QStringList reasons;
    for (const QSslError& error : errors) {
        if (selfSigned && isUnknownIssuer(error.error()))
            continue;
        const QString reason = reasonFor(error, host);
        // Different error codes can share a sentence, for instance two unknown issuer codes for
        // one certificate, so repeats are found by comparing the finished text. The reasons keep
        // the order of the errors.
        if (!reasons.contains(reason))
            reasons.append(reason);
    }
    return reasons;
}

} // namespace tunemark

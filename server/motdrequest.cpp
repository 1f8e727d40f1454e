// Telling message requests, usage reports and everything else apart.
#include "motdrequest.h"

namespace tunemark::server {
namespace {

constexpr int RequestFields = 11;

bool isDigits(QByteArrayView s) {
    if (s.isEmpty() || s.size() > 9)
        return false;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool isMotdRequest(QByteArrayView d) {
    if (!d.startsWith("MOTD|") || !d.endsWith('|'))
        return false;
    for (const char c : d) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            return false;
    }
    // Personal data is sent without escaping, so a "|" typed into a name adds a field: count
    // at least the fields the request has, not exactly.
    const QByteArrayView fields = d.chopped(1);
    const qsizetype versionEnd = fields.indexOf('|', 5);
    if (versionEnd < 0 || !isDigits(fields.sliced(5, versionEnd - 5)))
        return false;
    return fields.count('|') + 1 >= RequestFields;
}

} // namespace

DatagramKind classifyDatagram(QByteArrayView datagram) {
    if (datagram.size() > MaxRequestBytes)
        return DatagramKind::Rejected;
    if (isMotdRequest(datagram))
        return DatagramKind::MotdRequest;
    if (datagram.startsWith("TIME|"))
        return DatagramKind::UsageReport;
    return DatagramKind::Rejected;
}

} // namespace tunemark::server

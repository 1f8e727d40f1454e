// Telling the datagrams the message server receives apart, kept apart from the socket so that
// it can be tested and fuzzed as a plain function of the bytes.
#pragma once

#include <QByteArrayView>

namespace tunemark::server {

enum class DatagramKind {
    MotdRequest, // answered with the reply file
    UsageReport, // "TIME|...": recorded only
    Rejected,    // anything else: recorded only
};

// Longer datagrams are rejected whatever they begin with: the program's own requests are a
// few hundred bytes at most.
inline constexpr qsizetype MaxRequestBytes = 1024;

// A message request is the program's whole request: "MOTD|", a version number of digits, then
// at least nine more fields, each ended by "|", and no control characters. A bare "MOTD|" is
// not answered, so the smallest answered request is already some way towards the reply's size.
DatagramKind classifyDatagram(QByteArrayView datagram);

} // namespace tunemark::server

// Limits per sender: who a connection or datagram comes from, and a token bucket for each.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>

namespace tunemark::server {

// One IPv4 address, or one IPv6 /64 (what one subscriber usually gets), as a key.
QByteArray sourceKey(const QHostAddress& address);
// The source of a key as text, for a log or a database: "192.0.2.7", or "2001:db8:1:2::/64".
QString sourceName(const QByteArray& key);

// A token bucket per source: `burst` events at once, then one every `refillMs`. The table is
// bounded: when full, sources whose buckets are full again are forgotten, and if that frees
// nothing every new source shares one bucket, so spoofed senders cannot grow memory.
class SourceRateLimit final {
public:
    SourceRateLimit(int burst, int refillMs, int maxSources = 10000);

    // True when the source may have one more event now (and takes its token).
    bool take(const QByteArray& source, qint64 nowMs);

private:
    struct Bucket {
        double tokens;
        qint64 updatedMs;
    };
    void refill(Bucket& b, qint64 nowMs) const;

    int burst_;
    int refillMs_;
    int maxSources_;
    QHash<QByteArray, Bucket> buckets_;
    Bucket overflow_;
    qint64 prunedMs_ = -1000000;
};

} // namespace tunemark::server

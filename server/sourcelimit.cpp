// Per-source keys and token buckets.
#include "sourcelimit.h"

#include <algorithm>

namespace tunemark::server {

QByteArray sourceKey(const QHostAddress& address) {
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4); // also an IPv4-mapped IPv6 address
    if (v4) {
        QByteArray key(4, '\0');
        for (int i = 0; i < 4; ++i)
            key[i] = char((ip4 >> (24 - 8 * i)) & 0xff);
        return key;
    }
    const Q_IPV6ADDR ip6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(ip6.c), 8);
}

QString sourceName(const QByteArray& key) {
    if (key.size() == 4)
        return QHostAddress(quint32(uchar(key[0])) << 24 | quint32(uchar(key[1])) << 16 |
                            quint32(uchar(key[2])) << 8 | quint32(uchar(key[3])))
            .toString();
    Q_IPV6ADDR network{};
    std::copy_n(key.constData(), std::min<qsizetype>(key.size(), 8), network.c);
    return QHostAddress(network).toString() + QLatin1String("/64");
}

SourceRateLimit::SourceRateLimit(int burst, int refillMs, int maxSources)
    : burst_(burst), refillMs_(refillMs), maxSources_(maxSources), overflow_{double(burst), 0} {}

void SourceRateLimit::refill(Bucket& b, qint64 nowMs) const {
    if (nowMs > b.updatedMs) {
        b.tokens = std::min<double>(burst_, b.tokens + double(nowMs - b.updatedMs) / refillMs_);
        b.updatedMs = nowMs;
    }
}

bool SourceRateLimit::take(const QByteArray& source, qint64 nowMs) {
    auto it = buckets_.find(source);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxSources_ && nowMs - prunedMs_ >= 1000) {
            prunedMs_ = nowMs;
            for (auto b = buckets_.begin(); b != buckets_.end();) {
                refill(*b, nowMs);
                b = b->tokens >= burst_ ? buckets_.erase(b) : std::next(b);
            }
        }
        if (buckets_.size() >= maxSources_) {
            refill(overflow_, nowMs);
            if (overflow_.tokens < 1)
                return false;
            overflow_.tokens -= 1;
            return true;
        }
        it = buckets_.insert(source, Bucket{double(burst_), nowMs});
    }
    refill(*it, nowMs);
    if (it->tokens < 1)
        return false;
    it->tokens -= 1;
    return true;
}

} // namespace tunemark::server

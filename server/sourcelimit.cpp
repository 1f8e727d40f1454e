// Per-source keys, token buckets and time budgets.
#include "sourcelimit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tunemark::server {

// Turns a sender's address into a short key and meters each key in two ways: by events, with
// tokens that refill over time, and by thread time, with a balance that may go negative. Both
// meters bring an entry up to date only when it is looked at, using the clock reading the caller
// passes in, and fall back to one shared entry when their table is full. For time, waitSeconds
// comes before the work and charge after it.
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
    // The first 8 bytes are the /64 network; sourceName tells this key from an IPv4 one by its
    // length alone.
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
        // Fractions of a token are kept, so frequent calls lose nothing: with refillMs_ at 200,
        // 500 ms add 2.5 tokens, up to burst_.
        b.tokens = std::min<double>(burst_, b.tokens + double(nowMs - b.updatedMs) / refillMs_);
        b.updatedMs = nowMs;
    }
}

bool SourceRateLimit::take(const QByteArray& source, qint64 nowMs) {
    auto it = buckets_.find(source);
    if (it == buckets_.end()) {
        // A sweep walks the whole table, so a flood of new sources can start one at most once a
        // second.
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

// Half the minimum lets the first sweep run at once without overflowing nowNs - prunedNs_.
SourceTimeBudget::SourceTimeBudget(int perSecondMs, int maxSources)
    : perSecondNs_(double(perSecondMs) * 1e6), maxSources_(maxSources), overflow_{perSecondNs_, 0},
      prunedNs_(std::numeric_limits<qint64>::min() / 2) {}

void SourceTimeBudget::refill(Account& a, qint64 nowNs) const {
    if (nowNs > a.updatedNs) {
        a.savedNs =
            std::min(perSecondNs_, a.savedNs + double(nowNs - a.updatedNs) * perSecondNs_ / 1e9);
        a.updatedNs = nowNs;
    }
}

// The result may be the shared overflow_, and a later insert or erase in accounts_ can invalidate
// it, so it must not be kept.
SourceTimeBudget::Account& SourceTimeBudget::account(const QByteArray& source, qint64 nowNs) {
    auto it = accounts_.find(source);
    if (it == accounts_.end()) {
        // Sources with a full budget again are the same as new ones, so they can go.
        if (accounts_.size() >= maxSources_ && nowNs - prunedNs_ >= 1000000000) {
            prunedNs_ = nowNs;
            for (auto a = accounts_.begin(); a != accounts_.end();) {
                refill(*a, nowNs);
                a = a->savedNs >= perSecondNs_ ? accounts_.erase(a) : std::next(a);
            }
        }
        if (accounts_.size() >= maxSources_) {
            refill(overflow_, nowNs);
            return overflow_;
        }
        it = accounts_.insert(source, Account{perSecondNs_, nowNs});
    }
    refill(*it, nowNs);
    return *it;
}

int SourceTimeBudget::waitSeconds(const QByteArray& source, qint64 nowNs) {
    if (!enabled())
        return 0;
    const Account& a = account(source, nowNs);
    if (a.savedNs >= 0)
        return 0;
    // At 200 ms a second, a debt of 300 ms is 1.5 seconds of refill, rounded up to 2 so the source
    // is not told to return too early.
    return int(std::ceil(-a.savedNs / perSecondNs_));
}

void SourceTimeBudget::charge(const QByteArray& source, qint64 ns, qint64 nowNs) {
    if (!enabled() || ns <= 0)
        return;
    Account& a = account(source, nowNs);
    // At 200 ms a second the debt stops at 1000 ms, which 5 seconds of refill pay off.
    a.savedNs = std::max(a.savedNs - double(ns), -perSecondNs_ * MaxDebtSeconds);
}

} // namespace tunemark::server

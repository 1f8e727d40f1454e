// Limits per sender: who a connection or datagram comes from, a token bucket for each, and a
// share of the server's time for each.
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

// The time of the server's one thread each source may take: `perSecondMs` every second, up to
// a second's worth saved. Work is charged once it is done, since its cost is known only then,
// so a source can owe time; while it owes, it gets no more until the debt is paid off. The debt
// is bounded, so a source that stops asking is served again within MaxDebtSeconds. The table
// is bounded as SourceRateLimit's is.
class SourceTimeBudget final {
public:
    explicit SourceTimeBudget(int perSecondMs, int maxSources = 10000);

    static constexpr int MaxDebtSeconds = 5;

    // False with a budget of 0: nothing is counted and every source may go on.
    bool enabled() const { return perSecondNs_ > 0; }
    // 0 when the source may start more work now, else the whole seconds until it may.
    int waitSeconds(const QByteArray& source, qint64 nowNs);
    void charge(const QByteArray& source, qint64 ns, qint64 nowNs);

private:
    struct Account {
        double savedNs; // below zero: owed
        qint64 updatedNs;
    };
    Account& account(const QByteArray& source, qint64 nowNs);
    void refill(Account& a, qint64 nowNs) const;

    double perSecondNs_;
    int maxSources_;
    QHash<QByteArray, Account> accounts_;
    Account overflow_;
    qint64 prunedNs_;
};

} // namespace tunemark::server

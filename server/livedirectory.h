#pragma once

#include "yprequest.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>
#include <vector>

namespace tunemark::server {

struct DirectorySettings {
    // An SQLite file, or "postgresql://user[:password]@host[:port]/database" for a directory
    // several servers share.
    QString location = QStringLiteral("tunemark-directory.sqlite");
    int touchFreqSeconds = 60; // what stream servers are told; they touch this often
    int expirySeconds = 0;     // a listing not touched for this long goes; 0: 3 touch periods
    int maxPerAddress = 20;    // listings one announcing IPv4 address or IPv6 /64 may hold
    int maxListings = 100000;  // listings in all
    // How long an SQLite write waits for another process's lock before the store counts as
    // away; the server's one thread waits with it.
    int busyTimeoutMs = 1000;
    int expiry() const { return expirySeconds > 0 ? expirySeconds : 3 * touchFreqSeconds; }
};

// One stream a stream server announced.
struct Listing {
    QString uuid;      // public id of the listing (the session id stays secret)
    QString announcer; // the announcing address
    QString name;
    QString genre;
    QString description;
    QString url;
    QString listenUrl;
    QString contentType;
    QString codec;
    QString song;
    int bitrate = 0;
    int channels = 0;
    int samplerate = 0;
    int listeners = 0;
    int maxListeners = 0;
    qint64 addedMs = 0;   // milliseconds since the epoch, of the first add
    qint64 touchedMs = 0; // of the last add or touch
};

struct YpAnswer {
    bool ok = false;
    QString message;
    QByteArray sid; // on a successful add
};

// The live directory: the streams stream servers announce, kept in a database so a restart
// loses nothing and session ids stay valid. SQLite (one server) or PostgreSQL (several servers
// behind a load balancer, each reading the others' changes from the database).
//
// Touches arrive far more often than anything else. A touch of a session this server knows
// (from its add, an earlier touch or the last reading of the listings) is answered from memory
// and written with the others in one statement per batch, at least every FlushMs; only the
// first touch of a session it does not know yet reads the database. Adds and removes are
// committed before they are answered.
//
// When the database stops answering (a PostgreSQL restart, a lost connection, SQLite busy or
// failing to write), the directory is away: adds are refused with a message that says so,
// touches of known sessions are kept in memory, and it connects again by itself, waiting
// twice as long after each failed try (up to MaxRetryMs), then writes what it kept.
class LiveDirectory : public QObject {
    Q_OBJECT
public:
    // The longest a touch waits in memory while the database answers.
    static constexpr int FlushMs = 250;
    static constexpr int FirstRetryMs = 250;
    static constexpr int MaxRetryMs = 4000;

    explicit LiveDirectory(DirectorySettings settings, QObject* parent = nullptr);
    ~LiveDirectory() override;

    // Opens (and when needed creates) the database; false with the reason in `error`.
    bool open(QString& error);
    bool shared() const { return shared_; }
    const DirectorySettings& settings() const { return settings_; }

    // Whether the database answered the last statement; false while the directory is away.
    bool available() const { return open_ && available_; }
    // Why the database is away, in words for an operator, and since when (ms since the epoch).
    QString awayReason() const { return awayReason_; }
    qint64 awaySinceMs() const { return awaySinceMs_; }
    // Asks the database whether it answers (at most once a second; a write lock for SQLite)
    // and returns available().
    bool check();

    // Carries out one request from the announcing address. `nowMs`: milliseconds since the
    // epoch.
    //
    // One stream (one listenurl) has one listing. An announcer is its IPv4 address or its IPv6
    // /64, as one subscriber usually gets a whole /64: it may hold settings().maxPerAddress
    // listings, and once the directory is three quarters full, an announcer that holds one gets
    // no more, so the rest stays for stream servers not listed yet. An announcer's add of a
    // stream it lists replaces its listing; a stream another announcer lists stays theirs until
    // it expires, unless the add comes from the stream's own host and theirs did not.
    YpAnswer handle(const YpRequest& request, const QHostAddress& announcer, qint64 nowMs);

    // The listings touched within the expiry time, oldest first; empty, and available() false,
    // when the database does not answer.
    std::vector<Listing> listings(qint64 nowMs);
    // Deletes listings not touched within the expiry time; how many went.
    int expire(qint64 nowMs);

    // One more play of the station with this public id (a listing's or a catalogue station's).
    void countClick(const QString& stationId);
    QHash<QString, qint64> clicks();

    // Grows with every change this server made (add, remove, expiry; touches and clicks too).
    quint64 changes() const { return changes_; }
    // Grows with every change of which stations are listed.
    quint64 membershipChanges() const { return membershipChanges_; }

    // Writes the touches and clicks waiting in memory; also done by a timer.
    void commit();

signals:
    void availabilityChanged(bool available);

private:
    struct Touch {
        int listeners = 0;
        int maxListeners = 0;
        QString song;
        QString codec;
        qint64 touchedMs = 0;
    };

    bool connectStore(QString& error);
    void closeStore();
    void reconnect();
    bool probe();
    // After a failed statement: whether the database is away (then the directory is marked so).
    bool storeFailed(const QSqlError& error, const char* what);
    void markAway(const QString& reason);
    YpAnswer away() const;
    YpAnswer add(const YpRequest& request, const QHostAddress& announcer, qint64 nowMs);
    bool upgrade(QSqlQuery& query);
    YpAnswer touch(const YpRequest& request, qint64 nowMs);
    YpAnswer remove(const YpRequest& request);
    bool flushTouches();
    QSqlQuery& touchBatch(int rows);
    bool exec(QSqlQuery& query, const char* what);
    void begin();
    bool end();
    QSqlQuery prepared(const QString& text);
    YpAnswer failure(const QString& message);

    DirectorySettings settings_;
    QString connectionName_;
    bool shared_ = false;
    bool open_ = false;
    bool available_ = false;
    bool inTransaction_ = false;
    bool recovering_ = false;
    QString awayReason_;
    qint64 awaySinceMs_ = 0;
    qint64 checkedAtMs_ = 0;
    int retryMs_ = FirstRetryMs;
    QTimer commitTimer_;
    QTimer flushTimer_;
    QTimer expiryTimer_;
    QTimer retryTimer_;
    // Sessions known to be live, with the last touch this server knows of.
    QHash<QByteArray, qint64> sessions_;
    // Touches not written yet, one per session (the last).
    QHash<QByteArray, Touch> touches_;
    // The statements that write 1, 2, 4 ... 64 touches at once, prepared when first used.
    std::array<std::unique_ptr<QSqlQuery>, 7> touchBatches_;
    quint64 changes_ = 0;
    quint64 membershipChanges_ = 0;
};

// A new session id: 128 random bits from the system's source, as 32 hex digits.
QByteArray newSessionId();

} // namespace tunemark::server

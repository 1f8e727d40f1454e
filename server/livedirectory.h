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
// Touches arrive far more often than anything else; they are written in one transaction per
// turn of the event loop, which is what lets one SQLite file keep up with a large directory.
// Adds and removes are committed before they are answered.
class LiveDirectory : public QObject {
    Q_OBJECT
public:
    explicit LiveDirectory(DirectorySettings settings, QObject* parent = nullptr);
    ~LiveDirectory() override;

    // Opens (and when needed creates) the database; false with the reason in `error`.
    bool open(QString& error);
    bool shared() const { return shared_; }
    const DirectorySettings& settings() const { return settings_; }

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

    // The listings touched within the expiry time, oldest first.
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

    // Writes the touches waiting for the end of the turn; also done by the event loop.
    void commit();

private:
    YpAnswer add(const YpRequest& request, const QHostAddress& announcer, qint64 nowMs);
    bool upgrade(QSqlQuery& query);
    YpAnswer touch(const YpRequest& request, qint64 nowMs);
    YpAnswer remove(const YpRequest& request);
    bool exec(QSqlQuery& query, const char* what);
    void begin();
    QSqlQuery prepared(const QString& text);
    YpAnswer failure(const QString& message);

    DirectorySettings settings_;
    QString connectionName_;
    bool shared_ = false;
    bool open_ = false;
    bool inTransaction_ = false;
    QTimer commitTimer_;
    QTimer expiryTimer_;
    std::unique_ptr<QSqlQuery> touchQuery_;
    quint64 changes_ = 0;
    quint64 membershipChanges_ = 0;
};

// A new session id: 128 random bits from the system's source, as 32 hex digits.
QByteArray newSessionId();

} // namespace tunemark::server

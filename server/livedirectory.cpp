#include "livedirectory.h"

#include "log.h"
#include "sourcelimit.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <bit>
#include <tuple>

namespace tunemark::server {
namespace {

const char* const schema[] = {
    "CREATE TABLE IF NOT EXISTS yp_listing ("
    " sid VARCHAR(64) PRIMARY KEY,"
    " uuid VARCHAR(40) NOT NULL,"
    " announcer VARCHAR(64) NOT NULL,"
    " network VARCHAR(64) NOT NULL DEFAULT '',"
    " name TEXT NOT NULL,"
    " genre TEXT NOT NULL,"
    " description TEXT NOT NULL,"
    " url TEXT NOT NULL,"
    " listen_url TEXT NOT NULL,"
    " content_type TEXT NOT NULL,"
    " codec TEXT NOT NULL,"
    " song TEXT NOT NULL,"
    " bitrate INTEGER NOT NULL,"
    " channels INTEGER NOT NULL,"
    " samplerate INTEGER NOT NULL,"
    " listeners INTEGER NOT NULL,"
    " max_listeners INTEGER NOT NULL,"
    " added_ms BIGINT NOT NULL,"
    " touched_ms BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS yp_click ("
    " station VARCHAR(64) PRIMARY KEY,"
    " clicks BIGINT NOT NULL)",
};

// After upgrade(), which gives a directory of an earlier version its network column. Every
// touch writes a new row version into each index (touched_ms is indexed), so there are no more
// than three: an add counts its announcer's listings by a pass over the live rows, as it counts
// all of them, and needs no index of its own for that.
const char* const indices[] = {
    "DROP INDEX IF EXISTS yp_listing_announcer",
    "DROP INDEX IF EXISTS yp_listing_network",
    "CREATE INDEX IF NOT EXISTS yp_listing_listen_url ON yp_listing (listen_url)",
    "CREATE INDEX IF NOT EXISTS yp_listing_touched ON yp_listing (touched_ms)",
};

// Past this share of settings().maxListings, an announcer that holds a listing gets no more.
constexpr int ReservedFromQuarters = 3;

// Whether the announcer is the host the stream address names.
bool isStreamHost(const QHostAddress& announcer, const QString& listenUrl) {
    const QHostAddress host(QUrl(listenUrl).host());
    return !host.isNull() && host.isEqual(announcer, QHostAddress::ConvertV4MappedToIPv4);
}

// Equals the width of the announcer column: PostgreSQL refuses a longer value, while SQLite does
// not enforce the width.
constexpr int MaxAnnouncerChars = 64;

// SQLite's result codes (the primary code in the low byte) that say the file cannot be used
// now rather than that a statement is wrong: busy, locked, read-only, I/O error, corrupt, full,
// cannot open, protocol, not a database.
bool sqliteStoreError(const QSqlError& error) {
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number) & 0xff;
    if (!number)
        return false;
    for (int away : {5, 6, 8, 10, 11, 13, 14, 15, 26}) {
        if (code == away)
            return true;
    }
    return false;
}

QString errorText(const QSqlError& error) {
    QString text = error.text().simplified();
    return text.isEmpty() ? QStringLiteral("no answer") : text;
}

} // namespace

// Four 32-bit words from the system's generator make 16 bytes, so the id is 32 hex digits and fits
// the 64 characters of the sid column. It has to be hard to guess, as touch() and remove() find a
// listing by it alone.
QByteArray newSessionId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

LiveDirectory::LiveDirectory(DirectorySettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)),
      connectionName_(QStringLiteral("live-directory-%1").arg(quintptr(this), 0, 16)) {
    commitTimer_.setSingleShot(true);
    commitTimer_.setInterval(0);
    connect(&commitTimer_, &QTimer::timeout, this, &LiveDirectory::commit);
    // Often enough that a listing goes within a quarter of the expiry time after it expired.
    expiryTimer_.setInterval(std::clamp(settings_.expiry() * 250, 250, 30000));
    connect(&expiryTimer_, &QTimer::timeout, this,
            [this] { expire(QDateTime::currentMSecsSinceEpoch()); });
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(FlushMs);
    connect(&flushTimer_, &QTimer::timeout, this, &LiveDirectory::commit);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &LiveDirectory::reconnect);
}

LiveDirectory::~LiveDirectory() {
    commit();
    closeStore();
    QSqlDatabase::removeDatabase(connectionName_);
}

bool LiveDirectory::open(QString& error) {
    const QString& location = settings_.location;
    QSqlDatabase db;
    if (location.startsWith(QLatin1String("postgresql://")) ||
        location.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(location);
        if (!url.isValid() || url.host().isEmpty()) {
            error = QStringLiteral("%1 is not postgresql://user@host[:port]/database")
                        .arg(url.toDisplayString(QUrl::RemovePassword));
            return false;
        }
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName_);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setDatabaseName(url.path().mid(1));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        // Trying to connect blocks the server's thread: a database that does not answer at all
        // costs it a few seconds per try, not the system's minutes.
        db.setConnectOptions(QStringLiteral("connect_timeout=3"));
        shared_ = true;
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        db.setDatabaseName(location);
        db.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(settings_.busyTimeoutMs));
    }
    if (!db.isValid()) {
        error = QStringLiteral("no database driver for %1").arg(shared_ ? "PostgreSQL" : "SQLite");
        return false;
    }
    if (!connectStore(error))
        return false;
    open_ = true;
    available_ = true;
    expiryTimer_.start();
    return true;
}

bool LiveDirectory::connectStore(QString& error) {
    const QString& location = settings_.location;
    const QString shown = QUrl(location).toDisplayString(QUrl::RemovePassword);
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.open()) {
        error = QStringLiteral("cannot open the directory %1: %2")
                    .arg(shown, errorText(db.lastError()));
        return false;
    }
    QSqlQuery q(db);
    if (shared_) {
        // A commit need not wait for the server's disk: a listing lost in a database crash
        // comes back with the stream server's next try (a touch that fails makes it add again).
        if (!q.exec(QStringLiteral("SET synchronous_commit TO off"))) {
            error = QStringLiteral("cannot set up the directory: %1").arg(errorText(q.lastError()));
            return false;
        }
    } else {
        // A write-ahead log lets readers and the writer go on together, and a commit costs
        // one sequential write rather than a sync of the whole file.
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
            if (!q.exec(QLatin1String(pragma))) {
                error = QStringLiteral("cannot set up the directory %1: %2")
                            .arg(location, errorText(q.lastError()));
                return false;
            }
        }
    }
    bool set = true;
    for (const char* statement : schema)
        set = set && q.exec(QLatin1String(statement));
    set = set && upgrade(q);
    for (const char* statement : indices)
        set = set && q.exec(QLatin1String(statement));
    if (!set) {
        error = QStringLiteral("cannot set up the directory %1: %2")
                    .arg(shown, errorText(q.lastError()));
        return false;
    }
    return true;
}

void LiveDirectory::closeStore() {
    commitTimer_.stop();
    inTransaction_ = false;
    for (auto& statement : touchBatches_)
        statement.reset();
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (db.isOpen())
        db.close();
}

bool LiveDirectory::probe() {
    QSqlQuery q(QSqlDatabase::database(connectionName_, false));
    // SQLite answers a read even while another process holds the write lock, so ask for that.
    const bool lock = !shared_ && !inTransaction_;
    if (!q.exec(lock ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SELECT 1"))) {
        storeFailed(q.lastError(), "asking the database");
        return false;
    }
    if (lock)
        q.exec(QStringLiteral("ROLLBACK"));
    return true;
}

bool LiveDirectory::check() {
    if (!open_)
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (available_ && now - checkedAtMs_ >= 1000) {
        checkedAtMs_ = now;
        probe();
    }
    return available();
}

void LiveDirectory::markAway(const QString& reason) {
    awayReason_ = reason;
    if (!available_)
        return;
    available_ = false;
    if (inTransaction_)
        QSqlDatabase::database(connectionName_, false).rollback();
    closeStore();
    if (recovering_)
        return;
    awaySinceMs_ = QDateTime::currentMSecsSinceEpoch();
    logLine(QStringLiteral("directory: the database is away (%1); trying again").arg(reason));
    retryMs_ = FirstRetryMs;
    retryTimer_.start(retryMs_);
    emit availabilityChanged(false);
}

void LiveDirectory::reconnect() {
    if (available_ || !open_)
        return;
    closeStore();
    QString error;
    bool up = connectStore(error);
    if (up) {
        // Tentatively back: a failure of what follows goes through markAway().
        available_ = true;
        recovering_ = true;
        up = probe() && flushTouches();
        recovering_ = false;
    }
    if (!up) {
        available_ = false;
        if (!error.isEmpty())
            awayReason_ = error;
        closeStore();
        retryMs_ = std::min(retryMs_ * 2, MaxRetryMs);
        retryTimer_.start(retryMs_);
        return;
    }
    logLine(
        QStringLiteral("directory: the database answers again after %1 s")
            .arg(double(QDateTime::currentMSecsSinceEpoch() - awaySinceMs_) / 1000.0, 0, 'f', 1));
    awayReason_.clear();
    checkedAtMs_ = QDateTime::currentMSecsSinceEpoch();
    emit availabilityChanged(true);
}

bool LiveDirectory::storeFailed(const QSqlError& error, const char* what) {
    logLine(QStringLiteral("directory: %1 failed: %2").arg(QLatin1String(what), errorText(error)));
    if (!available_)
        return true;
    bool gone = false;
    if (shared_) {
        // A statement PostgreSQL refused leaves the connection as it was; a lost one answers
        // nothing at all.
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (inTransaction_) {
            inTransaction_ = false;
            db.rollback();
        }
        QSqlQuery ping(db);
        gone = !ping.exec(QStringLiteral("SELECT 1"));
    } else {
        gone = sqliteStoreError(error);
    }
    if (gone)
        markAway(errorText(error));
    return gone;
}

YpAnswer LiveDirectory::away() const {
    if (available_)
        return {false, QStringLiteral("Directory unavailable"), {}};
    return {false,
            QStringLiteral("The directory cannot store listings right now; try again in a few"
                           " minutes"),
            {}};
}

bool LiveDirectory::upgrade(QSqlQuery& q) {
    // Several servers sharing PostgreSQL may start at once, so there the statement itself checks;
    // SQLite has no such form, and one server owns the file.
    if (!shared_ && q.exec(QLatin1String("SELECT network FROM yp_listing WHERE 0 = 1")))
        return true;
    const QString column = QStringLiteral("ALTER TABLE yp_listing ADD COLUMN %1 network"
                                          " VARCHAR(64) NOT NULL DEFAULT ''")
                               .arg(shared_ ? QLatin1String("IF NOT EXISTS") : QLatin1String());
    // Listings an earlier version wrote name their announcer only; its address is their network
    // (exact for IPv4, and such listings expire within minutes anyway).
    return q.exec(column) &&
           q.exec(QLatin1String("UPDATE yp_listing SET network = announcer WHERE network = ''"));
}

// Looks the connection up by name and does not keep a handle in the object, which would get in the
// way of removeDatabase(). Values are bound by position, in the order of the question marks.
QSqlQuery LiveDirectory::prepared(const QString& text) {
    QSqlQuery q(QSqlDatabase::database(connectionName_, false));
    q.prepare(text);
    return q;
}

bool LiveDirectory::exec(QSqlQuery& query, const char* what) {
    if (query.exec())
        return true;
    storeFailed(query.lastError(), what);
    return false;
}

// Joins the transaction already open, if there is one. If the database refuses to start one, the
// flag stays false, the statements that follow take effect singly, and the next call tries again.
void LiveDirectory::begin() {
    if (inTransaction_)
        return;
    inTransaction_ = QSqlDatabase::database(connectionName_, false).transaction();
    commitTimer_.start();
}

bool LiveDirectory::end() {
    commitTimer_.stop();
    if (!inTransaction_)
        return available_;
    inTransaction_ = false;
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (db.commit())
        return true;
    const QSqlError error = db.lastError();
    db.rollback();
    storeFailed(error, "committing");
    return false;
}

void LiveDirectory::commit() {
    flushTimer_.stop();
    if (!available_)
        return;
    if (!touches_.isEmpty())
        flushTouches();
    end();
}

QSqlQuery& LiveDirectory::touchBatch(int rows) {
    const int slot = std::countr_zero(unsigned(rows));
    std::unique_ptr<QSqlQuery>& statement = touchBatches_[slot];
    if (!statement && !shared_) {
        // SQLite runs in the server's process: one statement per row costs no round trip, and
        // an update by key is its quickest.
        statement = std::make_unique<QSqlQuery>(QSqlDatabase::database(connectionName_, false));
        statement->prepare(
            QStringLiteral("UPDATE yp_listing SET listeners = ?, max_listeners = ?, song = ?,"
                           " codec = CASE WHEN ? = '' THEN codec ELSE ? END, touched_ms = ?"
                           " WHERE sid = ? AND touched_ms >= ?"));
    }
    if (!statement) {
        // Both databases name a VALUES list's columns column1, column2 ...
        QStringList values;
        for (int i = 0; i < rows; ++i)
            values.append(QStringLiteral("(CAST(? AS VARCHAR(64)), CAST(? AS INTEGER),"
                                         " CAST(? AS INTEGER), CAST(? AS TEXT), CAST(? AS TEXT),"
                                         " CAST(? AS BIGINT))"));
        statement = std::make_unique<QSqlQuery>(QSqlDatabase::database(connectionName_, false));
        statement->prepare(
            QStringLiteral("UPDATE yp_listing SET listeners = t.column2, max_listeners = t.column3,"
                           " song = t.column4, codec = CASE WHEN t.column5 = '' THEN"
                           " yp_listing.codec ELSE t.column5 END, touched_ms = t.column6"
                           " FROM (VALUES %1) AS t WHERE yp_listing.sid = t.column1"
                           " AND yp_listing.touched_ms >= t.column6 - ? RETURNING sid")
                .arg(values.join(QLatin1Char(','))));
    }
    return *statement;
}

bool LiveDirectory::flushTouches() {
    // Touches go in batches of a power of two, so a few prepared statements serve any count.
    constexpr int Largest = 1 << (std::tuple_size_v<decltype(touchBatches_)> - 1);
    const qint64 expiryMs = qint64(settings_.expiry()) * 1000;
    std::vector<QByteArray> sids;
    sids.reserve(touches_.size());
    for (auto it = touches_.cbegin(); it != touches_.cend(); ++it)
        sids.push_back(it.key());
    QSet<QByteArray> written;
    begin();
    for (std::size_t done = 0; done < sids.size();) {
        int rows = shared_ ? Largest : 1;
        while (std::size_t(rows) > sids.size() - done)
            rows /= 2;
        QSqlQuery& q = touchBatch(rows);
        if (!shared_) {
            const QByteArray& sid = sids[done];
            const Touch& t = touches_[sid];
            const QString codec = t.codec.isNull() ? QStringLiteral("") : t.codec;
            for (const QVariant& v :
                 {QVariant(t.listeners), QVariant(t.maxListeners),
                  QVariant(t.song.isNull() ? QStringLiteral("") : t.song), QVariant(codec),
                  QVariant(codec), QVariant(t.touchedMs), QVariant(QString::fromLatin1(sid)),
                  QVariant(t.touchedMs - expiryMs)})
                q.addBindValue(v);
            if (exec(q, "writing touches") && q.numRowsAffected() > 0)
                written.insert(sid);
            else if (!available_)
                return false;
            ++done;
            continue;
        }
        for (int i = 0; i < rows; ++i) {
            const QByteArray& sid = sids[done + i];
            const Touch& t = touches_[sid];
            q.addBindValue(QString::fromLatin1(sid));
            q.addBindValue(t.listeners);
            q.addBindValue(t.maxListeners);
            // An empty text, not NULL, whatever the request left out.
            q.addBindValue(t.song.isNull() ? QStringLiteral("") : t.song);
            q.addBindValue(t.codec.isNull() ? QStringLiteral("") : t.codec);
            q.addBindValue(t.touchedMs);
        }
        q.addBindValue(expiryMs);
        if (exec(q, "writing touches")) {
            while (q.next())
                written.insert(q.value(0).toString().toLatin1());
        } else if (!available_) {
            return false; // kept for the next try
        }
        // (A batch the database refused as such is dropped, its sessions with it.)
        done += rows;
    }
    if (!end())
        return false;
    // A session another server removed, or that expired meanwhile, is not touched on.
    for (const QByteArray& sid : sids) {
        if (!written.contains(sid))
            sessions_.remove(sid);
    }
    touches_.clear();
    return true;
}

YpAnswer LiveDirectory::failure(const QString& message) {
    return {false, message, {}};
}

YpAnswer LiveDirectory::handle(const YpRequest& request, const QHostAddress& announcer,
                               qint64 nowMs) {
    if (!open_)
        return failure(QStringLiteral("Directory unavailable"));
    if (!request.problem.isEmpty())
        return failure(request.problem);
    switch (request.action) {
    case YpAction::Add:
        return add(request, announcer, nowMs);
    case YpAction::Touch:
        return touch(request, nowMs);
    case YpAction::Remove:
        return remove(request);
    case YpAction::Unknown:
        break;
    }
    return failure(QStringLiteral("Unknown action"));
}

YpAnswer LiveDirectory::add(const YpRequest& r, const QHostAddress& from, qint64 nowMs) {
    const QString announcer = from.toString().left(MaxAnnouncerChars);
    const QString network = sourceName(sourceKey(from));
    if (!available_)
        return away();
    begin();
    const qint64 liveSince = nowMs - qint64(settings_.expiry()) * 1000;
    // Every listing of the stream, live or expired but not swept yet.
    qint64 addedMs = nowMs;
    QSqlQuery same = prepared(
        QStringLiteral("SELECT sid, announcer, network, added_ms, touched_ms FROM yp_listing"
                       " WHERE listen_url = ?"));
    same.addBindValue(r.listenUrl);
    if (!exec(same, "looking up the stream"))
        return away();
    QStringList replaced;
    bool ownListing = false; // this announcer lists the stream already: the add replaces it
    bool takenOver = false;  // another announcer's listing goes to the stream's own host
    while (same.next()) {
        replaced.append(same.value(0).toString());
        if (same.value(4).toLongLong() < liveSince)
            continue;
        if (same.value(2).toString() == network) {
            // A stream server that announces a stream again (after a restart, or after a touch
            // went unanswered) keeps the first add time of its listing.
            ownListing = true;
            addedMs = std::min(addedMs, same.value(3).toLongLong());
        } else if (isStreamHost(from, r.listenUrl) &&
                   !isStreamHost(QHostAddress(same.value(1).toString()), r.listenUrl)) {
            takenOver = true;
        } else {
            // The first to list a stream keeps it, so nobody can take a listing over by
            // announcing its address under another name.
            end();
            return failure(QStringLiteral("This stream is listed already, from another address"));
        }
    }

    // A replaced listing frees what the new one takes.
    if (!ownListing) {
        QSqlQuery count = prepared(QStringLiteral(
            "SELECT COUNT(*) FROM yp_listing WHERE network = ? AND touched_ms >= ?"));
        count.addBindValue(network);
        count.addBindValue(liveSince);
        if (!exec(count, "counting listings") || !count.next())
            return away();
        const int held = count.value(0).toInt();
        if (held >= settings_.maxPerAddress) {
            end();
            return failure(network.endsWith(QLatin1String("/64"))
                               ? QStringLiteral("Too many listings from this /64 network")
                               : QStringLiteral("Too many listings from this address"));
        }
        if (!takenOver) {
            QSqlQuery total =
                prepared(QStringLiteral("SELECT COUNT(*) FROM yp_listing WHERE touched_ms >= ?"));
            total.addBindValue(liveSince);
            if (!exec(total, "counting listings") || !total.next())
                return away();
            const qint64 all = total.value(0).toLongLong();
            if (all >= settings_.maxListings) {
                end();
                return failure(QStringLiteral("The directory is full"));
            }
            if (held > 0 && all * 4 >= qint64(settings_.maxListings) * ReservedFromQuarters) {
                end();
                return failure(QStringLiteral("The directory is nearly full: only stream servers"
                                              " it does not list yet get in"));
            }
        }
    }

    for (const QString& sid : std::as_const(replaced)) {
        QSqlQuery drop = prepared(QStringLiteral("DELETE FROM yp_listing WHERE sid = ?"));
        drop.addBindValue(sid);
        if (!exec(drop, "replacing a listing"))
            return away();
    }
    const QByteArray sid = newSessionId();
    QSqlQuery insert = prepared(QStringLiteral(
        "INSERT INTO yp_listing (sid, uuid, announcer, network, name, genre, description, url,"
        " listen_url, content_type, codec, song, bitrate, channels, samplerate, listeners,"
        " max_listeners, added_ms, touched_ms)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, 0, 0, ?, ?)"));
    for (const QVariant& v :
         {QVariant(QString::fromLatin1(sid)),
          QVariant(QUuid::createUuid().toString(QUuid::WithoutBraces)), QVariant(announcer),
          QVariant(network), QVariant(r.name), QVariant(r.genre), QVariant(r.description),
          QVariant(r.url), QVariant(r.listenUrl), QVariant(r.contentType), QVariant(r.codec),
          QVariant(r.bitrate), QVariant(r.channels), QVariant(r.samplerate), QVariant(addedMs),
          QVariant(nowMs)})
        insert.addBindValue(v);
    if (!exec(insert, "adding a listing") || !end())
        return away();
    for (const QString& gone : std::as_const(replaced)) {
        sessions_.remove(gone.toLatin1());
        touches_.remove(gone.toLatin1());
    }
    sessions_.insert(sid, nowMs);
    ++changes_;
    ++membershipChanges_;
    if (takenOver)
        logLine(QStringLiteral("directory: %1 is listed by its own host now").arg(r.listenUrl));
    return {true, QStringLiteral("Successfully added"), sid};
}

YpAnswer LiveDirectory::touch(const YpRequest& r, qint64 nowMs) {
    const qint64 liveSince = nowMs - qint64(settings_.expiry()) * 1000;
    auto known = sessions_.find(r.sid);
    if (known == sessions_.end() || *known < liveSince) {
        // A session of another server, or one this server has not heard of for a while.
        if (!available_)
            return away();
        QSqlQuery q = prepared(QStringLiteral("SELECT touched_ms FROM yp_listing WHERE sid = ?"));
        q.addBindValue(QString::fromLatin1(r.sid));
        if (!exec(q, "looking up a session"))
            return away();
        if (!q.next() || q.value(0).toLongLong() < liveSince) {
            sessions_.remove(r.sid);
            return failure(QStringLiteral("SID not recognised"));
        }
        known = sessions_.insert(r.sid, nowMs);
    }
    *known = nowMs;
    Touch& t = touches_[r.sid];
    t.listeners = r.listeners;
    t.maxListeners = r.maxListeners;
    t.song = r.song;
    if (!r.codec.isEmpty())
        t.codec = r.codec;
    t.touchedMs = nowMs;
    if (!flushTimer_.isActive())
        flushTimer_.start();
    ++changes_;
    return {true, QStringLiteral("Touched"), {}};
}

YpAnswer LiveDirectory::remove(const YpRequest& r) {
    // Gone from this server's sessions whatever the database says.
    sessions_.remove(r.sid);
    touches_.remove(r.sid);
    if (!available_)
        return away();
    begin();
    QSqlQuery q = prepared(QStringLiteral("DELETE FROM yp_listing WHERE sid = ?"));
    q.addBindValue(QString::fromLatin1(r.sid));
    if (!exec(q, "removing a listing"))
        return away();
    const bool removed = q.numRowsAffected() > 0;
    if (!end())
        return away();
    if (!removed)
        return failure(QStringLiteral("SID not recognised"));
    ++changes_;
    ++membershipChanges_;
    return {true, QStringLiteral("Removed"), {}};
}

std::vector<Listing> LiveDirectory::listings(qint64 nowMs) {
    std::vector<Listing> out;
    if (!open_)
        return out;
    commit();
    if (!available_)
        return out;
    const qint64 liveSince = nowMs - qint64(settings_.expiry()) * 1000;
    QSqlQuery q = prepared(QStringLiteral(
        "SELECT uuid, announcer, name, genre, description, url, listen_url, content_type, codec,"
        " song, bitrate, channels, samplerate, listeners, max_listeners, added_ms, touched_ms, sid"
        " FROM yp_listing WHERE touched_ms >= ? ORDER BY added_ms, uuid"));
    q.setForwardOnly(true);
    q.addBindValue(liveSince);
    if (!exec(q, "reading the listings"))
        return out;
    // The sessions live now are those read, and those touched since (none: commit() wrote them).
    QHash<QByteArray, qint64> sessions;
    sessions.reserve(sessions_.size());
    while (q.next()) {
        Listing l;
        l.uuid = q.value(0).toString();
        l.announcer = q.value(1).toString();
        l.name = q.value(2).toString();
        l.genre = q.value(3).toString();
        l.description = q.value(4).toString();
        l.url = q.value(5).toString();
        l.listenUrl = q.value(6).toString();
        l.contentType = q.value(7).toString();
        l.codec = q.value(8).toString();
        l.song = q.value(9).toString();
        l.bitrate = q.value(10).toInt();
        l.channels = q.value(11).toInt();
        l.samplerate = q.value(12).toInt();
        l.listeners = q.value(13).toInt();
        l.maxListeners = q.value(14).toInt();
        l.addedMs = q.value(15).toLongLong();
        l.touchedMs = q.value(16).toLongLong();
        sessions.insert(q.value(17).toString().toLatin1(), l.touchedMs);
        out.push_back(std::move(l));
    }
    if (q.lastError().isValid()) {
        storeFailed(q.lastError(), "reading the listings");
        out.clear();
        return out;
    }
    sessions_ = std::move(sessions);
    return out;
}

int LiveDirectory::expire(qint64 nowMs) {
    if (!open_)
        return 0;
    commit();
    if (!available_)
        return 0;
    const qint64 liveSince = nowMs - qint64(settings_.expiry()) * 1000;
    QSqlQuery q = prepared(QStringLiteral("DELETE FROM yp_listing WHERE touched_ms < ?"));
    q.addBindValue(liveSince);
    if (!exec(q, "expiring listings"))
        return 0;
    const int gone = std::max(0, q.numRowsAffected());
    sessions_.removeIf([liveSince](const auto& session) { return session.value() < liveSince; });
    if (gone > 0) {
        ++changes_;
        ++membershipChanges_;
        logLine(QStringLiteral("directory: %1 listings expired").arg(gone));
    }
    return gone;
}

void LiveDirectory::countClick(const QString& stationId) {
    // A click while the database is away is not counted.
    if (!available())
        return;
    begin();
    QSqlQuery q = prepared(
        QStringLiteral("INSERT INTO yp_click (station, clicks) VALUES (?, 1)"
                       " ON CONFLICT (station) DO UPDATE SET clicks = yp_click.clicks + 1"));
    q.addBindValue(stationId.left(64));
    exec(q, "counting a click"); // committed with the turn's touches
    ++changes_;
}

QHash<QString, qint64> LiveDirectory::clicks() {
    QHash<QString, qint64> out;
    if (!open_)
        return out;
    commit();
    if (!available_)
        return out;
    QSqlQuery q = prepared(QStringLiteral("SELECT station, clicks FROM yp_click"));
    q.setForwardOnly(true);
    if (!exec(q, "reading clicks"))
        return out;
    while (q.next())
        out.insert(q.value(0).toString(), q.value(1).toLongLong());
    return out;
}

} // namespace tunemark::server

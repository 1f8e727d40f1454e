// The live directory's listing rules on its own, in SQLite and in a PostgreSQL of the test's
// own: who counts as one announcer, the room kept for stream servers not listed yet, one
// listing per stream, and a directory an earlier version wrote. Time is what the test says it
// is, so expiry needs no waiting.
#include "livedirectory.h"
#include "support/postgresserver.h"
#include "yprequest.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace tunemark::server;
using namespace tunemark::test;

namespace {

constexpr qint64 Start = 1'800'000'000'000; // ms since the epoch

// Name and URL are percent-encoded because an & or + inside them would otherwise be read as part
// of the form. The other fields are fixed, so announcements differ only in name, stream and
// sender.
QByteArray addForm(const QByteArray& name, const QString& listenUrl) {
    return "action=add&sn=" + QUrl::toPercentEncoding(QString::fromUtf8(name)) +
           "&genre=Jazz&type=audio%2Fmpeg&b=128&listenurl=" + QUrl::toPercentEncoding(listenUrl);
}

QHostAddress ip(const char* address) {
    return QHostAddress(QString::fromLatin1(address));
}

} // namespace

// One PostgreSQL server serves the whole run. location_ is set by emptyDirectory() and read by
// sql(), so sql() acts on the database of the latest emptyDirectory() call and needs one before
// it.
class TestLiveDirectory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void ipv6SubscriberIsOneAnnouncer_data() { backends(); }
    void ipv6SubscriberIsOneAnnouncer();
    void roomIsKeptForNewAnnouncers_data() { backends(); }
    void roomIsKeptForNewAnnouncers();
    void oneListingPerStream_data();
    void oneListingPerStream();
    void opensAnEarlierDirectory_data() { backends(); }
    void opensAnEarlierDirectory();
    void touchesAreWrittenTogether_data() { backends(); }
    void touchesAreWrittenTogether();
    void busyFileIsABlip();
    void cleanupTestCase();

private:
    void backends();
    // A directory with nothing in it.
    std::unique_ptr<LiveDirectory> emptyDirectory(DirectorySettings settings);
    // Runs SQL against the directory's database on a connection of the test's own.
    bool sql(const QStringList& statements);
    // The sender's address is passed apart from the form, as it need not be the host in the
    // stream's URL. Several rules below turn on whether the two match.
    YpAnswer add(LiveDirectory& d, const char* from, const QByteArray& name, const QString& url,
                 qint64 nowMs = Start) {
        return d.handle(parseYpRequest(addForm(name, url)), ip(from), nowMs);
    }

    QTemporaryDir dir_;
    std::unique_ptr<PostgresServer> postgres_;
    QString location_;
    // Counts up so that each SQLite row gets a file not used before: d1.sqlite, then d2.sqlite.
    // PostgreSQL has one database, whose table is dropped instead.
    int files_ = 0;
};

void TestLiveDirectory::initTestCase() {
    // Started once for all rows. If this fails, Qt Test runs none of the test slots, so they need
    // not check for the server.
    postgres_ = std::make_unique<PostgresServer>(QStringLiteral("127.0.6.3"), 5441);
    QVERIFY2(postgres_->start(), qPrintable(postgres_->errorString()));
}

void TestLiveDirectory::cleanupTestCase() {
    if (postgres_)
        QVERIFY2(postgres_->stop(), qPrintable(postgres_->errorString()));
}

// Gives the slot one row per backend. emptyDirectory() reads the column by its name, so a slot
// with rows of its own has to add a column called shared too.
void TestLiveDirectory::backends() {
    QTest::addColumn<bool>("shared");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

// Runs the statements in order and skips the rest once one has failed, or all of them if the
// connection did not open. The result is true only if everything worked.
bool TestLiveDirectory::sql(const QStringList& statements) {
    const QString name = QStringLiteral("test-side");
    bool ok = true;
    {
        // db and the query must be gone before removeDatabase(), which cannot cleanly drop a
        // connection still in use; the inner block ends them first. The next call can then use the
        // same connection name again.
        QSqlDatabase db;
        if (location_.startsWith(QLatin1String("postgresql://"))) {
            const QUrl url(location_);
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(url.host());
            db.setPort(url.port());
            // The URL's path begins with a slash, which is not part of the database name.
            db.setDatabaseName(url.path().mid(1));
            db.setUserName(url.userName());
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(location_);
        }
        ok = db.open();
        if (!ok)
            qWarning() << db.lastError().text();
        QSqlQuery q(db);
        for (const QString& s : statements) {
            if (ok && !q.exec(s)) {
                qWarning() << s << q.lastError().text();
                ok = false;
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Takes the backend from the current row, so it works only in a slot whose data has the shared
// column. Returns null after a warning if the database cannot be prepared, which callers check
// before use.
std::unique_ptr<LiveDirectory> TestLiveDirectory::emptyDirectory(DirectorySettings settings) {
    QFETCH(bool, shared);
    location_ =
        shared ? postgres_->url() : dir_.filePath(QStringLiteral("d%1.sqlite").arg(++files_));
    // Rows on PostgreSQL share one database, so listings of an earlier row would count against
    // this one's limits. The drop comes before open(), which then has to make the table afresh.
    if (shared && !sql({QStringLiteral("DROP TABLE IF EXISTS yp_listing")}))
        return nullptr;
    settings.location = location_;
    // Set to 60 whatever the caller passed. The tests reckon with a listing being gone 180 001 ms
    // after it was added.
    settings.touchFreqSeconds = 60;
    auto d = std::make_unique<LiveDirectory>(settings);
    QString error;
    if (!d->open(error)) {
        qWarning() << error;
        return nullptr;
    }
    return d;
}

void TestLiveDirectory::ipv6SubscriberIsOneAnnouncer() {
    DirectorySettings settings;
    settings.maxPerAddress = 5;
    const auto d = emptyDirectory(settings);
    QVERIFY(d);
    // A subscriber has a whole /64 to announce from: thirty of its addresses, two streams each.
    int accepted = 0;
    for (int i = 1; i <= 30; ++i) {
        // Base 16 gives ::1 to ::1e, all in 2001:db8:1:2::/64. Each add has a stream URL of its
        // own, so a refusal comes from the count and not from a stream already listed.
        const QByteArray from = "2001:db8:1:2::" + QByteArray::number(i, 16);
        for (int s = 0; s < 2; ++s) {
            const YpAnswer a =
                add(*d, from.constData(), "v6",
                    QStringLiteral("http://[2001:db8:1:2::1]:8000/%1-%2").arg(i).arg(s));
            // ok counts as 0 or 1. With a limit of 5 the addresses ::1 and ::2 get both streams in
            // and ::3 its first; the other 55 adds must be refused.
            accepted += a.ok;
            if (!a.ok)
                QCOMPARE(a.message, QStringLiteral("Too many listings from this /64 network"));
        }
    }
    QCOMPARE(accepted, 5);
    // The next /64 is someone else.
    QVERIFY(add(*d, "2001:db8:1:3::1", "next", QStringLiteral("http://[2001:db8:1:3::1]/a")).ok);

    // IPv4 addresses stay one each, whether they come as such or mapped into IPv6.
    for (int s = 0; s < 5; ++s)
        QVERIFY(add(*d, "192.0.2.1", "v4", QStringLiteral("http://192.0.2.1/%1").arg(s)).ok);
    QCOMPARE(add(*d, "::ffff:192.0.2.1", "v4", QStringLiteral("http://192.0.2.1/5")).message,
             QStringLiteral("Too many listings from this address"));
    QVERIFY(add(*d, "192.0.2.2", "v4", QStringLiteral("http://192.0.2.2/0")).ok);
    // Five and one from the two IPv6 networks, five and one from the two IPv4 addresses: the
    // refused adds left no listing behind.
    QCOMPARE(int(d->listings(Start).size()), 5 + 1 + 5 + 1);
}

void TestLiveDirectory::roomIsKeptForNewAnnouncers() {
    DirectorySettings settings;
    settings.maxPerAddress = 5;
    settings.maxListings = 8; // three quarters: 6
    const auto d = emptyDirectory(settings);
    QVERIFY(d);
    // Each stream sits on its announcer's own host, so no add here is refused over whose stream it
    // is.
    auto stream = [](int host, int n) {
        return QStringLiteral("http://192.0.2.%1:8000/%2").arg(host).arg(n);
    };
    for (int n = 0; n < 5; ++n)
        QVERIFY(add(*d, "192.0.2.1", "first", stream(1, n)).ok);
    QVERIFY(add(*d, "192.0.2.2", "second", stream(2, 0)).ok);
    // Six of eight: whoever is listed already waits, newcomers still get in.
    const YpAnswer more = add(*d, "192.0.2.2", "second", stream(2, 1));
    // The second announcer has one listing of the five it may have, so only the nearly-full rule
    // can refuse it.
    QVERIFY(!more.ok);
    QVERIFY2(more.message.startsWith(QLatin1String("The directory is nearly full")),
             qPrintable(more.message));
    QVERIFY(add(*d, "192.0.2.3", "third", stream(3, 0)).ok);
    QVERIFY(add(*d, "192.0.2.4", "fourth", stream(4, 0)).ok);
    // The third and fourth took places seven and eight. Being new no longer helps once all eight
    // are taken, and the message is a different one.
    QCOMPARE(add(*d, "192.0.2.5", "fifth", stream(5, 0)).message,
             QStringLiteral("The directory is full"));
    // A stream server announcing its streams again after a restart keeps them, full or not.
    QVERIFY(add(*d, "192.0.2.1", "first again", stream(1, 0), Start + 1000).ok);
    QVERIFY(add(*d, "192.0.2.2", "second again", stream(2, 0), Start + 1000).ok);
    const std::vector<Listing> listed = d->listings(Start + 1000);
    QCOMPARE(int(listed.size()), 8);
    // Counting the new names shows that the two listings were really replaced, not just that the
    // adds were answered with ok.
    QCOMPARE(
        std::count_if(listed.begin(), listed.end(),
                      [](const Listing& l) { return l.name.endsWith(QLatin1String("again")); }),
        2);
}

void TestLiveDirectory::oneListingPerStream_data() {
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("firstFrom");
    QTest::addColumn<QString>("firstUrl");
    QTest::addColumn<QString>("secondFrom");
    QTest::addColumn<QString>("secondUrl");
    // The time from the first add to the second. The one long gap, 180 * 1000 + 1, lets the first
    // listing expire before the second add arrives.
    QTest::addColumn<qint64>("laterMs");
    QTest::addColumn<QString>("listed");  // the name the one listing has in the end
    QTest::addColumn<QString>("refusal"); // what the second add is told; empty: it is listed

    const QString stream = QStringLiteral("http://192.0.2.9:8000/live");
    const QString other = QStringLiteral("listed already, from another address");
    struct Case {
        const char* name;
        QString firstFrom, firstUrl, secondFrom, secondUrl;
        qint64 laterMs;
        const char* listed;
        QString refusal;
    };
    const Case cases[] = {
        {"another address, other spelling", "192.0.2.1", stream, "192.0.2.2",
         QStringLiteral("HTTP://192.0.2.9:8000/live"), 1000, "first", other},
        {"another address of the same /64 is the same announcer",
         "2001:db8::1",
         QStringLiteral("http://[2001:db8::9]/live"),
         "2001:db8::2",
         QStringLiteral("http://[2001:DB8::9]:80/live"),
         1000,
         "second",
         {}},
        {"the same address replaces its own",
         "192.0.2.1",
         QStringLiteral("http://192.0.2.9/live"),
         "192.0.2.1",
         QStringLiteral("http://192.0.2.9:80/live"),
         1000,
         "second",
         {}},
        {"the stream's own host takes it over",
         "192.0.2.1",
         stream,
         "192.0.2.9",
         stream,
         1000,
         "second",
         {}},
        {"the stream's own host keeps it", "192.0.2.9", stream, "192.0.2.2", stream, 1000, "first",
         other},
        {"an expired listing frees the stream",
         "192.0.2.1",
         stream,
         "192.0.2.2",
         stream,
         180 * 1000 + 1,
         "second",
         {}},
        {"the path's case tells streams apart",
         "192.0.2.1",
         stream,
         "192.0.2.2",
         QStringLiteral("http://192.0.2.9:8000/Live"),
         1000,
         "first second",
         {}},
    };
    // Seven cases on two backends make 14 rows. backends() is not used because it would add two
    // rows of its own that lack the other columns.
    for (const bool shared : {false, true}) {
        for (const Case& c : cases) {
            QTest::addRow("%s, %s", shared ? "PostgreSQL" : "SQLite", c.name)
                << shared << c.firstFrom << c.firstUrl << c.secondFrom << c.secondUrl << c.laterMs
                << QString::fromLatin1(c.listed) << c.refusal;
        }
    }
}

void TestLiveDirectory::oneListingPerStream() {
    QFETCH(QString, firstFrom);
    QFETCH(QString, firstUrl);
    QFETCH(QString, secondFrom);
    QFETCH(QString, secondUrl);
    QFETCH(qint64, laterMs);
    QFETCH(QString, listed);
    QFETCH(QString, refusal);
    const auto d = emptyDirectory({});
    QVERIFY(d);
    const YpAnswer first = add(*d, qPrintable(firstFrom), "first", firstUrl);
    QVERIFY2(first.ok, qPrintable(first.message));
    const YpAnswer second = add(*d, qPrintable(secondFrom), "second", secondUrl, Start + laterMs);
    QCOMPARE(second.ok, refusal.isEmpty());
    if (!second.ok)
        QVERIFY2(second.message.contains(refusal), qPrintable(second.message));

    QStringList names;
    for (const Listing& l : d->listings(Start + laterMs))
        names.append(l.name);
    // The joined names also fix the order: where both streams are listed, "first second" wants the
    // earlier one in front.
    QCOMPARE(names.join(QLatin1Char(' ')), listed);
    // Whoever lost the stream has lost its session; the one listed touches on.
    const auto touch = [&](const YpAnswer& a) {
        // Both sessions are touched from the first announcer's address, also the second's. The sid
        // alone decides, so a touch from another address than the one that announced must still
        // work.
        return d
            ->handle(parseYpRequest("action=touch&listeners=1&sid=" + a.sid),
                     ip(qPrintable(firstFrom)), Start + laterMs + 1)
            .ok;
    };
    QCOMPARE(touch(first), listed.contains(QLatin1String("first")));
    if (second.ok)
        QVERIFY(touch(second));
}

void TestLiveDirectory::opensAnEarlierDirectory() {
    // The table as the version before this one made it: no network column.
    auto fresh = emptyDirectory({});
    QVERIFY(fresh);
    DirectorySettings one = fresh->settings();
    // The directory is closed before its table is replaced beneath it; only its settings are kept,
    // to open the same place again.
    fresh.reset();
    // arg() fills both %1 with Start, so the row was added and touched at Start and has not
    // expired when the test reads it.
    QVERIFY(sql({QStringLiteral("DROP TABLE yp_listing"),
                 QStringLiteral(
                     "CREATE TABLE yp_listing (sid VARCHAR(64) PRIMARY KEY, uuid VARCHAR(40) NOT "
                     "NULL, announcer VARCHAR(64) NOT NULL, name TEXT NOT NULL, genre TEXT NOT "
                     "NULL, description TEXT NOT NULL, url TEXT NOT NULL, listen_url TEXT NOT "
                     "NULL, content_type TEXT NOT NULL, codec TEXT NOT NULL, song TEXT NOT NULL, "
                     "bitrate INTEGER NOT NULL, channels INTEGER NOT NULL, samplerate INTEGER NOT "
                     "NULL, listeners INTEGER NOT NULL, max_listeners INTEGER NOT NULL, added_ms "
                     "BIGINT NOT NULL, touched_ms BIGINT NOT NULL)"),
                 QStringLiteral("CREATE INDEX yp_listing_announcer ON yp_listing (announcer)"),
                 QStringLiteral("INSERT INTO yp_listing VALUES ('00ff', 'u-1', '192.0.2.1', "
                                "'Earlier', 'Jazz', '', '', 'http://192.0.2.1/old', "
                                "'audio/mpeg', 'MP3', '', 128, 2, 44100, 3, 10, %1, %1)")
                     .arg(Start)}));
    // With a limit of one the earlier row uses up the whole allowance. If opening the old table
    // left that row out of the count, the add of /new below would be accepted.
    one.maxPerAddress = 1;
    LiveDirectory d(one);
    QString error;
    QVERIFY2(d.open(error), qPrintable(error));
    QCOMPARE(int(d.listings(Start).size()), 1);
    // The earlier listing counts for the address that announced it, and its session goes on.
    QCOMPARE(add(d, "192.0.2.1", "New", QStringLiteral("http://192.0.2.1/new")).message,
             QStringLiteral("Too many listings from this address"));
    QVERIFY(
        d.handle(parseYpRequest("action=touch&sid=00ff&listeners=4"), ip("192.0.2.1"), Start + 10)
            .ok);
    // The limit is still used up, yet this add passes because it names the stream already listed
    // and replaces it, leaving one listing.
    QVERIFY(add(d, "192.0.2.1", "Renamed", QStringLiteral("http://192.0.2.1/old"), Start + 20).ok);
    QCOMPARE(d.listings(Start + 20).at(0).name, QStringLiteral("Renamed"));
}

void TestLiveDirectory::touchesAreWrittenTogether() {
    DirectorySettings settings;
    // Above the 75 streams, which all come from one address.
    settings.maxPerAddress = 200;
    const auto d = emptyDirectory(settings);
    QVERIFY(d);
    // More sessions than one statement writes, and not a power of two.
    constexpr int Streams = 75;
    std::vector<QByteArray> sids;
    for (int i = 0; i < Streams; ++i) {
        const YpAnswer a = add(*d, "192.0.2.7", "S" + QByteArray::number(i),
                               QStringLiteral("http://192.0.2.7/s%1").arg(i));
        QVERIFY2(a.ok, qPrintable(a.message));
        sids.push_back(a.sid);
    }
    // The song is made from the listener count, so 7 listeners go with "Song 7" and values that
    // landed in the wrong session would show. The + in the form stands for a space.
    const auto touch = [&](const QByteArray& sid, int listeners, qint64 at) {
        return d->handle(
            parseYpRequest("action=touch&stype=Opus&st=Song+" + QByteArray::number(listeners) +
                           "&listeners=" + QByteArray::number(listeners) + "&sid=" + sid),
            ip("192.0.2.7"), at);
    };
    for (int i = 0; i < Streams; ++i)
        QVERIFY(touch(sids[i], i + 1, Start + 1000).ok);
    // A second touch of a session before the write replaces the first.
    QVERIFY(touch(sids[0], 500, Start + 2000).ok);
    // No commit() comes before this, so listings() itself has to account for touches that are
    // still waiting to be written.
    const std::vector<Listing> read = d->listings(Start + 2000);
    QCOMPARE(int(read.size()), Streams);
    for (const Listing& l : read) {
        // The number in the name, 12 from S12, finds the values to expect, so the order of the
        // listings does not matter.
        const int i = l.name.mid(1).toInt();
        const int listeners = i == 0 ? 500 : i + 1;
        QCOMPARE(l.listeners, listeners);
        QCOMPARE(l.song, QStringLiteral("Song %1").arg(listeners));
        QCOMPARE(l.codec, QStringLiteral("Opus"));
        // The time stored is that of the session's last touch, not that of the write that carried
        // them all.
        QCOMPARE(l.touchedMs, i == 0 ? Start + 2000 : Start + 1000);
    }

    // A listing another server removed: this one hears of it when it writes the touch, and
    // refuses the session's next.
    QVERIFY(sql({QStringLiteral("DELETE FROM yp_listing WHERE sid = '%1'")
                     .arg(QString::fromLatin1(sids[1]))}));
    QVERIFY(touch(sids[1], 9, Start + 3000).ok);
    d->commit();
    QCOMPARE(touch(sids[1], 9, Start + 4000).message, QStringLiteral("SID not recognised"));
    // A session past its expiry is not touched back to life.
    QCOMPARE(touch(sids[2], 9, Start + 1000 + 181'000).message,
             QStringLiteral("SID not recognised"));
    // Refused sessions are answers, not database trouble, so none of them may mark the directory
    // as away.
    QVERIFY(d->available());
}

void TestLiveDirectory::busyFileIsABlip() {
    // Another process holds the file's write lock for longer than the directory waits.
    DirectorySettings settings;
    // Sets up its own file without emptyDirectory(), which would look for a row's shared column
    // that this slot does not have.
    settings.location = dir_.filePath(QStringLiteral("busy.sqlite"));
    // Each attempt on the locked file gives up after 50 ms, so commit() below returns soon.
    settings.busyTimeoutMs = 50;
    LiveDirectory d(settings);
    QString error;
    QVERIFY2(d.open(error), qPrintable(error));
    // Added before the file is locked, so the directory already knows this session when the touch
    // arrives.
    const YpAnswer listed = add(d, "192.0.2.9", "Kept", QStringLiteral("http://192.0.2.9/kept"));
    QVERIFY(listed.ok);
    // Made after open(), so it counts only what follows: one change when the file is found busy
    // and a second when it is back.
    QSignalSpy changed(&d, &LiveDirectory::availabilityChanged);
    {
        // SQLite locks between connections, so a second one in this process does the work of
        // another process. Both objects live in this block so that they are gone before
        // removeDatabase().
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "holder");
        holder.setDatabaseName(settings.location);
        QVERIFY(holder.open());
        QSqlQuery lock(holder);
        // EXCLUSIVE takes the lock at once; a plain BEGIN would take none until its first read or
        // write.
        QVERIFY2(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(lock.lastError().text()));

        // The known session's touch is kept; writing it finds the file busy.
        const YpAnswer touched =
            d.handle(parseYpRequest("action=touch&listeners=7&st=Held&sid=" + listed.sid),
                     ip("192.0.2.9"), Start + 1000);
        QVERIFY2(touched.ok, qPrintable(touched.message));
        d.commit();
        QVERIFY(!d.available());
        QVERIFY(!d.check());
        QVERIFY2(d.awayReason().contains(QLatin1String("locked")), qPrintable(d.awayReason()));
        // check() found the directory still away, which is no change, so it adds no second signal.
        QCOMPARE(changed.count(), 1);
        // What cannot be stored or checked now is refused in words that say so.
        const QString later = QStringLiteral(
            "The directory cannot store listings right now; try again in a few minutes");
        QCOMPARE(add(d, "192.0.2.10", "New", QStringLiteral("http://192.0.2.10/new"), Start + 1000)
                     .message,
                 later);
        // An unknown sid could still be in the table, which cannot be read now. The answer must
        // therefore be to try later, not "SID not recognised", which would say the session is
        // gone.
        QCOMPARE(d.handle(parseYpRequest("action=touch&sid=0123456789abcdef0123456789abcdef"),
                          ip("192.0.2.9"), Start + 1000)
                     .message,
                 later);
        // Tries to connect again wait longer each time, so the lock stays held a while.
        QTest::qWait(600);
        // qWait() keeps the event loop running, so tries to connect can happen meanwhile; none may
        // succeed while the lock is held.
        QVERIFY(!d.available());
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // The test makes no call to bring the directory back; it has to recover by itself while this
    // macro runs the event loop. The 6000 ms leave room for the growing waits between tries.
    QTRY_VERIFY_WITH_TIMEOUT(d.available(), 6000);
    QCOMPARE(changed.count(), 2);
    QVERIFY(d.awayReason().isEmpty());
    const std::vector<Listing> read = d.listings(Start + 1000);
    QCOMPARE(int(read.size()), 1);
    // The add sent neither listeners nor a song, so both values can only come from the touch made
    // while the file was locked.
    QCOMPARE(read[0].listeners, 7);
    QCOMPARE(read[0].song, QStringLiteral("Held"));
    QVERIFY(add(d, "192.0.2.10", "New", QStringLiteral("http://192.0.2.10/new"), Start + 1000).ok);
}

QTEST_GUILESS_MAIN(TestLiveDirectory)
#include "tst_livedirectory.moc"

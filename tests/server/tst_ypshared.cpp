// Two tunemark-server instances sharing one live directory in PostgreSQL, as behind a load
// balancer: what a stream server tells one shows in the other's lists.
#include "httpclient.h"
#include "support/companionserver.h"
#include "support/postgresserver.h"
#include "ypclient.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark::test;

namespace {

// Both instances are asked on port 8000, so only the loopback address tells them apart.
const QString first = QStringLiteral("127.0.3.110");
const QString second = QStringLiteral("127.0.3.111");

using Record = QHash<QByteArray, QByteArray>;

// Splits the answer at its backslashes: parts[1] must be "fieldcount", parts[2] is the count n,
// then come n names and after them the values, n to a record. With n = 2 the names are parts 3 and
// 4, and the first record starts at part 5. An answer of another shape and a stream that is not
// listed both give an empty record, so callers can poll on isEmpty() or on a single field.
Record streamIn(const QString& host, const QByteArray& word, const QByteArray& listenUrl) {
    const QList<QByteArray> parts =
        httpGet(QStringLiteral("http://%1:8000/info-").arg(host) + QString::fromLatin1(word))
            .body.split('\\');
    if (parts.size() < 3 || parts[1] != "fieldcount")
        return {};
    const int n = parts[2].toInt();
    const QList<QByteArray> names = parts.mid(3, n);
    // Without n > 0 a count of zero would never move i on and the loop would not end. Parts left
    // over at the end, too few for a whole record, are passed over.
    for (qsizetype i = 3 + n; n > 0 && i + n <= parts.size(); i += n) {
        Record r;
        for (int f = 0; f < n; ++f)
            r.insert(names[f], parts[i + f]);
        if (r.value("listenurl") == listenUrl)
            return r;
    }
    return {};
}

// The whole answer (status line, head and body) to a GET of the path.
QByteArray rawGet(const QString& host, const QByteArray& path) {
    return rawExchange(host, 8000, "GET " + path + " HTTP/1.1\r\nHost: lists\r\n\r\n");
}

// Twelve bytes are exactly "HTTP/1.1 200": eight for the version, one space, three for the code. A
// shorter or empty answer just compares unequal, so a polling caller tries again.
QByteArray healthStatus(const QString& host) {
    return rawGet(host, "/healthz").left(12);
}

} // namespace

// Qt Test runs the slots in the order declared, and both tests use the servers and database that
// initTestCase started. So each test removes the streams it added, and the blip test starts the
// database again before it ends.
class TestYpShared : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void instancesShareTheDirectory();
    void directoryOutlivesADatabaseBlip();
    void cleanupTestCase();

private:
    // Declared first and so destroyed last: the servers' logs lie in it.
    QTemporaryDir dir_;
    std::unique_ptr<PostgresServer> postgres_;
    std::unique_ptr<CompanionServer> a_;
    std::unique_ptr<CompanionServer> b_;
};

// The database comes first because both instances are given its url on their command line.
void TestYpShared::initTestCase() {
    postgres_ = std::make_unique<PostgresServer>(QStringLiteral("127.0.6.1"), 5439);
    QVERIFY2(postgres_->start(), qPrintable(postgres_->errorString()));
    a_ = std::make_unique<CompanionServer>(
        QStringList{"--listen", first, "--udp-port", "0", "--motd-log",
                    dir_.filePath(QStringLiteral("a.log")), "--directory", postgres_->url()});
    QVERIFY2(a_->start(), qPrintable(a_->errorString()));
    b_ = std::make_unique<CompanionServer>(
        QStringList{"--listen", second, "--udp-port", "0", "--motd-log",
                    dir_.filePath(QStringLiteral("b.log")), "--directory", postgres_->url()});
    QVERIFY2(b_->start(), qPrintable(b_->errorString()));
    QVERIFY(a_->output().contains("directory shared in PostgreSQL"));
}

void TestYpShared::instancesShareTheDirectory() {
    // ypAddForm is given only the path, so the host and port here must match those it announces;
    // streamIn compares the whole url.
    const QByteArray url = "http://127.0.7.9:8000/shared";
    const YpReply added = ypPost(first, ypAddForm("Shared", "Dance", "/shared"));
    QVERIFY2(added.ok(), added.head.constData());
    QTRY_VERIFY_WITH_TIMEOUT(!streamIn(second, "Dance", url).isEmpty(), 5000);

    // The next touch reaches the other instance, which knows the session from the database.
    const YpReply touched =
        ypPost(second, "action=touch&sid=" + added.header("SID") + "&listeners=9&st=Beat");
    QVERIFY2(touched.ok(), touched.head.constData());
    QTRY_COMPARE_WITH_TIMEOUT(streamIn(first, "Dance", url).value("numplayers"), QByteArray("9"),
                              5000);
    // No second wait is needed: listeners and song came in one touch, so the record that shows 9
    // has the song too.
    QCOMPARE(streamIn(first, "Dance", url).value("song"), QByteArray("Beat"));

    QVERIFY(ypPost(second, "action=remove&sid=" + added.header("SID")).ok());
    QTRY_VERIFY_WITH_TIMEOUT(streamIn(first, "", url).isEmpty(), 5000);
    // Asked only after the first instance's list has dropped the stream, so the refusal shows that
    // the removal ended the session there as well.
    QVERIFY(!ypPost(first, "action=touch&sid=" + added.header("SID")).ok());
}

void TestYpShared::directoryOutlivesADatabaseBlip() {
    const QByteArray url = "http://127.0.7.9:8000/blip";
    const YpReply added = ypPost(first, ypAddForm("Blip", "Jazz", "/blip"));
    QVERIFY2(added.ok(), added.head.constData());
    const QByteArray sid = added.header("SID");
    // The other server learns the session from its first touch.
    QVERIFY(ypPost(second, "action=touch&sid=" + sid + "&listeners=3").ok());
    // Both must have read the 3 listeners before the database stops, since during the blip they
    // can list only what they read earlier.
    for (const QString& host : {first, second}) {
        QTRY_COMPARE_WITH_TIMEOUT(streamIn(host, "Jazz", url).value("numplayers"), QByteArray("3"),
                                  5000);
        QCOMPARE(healthStatus(host), QByteArray("HTTP/1.1 200"));
    }

    QVERIFY2(postgres_->stop(), qPrintable(postgres_->errorString()));
    QElapsedTimer away;
    away.start();
    for (const QString& host : {first, second}) {
        QTRY_COMPARE_WITH_TIMEOUT(healthStatus(host), QByteArray("HTTP/1.1 503"), 5000);
        const QByteArray health = rawGet(host, "/healthz");
        QVERIFY2(health.contains("The directory's database has not answered since"),
                 health.constData());
        // The lists stay as last read, and say so.
        const QByteArray list = rawGet(host, "/info-Jazz");
        // 110 is HTTP's warning code for a stale response; the leading line break ties the match
        // to the start of a header line.
        QVERIFY2(list.contains("\r\nWarning: 110 "), list.left(400).constData());
        QVERIFY(list.contains(url));
        // A touch of a known session is kept until the database is back; an add cannot be
        // stored, and the stream server is told so.
        const YpReply touched =
            ypPost(host, "action=touch&sid=" + sid + "&listeners=4&st=During+the+blip");
        QVERIFY2(touched.ok(), touched.head.constData());
        const YpReply refused = ypPost(host, ypAddForm("Later", "Jazz", "/later"));
        QVERIFY(!refused.ok());
        QCOMPARE(refused.header("YPMessage"),
                 QByteArray("The directory cannot store listings right now; try again in a few"
                            " minutes"));
    }
    // The checks above count towards the ten seconds: if they took 3200 ms, 6800 ms are left to
    // wait, and if they took longer than ten seconds, none.
    QTest::qWait(std::max<qint64>(0, 10000 - away.elapsed()));
    QVERIFY2(postgres_->start(), qPrintable(postgres_->errorString()));

    // Both find the database again by themselves and write what they kept.
    for (const QString& host : {first, second}) {
        // Health is awaited first, then the song. Both instances kept a touch with the same
        // values, so the result is the same whichever writes last.
        QTRY_COMPARE_WITH_TIMEOUT(healthStatus(host), QByteArray("HTTP/1.1 200"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(streamIn(host, "Jazz", url).value("song"),
                                  QByteArray("During the blip"), 5000);
        QVERIFY(!rawGet(host, "/info-Jazz").contains("\r\nWarning:"));
    }
    // The same add that both instances refused during the blip now succeeds. The touch that
    // follows goes to the other instance at once, without waiting for its list to show the stream.
    const YpReply later = ypPost(second, ypAddForm("Later", "Jazz", "/later"));
    QVERIFY2(later.ok(), later.head.constData());
    QVERIFY(ypPost(first, "action=touch&sid=" + later.header("SID") + "&listeners=1").ok());
    QVERIFY(ypPost(first, "action=remove&sid=" + sid).ok());
    QVERIFY(ypPost(second, "action=remove&sid=" + later.header("SID")).ok());
}

// Runs even when initTestCase failed halfway, hence the null checks. The instances stop before the
// database they use.
void TestYpShared::cleanupTestCase() {
    if (a_)
        QVERIFY(a_->stop());
    if (b_)
        QVERIFY(b_->stop());
    if (postgres_)
        QVERIFY2(postgres_->stop(), qPrintable(postgres_->errorString()));
}

QTEST_GUILESS_MAIN(TestYpShared)
#include "tst_ypshared.moc"

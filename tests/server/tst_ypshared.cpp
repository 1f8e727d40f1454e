// Two tunemark-server instances sharing one live directory in PostgreSQL, as behind a load
// balancer: what a stream server tells one shows in the other's lists.
#include "httpclient.h"
#include "support/companionserver.h"
#include "support/postgresserver.h"
#include "ypclient.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tunemark::test;

namespace {

const QString first = QStringLiteral("127.0.3.110");
const QString second = QStringLiteral("127.0.3.111");

using Record = QHash<QByteArray, QByteArray>;

// Finds the record with this listen URL in one instance's list for a word, or returns an empty
// one. The fields come first as a count and names, then as groups of that many values, so value f
// of a record belongs to name f.
Record streamIn(const QString& host, const QByteArray& word, const QByteArray& listenUrl) {
    const QList<QByteArray> parts =
        httpGet(QStringLiteral("http://%1:8000/info-").arg(host) + QString::fromLatin1(word))
            .body.split('\\');
    if (parts.size() < 3 || parts[1] != "fieldcount")
        return {};
    const int n = parts[2].toInt();
    const QList<QByteArray> names = parts.mid(3, n);
    // The n > 0 test keeps a count of 0 from looping forever, and the upper bound skips a record
    // that is cut short.
    for (qsizetype i = 3 + n; n > 0 && i + n <= parts.size(); i += n) {
        Record r;
        for (int f = 0; f < n; ++f)
            r.insert(names[f], parts[i + f]);
        if (r.value("listenurl") == listenUrl)
            return r;
    }
    return {};
}

} // namespace

class TestYpShared : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void instancesShareTheDirectory();
    void cleanupTestCase();

private:
    QTemporaryDir dir_;
    // Declared ahead of the two servers so that it outlives them on destruction, as they are its
    // clients.
    std::unique_ptr<PostgresServer> postgres_;
    std::unique_ptr<CompanionServer> a_;
    std::unique_ptr<CompanionServer> b_;
};

// The database has to run first, because both servers are given its URL on their command line.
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
    // Confirms from the server's own output that it uses the database, before the test relies on
    // that.
    QVERIFY(a_->output().contains("directory shared in PostgreSQL"));
}

// Each step is sent to one instance and checked on the other: add on the first, touch and remove
// on the second.
void TestYpShared::instancesShareTheDirectory() {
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
    // No waiting is needed here: the listeners and the title came in the same touch, and the
    // listeners have already arrived.
    QCOMPARE(streamIn(first, "Dance", url).value("song"), QByteArray("Beat"));

    QVERIFY(ypPost(second, "action=remove&sid=" + added.header("SID")).ok());
    QTRY_VERIFY_WITH_TIMEOUT(streamIn(first, "", url).isEmpty(), 5000);
    // The session ended through the second instance, so the first, which issued the SID, has to
    // refuse it as well.
    QVERIFY(!ypPost(first, "action=touch&sid=" + added.header("SID")).ok());
}

// Stops the servers before the database they use. The pointers are tested because this also runs
// after initTestCase has failed early, when some of them are still null.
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

// Radio Browser as a list source: a genre is one search per tag, merged by station; the server
// comes from the setting or from the pool name (another of the pool's is tried when the first
// gives nothing); a fetch that goes wrong ends with one error; plays are counted with the
// server the list came from. Against a loopback fixture that answers as Radio Browser does.
#include "model/settings.h"
#include "platform/namelookup.h"
#include "query/listsource.h"
#include "query/playcounter.h"
#include "query/radiobrowsersource.h"
#include "support/directoryfixture.h"
#include "support/fixednames.h"
#include "support/sourcerig.h"

#include <QTcpServer>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

QByteArray rbStation(const QByteArray& uuid, const QByteArray& name) {
    return "{\"stationuuid\":\"" + uuid + "\",\"name\":\"" + name +
           "\",\"url\":\"http://127.0.40.9:8000/" + uuid +
           "\",\"url_resolved\":\"http://127.0.40.9:8000/" + uuid +
           "\",\"tags\":\"rock\",\"codec\":\"MP3\",\"bitrate\":128,\"votes\":1,"
           "\"lastcheckok\":1}";
}

QByteArray refusingBase() {
    QTcpServer probe;
    const quint16 port = probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
    return "http://127.0.0.1:" + QByteArray::number(port);
}

} // namespace

class TestRadioBrowserSource : public QObject {
    Q_OBJECT
private slots:
    void init() {
        fixture_ = std::make_unique<DirectoryFixture>();
        QVERIFY(fixture_->listen(QHostAddress(QStringLiteral("127.0.40.1"))));
        // Rock/Alt.: one station under both tags, another under the second only.
        fixture_->setStationsForTag("rock", "[" + rbStation("u-1", "Rock One") + "]");
        fixture_->setStationsForTag("alternative", "[" + rbStation("u-1", "Rock One") + "," +
                                                       rbStation("u-2", "Alt Two") + "]");
        fixture_->setStationsForTag("", "[" + rbStation("u-3", "Top") + "]");
    }
    void cleanup() { fixture_.reset(); }

    // Each tag of the genre asked once, the station of both shown once, in the order the
    // searches gave them; "All" is one search without a tag.
    void genreIsItsTagsMerged_data() {
        QTest::addColumn<int>("genre");
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QList<QByteArray>>("searches");
        QTest::newRow("Rock/Alt.") << 7 << QList<QByteArray>{"Rock One", "Alt Two"}
                                   << QList<QByteArray>{"tag=rock&", "tag=alternative&"};
        QTest::newRow("All") << 1 << QList<QByteArray>{"Top"}
                             << QList<QByteArray>{"hidebroken=true&"};
    }
    void genreIsItsTagsMerged() {
        QFETCH(int, genre);
        QFETCH(QList<QByteArray>, names);
        QFETCH(QList<QByteArray>, searches);
        SourceRig rig;
        QVERIFY(writeSetting(setting::RadioBrowserServer, fixture_->base()));
        FixedNames pool({});
        RadioBrowserSource source(rig.download);
        const auto result = rig.fetch(source, genre);
        QVERIFY(result);
        QVERIFY(!rig.answeredAtOnce);
        QVERIFY2(!result->error, qPrintable(result->error.text));
        QVERIFY(result->totals);
        QCOMPARE(result->totals->listeners, -1); // Radio Browser counts none
        QCOMPARE(result->totals->stations, names.size());
        QCOMPARE(rig.names(), names);
        QVERIFY(pool.asked.isEmpty()); // a server set is not looked up
        QCOMPARE(fixture_->requests().size(), searches.size());
        for (qsizetype i = 0; i < searches.size(); ++i) {
            const DirectoryFixture::Request& r = fixture_->requests()[i];
            QVERIFY2(r.target.startsWith("/json/stations/search?" + searches[i]),
                     r.target.constData());
            QCOMPARE(r.userAgent, QByteArray("Tunemark/test"));
        }
        QVERIFY(rig.seams.ui.messages.isEmpty());
    }

    // Without a server set, the pool name's servers are asked, one at random and another when
    // it gives nothing; they are looked up once for the fetches that follow. A pool that names
    // none ends the fetch with the error the person reads, and no list.
    void serversFromThePool_data() {
        QTest::addColumn<bool>("named");
        QTest::newRow("a refusing server and the fixture") << true;
        QTest::newRow("no server") << false;
    }
    void serversFromThePool() {
        QFETCH(bool, named);
        SourceRig rig;
        FixedNames pool(named ? QStringList{QString::fromLatin1(refusingBase()),
                                            QString::fromLatin1(fixture_->base())}
                              : QStringList{});
        RadioBrowserSource source(rig.download);
        for (int round = 0; round < 2; ++round) {
            const auto result = rig.fetch(source, 13);
            QVERIFY(result);
            QCOMPARE(pool.asked, QStringList{QString::fromLatin1(RadioBrowserPool)});
            if (!named) {
                QCOMPARE(result->error.kind, ListError::Kind::NoRadioBrowserServer);
                QCOMPARE(result->error.caption, QStringLiteral("Error"));
                QCOMPARE(result->error.text,
                         QStringLiteral("No Radio Browser server found "
                                        "(all.api.radio-browser.info does not resolve). Set a "
                                        "server in Configure."));
                QVERIFY(!result->totals);
                QVERIFY(fixture_->requests().isEmpty());
                pool.asked.clear(); // a pool that named none is asked again
                continue;
            }
            QVERIFY2(!result->error, qPrintable(result->error.text));
            QCOMPARE(fixture_->count("/json/stations/search?tag=80s&"), round + 1);
        }
    }

    // A tag that fails ends the fetch with one error: the genre's other tags are not asked.
    void failureEndsTheFetchOnce_data() {
        QTest::addColumn<bool>("answering");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("server refuses")
            << false << int(ListError::Kind::DownloadFailed) << "GET Failed !\r\n";
        QTest::newRow("not a station list")
            << true << int(ListError::Kind::NotRadioBrowserList)
            << "Not a Radio Browser station list: <html>busy</html>";
    }
    void failureEndsTheFetchOnce() {
        QFETCH(bool, answering);
        QFETCH(int, kind);
        QFETCH(QString, text);
        SourceRig rig;
        fixture_->setStationsForTag("rock", "  <html>busy</html>\n");
        QVERIFY(writeSetting(setting::RadioBrowserServer,
                             answering ? fixture_->base() : refusingBase()));
        RadioBrowserSource source(rig.download);
        const auto result = rig.fetch(source, 7);
        QVERIFY(result);
        QCOMPARE(int(result->error.kind), kind);
        QVERIFY2(result->error.text.startsWith(text), qPrintable(result->error.text));
        QVERIFY(!fixture_->count("/json/stations/search?tag=alternative"));
        QCOMPARE(result->totals->stations, 0);
        QVERIFY(rig.seams.ui.messages.isEmpty());
    }

    // A play is counted with the server the list came from, under the station's own name there;
    // a station without one, or before any list, counts nothing.
    void playsCountedWithTheListsServer() {
        SourceRig rig;
        RadioBrowserSource source(rig.download);
        QSignalSpy counted(&source.playCounter(), &PlayCounter::counted);
        source.countPlay("u-1");
        QVERIFY(writeSetting(setting::RadioBrowserServer, fixture_->base()));
        QVERIFY(rig.fetch(source, 7));
        source.countPlay("");
        source.countPlay("u-2");
        QVERIFY(counted.wait(10000));
        QCOMPARE(counted.size(), 1);
        QCOMPARE(counted.first().at(1).toBool(), true);
        QCOMPARE(fixture_->count("/json/url/"), 1);
        QCOMPARE(fixture_->count("/json/url/u-2"), 1);
        QCOMPARE(fixture_->requests().last().userAgent, QByteArray("Tunemark/test"));
    }

    // An aborted fetch says nothing more; the next one runs as usual.
    void abortEndsTheFetchQuietly() {
        SourceRig rig;
        QVERIFY(writeSetting(setting::RadioBrowserServer, fixture_->base()));
        RadioBrowserSource source(rig.download);
        StationList list;
        QSignalSpy fetched(&source, &StationSource::fetched);
        source.fetch(7, list);
        source.abort();
        QVERIFY(!rig.download.running());
        QTest::qWait(300);
        QVERIFY(fetched.isEmpty());
        const auto result = rig.fetch(source, 7);
        QVERIFY(result);
        QCOMPARE(rig.names().size(), 2);
    }

private:
    std::unique_ptr<DirectoryFixture> fixture_;
};

QTEST_GUILESS_MAIN(TestRadioBrowserSource)
#include "tst_radiobrowsersource.moc"

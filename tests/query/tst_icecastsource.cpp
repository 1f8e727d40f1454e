// An Icecast directory as a list source: yp.xml fetched once and kept for the genres that
// follow, each genre a filter of it; another address fetches anew; a directory that cannot be
// had or is not one ends the fetch with its error and none of the stations kept before; a
// directory cut at the station bound says so for the fetch that downloaded it.
#include "model/settings.h"
#include "query/icecastsource.h"
#include "query/listformat.h"
#include "support/directoryfixture.h"
#include "support/sourcerig.h"

#include <QTcpServer>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

QByteArray entry(const QByteArray& name, const QByteArray& mount, const QByteArray& genre) {
    return "<entry><server_name>" + name + "</server_name><listen_url>http://127.0.41.9:8000" +
           mount + "</listen_url><server_type>audio/mpeg</server_type><genre>" + genre +
           "</genre></entry>";
}

const QByteArray Directory = "<?xml version=\"1.0\"?><directory>" +
                             entry("Late Jazz", "/jazz", "Jazz Lounge") +
                             entry("Indie Hour", "/indie", "Alternative") +
                             entry("Mixed", "/mixed", "Various") + "</directory>";

} // namespace

class TestIcecastSource : public QObject {
    Q_OBJECT
private slots:
    void init() {
        fixture_ = std::make_unique<DirectoryFixture>();
        QVERIFY(fixture_->listen(QHostAddress(QStringLiteral("127.0.41.1"))));
        fixture_->setYp(Directory);
    }
    void cleanup() { fixture_.reset(); }

    void fetchedOnceFilteredByGenre() {
        SourceRig rig;
        QVERIFY(writeSetting(setting::IcecastDirectory, fixture_->base() + "/yp.xml"));
        IcecastSource source(rig.download);
        const struct {
            int genre;
            QList<QByteArray> names;
        } rounds[] = {
            {11, {"Late Jazz"}}, {7, {"Indie Hour"}}, {1, {"Late Jazz", "Indie Hour", "Mixed"}}};
        for (const auto& round : rounds) {
            const auto result = rig.fetch(source, round.genre);
            QVERIFY(result);
            QVERIFY2(!result->error, qPrintable(result->error.text));
            QCOMPARE(rig.names(), round.names);
            QVERIFY(result->totals);
            QCOMPARE(result->totals->stations, round.names.size());
            QCOMPARE(result->totals->listeners, -1); // the entries count no listeners
            QVERIFY(result->notice.isEmpty());
        }
        // The cached answer still comes from the event loop, as after a download.
        QVERIFY(!rig.answeredAtOnce);
        QCOMPARE(fixture_->count("/yp.xml"), 1);
        QCOMPARE(fixture_->requests().first().userAgent, QByteArray("Tunemark/test"));

        // Another directory is fetched anew; the first one again too, as it is no longer kept.
        DirectoryFixture other;
        QVERIFY(other.listen(QHostAddress(QStringLiteral("127.0.41.2"))));
        other.setYp("<directory>" + entry("Other Jazz", "/other", "jazz") + "</directory>");
        QVERIFY(writeSetting(setting::IcecastDirectory, other.base() + "/yp.xml"));
        QVERIFY(rig.fetch(source, 11));
        QCOMPARE(rig.names(), QList<QByteArray>{"Other Jazz"});
        QVERIFY(writeSetting(setting::IcecastDirectory, fixture_->base() + "/yp.xml"));
        QVERIFY(rig.fetch(source, 11));
        QCOMPARE(rig.names(), QList<QByteArray>{"Late Jazz"});
        QCOMPARE(fixture_->count("/yp.xml"), 2);
    }

    // After a good fetch, a directory that fails shows nothing of the one before, and ends
    // with the error the person reads.
    void failureShowsNothingOld_data() {
        QTest::addColumn<QByteArray>("document"); // empty: the directory does not answer
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("no answer")
            << QByteArray() << int(ListError::Kind::DownloadFailed) << "GET Failed !\r\n";
        QTest::newRow("not yp.xml")
            << QByteArray("  {\"stations\":[]}\n") << int(ListError::Kind::NotIcecastDirectory)
            << "Not an Icecast directory: {\"stations\":[]}";
    }
    void failureShowsNothingOld() {
        QFETCH(QByteArray, document);
        QFETCH(int, kind);
        QFETCH(QString, text);
        SourceRig rig;
        QVERIFY(writeSetting(setting::IcecastDirectory, fixture_->base() + "/yp.xml"));
        IcecastSource source(rig.download);
        QVERIFY(rig.fetch(source, 1));
        QCOMPARE(rig.names().size(), 3);

        DirectoryFixture failing;
        QVERIFY(failing.listen(QHostAddress(QStringLiteral("127.0.41.3"))));
        failing.setYp(document);
        QByteArray address = failing.base() + "/yp.xml";
        if (document.isEmpty()) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.41.3")), 0));
            address = "http://127.0.41.3:" + QByteArray::number(probe.serverPort()) + "/yp.xml";
        }
        QVERIFY(writeSetting(setting::IcecastDirectory, address));
        const auto result = rig.fetch(source, 1);
        QVERIFY(result);
        QCOMPARE(int(result->error.kind), kind);
        QVERIFY2(result->error.text.startsWith(text), qPrintable(result->error.text));
        QVERIFY(rig.names().isEmpty());
        QCOMPARE(result->totals->stations, 0);
        // Nor does the first directory come back from memory: it is fetched again.
        QVERIFY(writeSetting(setting::IcecastDirectory, fixture_->base() + "/yp.xml"));
        QVERIFY(rig.fetch(source, 1));
        QCOMPARE(fixture_->count("/yp.xml"), 2);
        QVERIFY(rig.seams.ui.messages.isEmpty());
    }

    // A directory past the station bound keeps the first stations and says so, once: the
    // genres filtered from it later carry no notice.
    void cutDirectorySaysSoOnce() {
        QByteArray xml = "<directory>";
        for (int i = 0; i <= MaxListStations; ++i)
            xml += "<entry><listen_url>http://127.0.41.9:8000/" + QByteArray::number(i) +
                   "</listen_url><genre>jazz</genre></entry>";
        xml += "</directory>";
        fixture_->setYp(xml);
        SourceRig rig;
        QVERIFY(writeSetting(setting::IcecastDirectory, fixture_->base() + "/yp.xml"));
        IcecastSource source(rig.download);
        auto result = rig.fetch(source, 11, 60000);
        QVERIFY(result);
        QCOMPARE(result->notice, QStringLiteral("List cut at %1 stations").arg(MaxListStations));
        QCOMPARE(result->totals->stations, MaxListStations);
        result = rig.fetch(source, 11);
        QVERIFY(result);
        QVERIFY(result->notice.isEmpty());
        QCOMPARE(result->totals->stations, MaxListStations);
        QCOMPARE(fixture_->count("/yp.xml"), 1);
    }

    void abortEndsTheFetchQuietly() {
        SourceRig rig;
        QVERIFY(writeSetting(setting::IcecastDirectory, fixture_->base() + "/yp.xml"));
        IcecastSource source(rig.download);
        QSignalSpy fetched(&source, &StationSource::fetched);
        StationList list;
        for (int round = 0; round < 2; ++round) {
            // First while the download runs, then while the kept directory's answer is queued.
            if (round == 1)
                QVERIFY(rig.fetch(source, 1));
            fetched.clear();
            source.fetch(11, list);
            source.abort();
            QTest::qWait(300);
            QVERIFY(fetched.isEmpty());
            QCOMPARE(list.size(), std::size_t(0));
        }
    }

private:
    std::unique_ptr<DirectoryFixture> fixture_;
};

QTEST_GUILESS_MAIN(TestIcecastSource)
#include "tst_icecastsource.moc"

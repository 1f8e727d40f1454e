// A station whose stream fails plays on at its other streams: the other records a directory keeps
// of it, and the versions of an HLS stream. Against tunemark-server (station 127.1.252.41, list
// server .141), with HLS streams ffmpeg makes in the test's folder.
#include "model/stationgridmodel.h"
#include "model/stationstreams.h"
#include "playbacksupport.h"
#include "query/directoryparse.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

const QString StationAddress = QStringLiteral("127.1.252.41");
const QString ListAddress = QStringLiteral("127.1.252.141");

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class TestFailover : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void duplicateRecordPlays();
    void resolvedDeadPlaysUrl();
    void givesUpAfterEveryStream();
    void hlsPlays_data();
    void hlsPlays();
    void playlistLeadsNowhere();

private:
    QString fileUrl(const QString& name) const;
    // An HLS stream of a few seconds at the bit rate, in <files>/<folder>.
    bool makeHls(const QString& folder, int kbits, QString& error);

    QTemporaryDir dir_;
    std::unique_ptr<CompanionServer> server_;
};

bool TestFailover::makeHls(const QString& folder, int kbits, QString& error) {
    const QString out = dir_.filePath(QStringLiteral("files/") + folder);
    QDir().mkpath(out);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=3", "-c:a", "aac", "-b:a",
                  QStringLiteral("%1k").arg(kbits), "-f", "hls", "-hls_time", "1",
                  "-hls_playlist_type", "vod", "-hls_segment_filename", out + "/seg%d.ts",
                  out + "/index.m3u8"});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
        error = QString::fromLocal8Bit(ffmpeg.readAll());
        return false;
    }
    return true;
}

void TestFailover::initTestCase() {
    QVERIFY(dir_.isValid());
    // scripts/setup installs ffmpeg; without it the test fails rather than passing unseen.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
             "ffmpeg is not installed (scripts/setup installs it)");
    QString error;
    QVERIFY2(makeHls(QStringLiteral("high"), 96, error), qPrintable(error));
    QVERIFY2(makeHls(QStringLiteral("low"), 48, error), qPrintable(error));
    // A version whose playlist answers but whose segments are gone.
    QDir().mkpath(dir_.filePath(QStringLiteral("files/gone")));
    QVERIFY(QFile::copy(dir_.filePath(QStringLiteral("files/high/index.m3u8")),
                        dir_.filePath(QStringLiteral("files/gone/index.m3u8"))));
    const QByteArray version = "#EXT-X-STREAM-INF:BANDWIDTH=%1,CODECS=\"mp4a.40.2\"\n";
    QVERIFY(writeFile(dir_.filePath(QStringLiteral("files/master.m3u8")),
                      "#EXTM3U\n" + QByteArray(version).replace("%1", "100000") +
                          "high/index.m3u8\n" + QByteArray(version).replace("%1", "50000") +
                          "low/index.m3u8\n"));
    QVERIFY(writeFile(dir_.filePath(QStringLiteral("files/firstgone.m3u8")),
                      "#EXTM3U\n" + QByteArray(version).replace("%1", "100000") +
                          "gone/index.m3u8\n" + QByteArray(version).replace("%1", "50000") +
                          "low/index.m3u8\n"));
    QVERIFY(writeFile(dir_.filePath(QStringLiteral("files/elsewhere.pls")),
                      "[playlist]\nFile1=ftp://127.0.0.1:1/station.mp3\nNumberOfEntries=1\n"));

    // One station listed twice with the same name and web page, its first record's stream off
    // the air; and another station of the same name elsewhere.
    const QString catalogue = dir_.filePath(QStringLiteral("catalogue.txt"));
    QVERIFY(writeFile(catalogue, "Jazz | Night Owl | " + StationAddress.toLatin1() +
                                     ":8001 | 3 | 10 | 128 | 20 | 1H | http://owl.example/\n"
                                     "Jazz | Night Owl | " +
                                     StationAddress.toLatin1() +
                                     ":8000 | 3 | 10 | 128 | 20 | 1H | HTTP://Owl.example\n"
                                     "Jazz | Night  owl | " +
                                     StationAddress.toLatin1() +
                                     ":8002 | 3 | 10 | 128 | 20 | 1H | http://other.example/\n"));
    server_ = std::make_unique<CompanionServer>(QStringList{
        "--listen", ListAddress, "--http-port", "0", "--udp-port", "0", "--streams", "--off-air",
        StationAddress + ":8001", "--off-air", StationAddress + ":8002", "--catalogue",
        catalogue, "--files", dir_.filePath(QStringLiteral("files")), "--motd-log",
        dir_.filePath(QStringLiteral("motd.log"))});
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    QCOMPARE(server_->port(QStringLiteral("stream"), StationAddress), quint16(8000));
}

void TestFailover::cleanupTestCase() {
    if (server_)
        QVERIFY(server_->stop());
}

QString TestFailover::fileUrl(const QString& name) const {
    return QStringLiteral("http://%1:%2/files/%3")
        .arg(ListAddress)
        .arg(server_->port(QStringLiteral("http"), ListAddress))
        .arg(name);
}

// The directory's answer read as Tunemark reads it; the first record of the station does not
// answer, so the station plays from its second, and the strip says so.
void TestFailover::duplicateRecordPlays() {
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(
        QUrl(QStringLiteral("http://%1:%2/json/stations/search")
                 .arg(ListAddress)
                 .arg(server_->port(QStringLiteral("http"), ListAddress))))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    StationList list;
    QVERIFY(parseRadioBrowserStations(reply->readAll(), list).usable);
    QCOMPARE(list.size(), std::size_t(3));
    std::vector<StationRow> rows;
    int dead = -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        QVERIFY(!list[i].hls);
        if (list[i].port() == "8001")
            dead = int(i);
        rows.push_back(publishedRow(list[i], 10));
    }
    QVERIFY(dead >= 0);
    StationGridModel grid;
    grid.setRows(std::move(rows));
    const QByteArray live = "http://" + StationAddress.toLatin1() + ":8000";
    const QByteArrayList streams =
        stationStreams(grid, dead, StationPlayer::MaxStationStreams);
    // Not the station of the same name with another web page.
    QCOMPARE(streams,
             (QByteArrayList{"http://" + StationAddress.toLatin1() + ":8001", live}));

    StationPlayer player(silentPlayerOptions());
    player.play(QStringLiteral("Night Owl"),
                QStringList{QString::fromLatin1(streams[0]), QString::fromLatin1(streams[1])});
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), StationPlayer::State::Playing, 20000);
    QCOMPARE(player.streamUrl(), QString::fromLatin1(live));
    QCOMPARE(player.statusText(), QStringLiteral("Playing the station's second stream"));
    // The station is still the one chosen, at its first address.
    QCOMPARE(player.stationUrl(), QString::fromLatin1(streams[0]));
    player.stop();
}

// A record whose url_resolved does not answer plays at its url, before the station's other
// records are tried; an address written twice is tried once.
void TestFailover::resolvedDeadPlaysUrl() {
    const QByteArray station = "http://" + StationAddress.toLatin1();
    const QByteArray document =
        R"([{"name":"Owl","homepage":"http://owl.example/","url":")" + station +
        R"(:8000/","url_resolved":")" + station +
        R"(:8001/"},{"name":"OWL","homepage":"http://owl.example","url_resolved":")" + station +
        R"(:8002/","url":"HTTP://)" + StationAddress.toLatin1() + R"(:8002"}])";
    StationList list;
    QVERIFY(parseRadioBrowserStations(document, list).usable);
    QCOMPARE(list.size(), std::size_t(2));
    std::vector<StationRow> rows{publishedRow(list[0], 10), publishedRow(list[1], 10)};
    StationGridModel grid;
    grid.setRows(std::move(rows));
    const QByteArrayList streams = stationStreams(grid, 0, StationPlayer::MaxStationStreams);
    QCOMPARE(streams, (QByteArrayList{station + ":8001", station + ":8000", station + ":8002"}));

    StationPlayer player(silentPlayerOptions());
    QStringList addresses;
    for (const QByteArray& address : streams)
        addresses << QString::fromLatin1(address);
    player.play(QStringLiteral("Owl"), addresses);
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), StationPlayer::State::Playing, 20000);
    QCOMPARE(player.streamUrl(), addresses[1]);
    QCOMPARE(player.statusText(), QStringLiteral("Playing the station's second stream"));
    player.stop();
}

// Each address is tried, then the player gives up with words, not a try at a time for ever.
void TestFailover::givesUpAfterEveryStream() {
    StationPlayer player(silentPlayerOptions());
    QSignalSpy texts(&player, &StationPlayer::statusTextChanged);
    const QStringList streams{"http://" + StationAddress + ":8001/",
                              "http://" + StationAddress + ":8002/", fileUrl("missing.mp3")};
    player.play(QStringLiteral("Night Owl"), streams);
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), StationPlayer::State::Failed, 20000);
    QCOMPARE(player.statusText(), QStringLiteral("None of the station's 3 streams can be played"));
    QCOMPARE(player.streamUrl(), streams.last());
    QStringList tries;
    for (const QList<QVariant>& text : std::as_const(texts)) {
        if (text.at(0).toString().startsWith(QLatin1String("Trying")))
            tries << text.at(0).toString();
    }
    // After the first address's tries, one at each other, in turn.
    QCOMPARE(tries, (QStringList{QStringLiteral("Trying the station's second stream"),
                                 QStringLiteral("Trying the station's third stream")}));
}

void TestFailover::hlsPlays_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("playing"); // the version's folder
    QTest::addColumn<QString>("words");
    QTest::newRow("a version's playlist") << "low/index.m3u8" << "low" << QString();
    QTest::newRow("master") << "master.m3u8" << "" << QString();
    QTest::newRow("master whose first version is gone")
        << "firstgone.m3u8" << "low"
        << QStringLiteral("Playing the second stream of the station's playlist");
}

// mpv plays an HLS stream; when the version it chose fails, the next plays.
void TestFailover::hlsPlays() {
    QFETCH(QString, file);
    QFETCH(QString, playing);
    QFETCH(QString, words);
    StationPlayer player(silentPlayerOptions());
    player.play(QStringLiteral("Owl HLS"), fileUrl(file));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), StationPlayer::State::Playing, 20000);
    QCOMPARE(player.statusText(), words);
    if (!playing.isEmpty())
        QVERIFY2(player.mpvValue("path").contains("/" + playing + "/"),
                 qPrintable(player.mpvValue("path")));
    QTRY_VERIFY_WITH_TIMEOUT(player.timePosition().value_or(0) > 0.2, 10000);
    player.stop();
}

// A playlist whose stream lies outside http and https is not followed.
void TestFailover::playlistLeadsNowhere() {
    StationPlayer player(silentPlayerOptions());
    player.play(QStringLiteral("Owl elsewhere"), fileUrl("elsewhere.pls"));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), StationPlayer::State::Failed, 20000);
    QCOMPARE(player.statusText(), StationPlayer::NotFollowedText);
}

QTEST_GUILESS_MAIN(TestFailover)
#include "tst_failover.moc"

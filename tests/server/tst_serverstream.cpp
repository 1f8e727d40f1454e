// The sample stations' audio: tunemark-server with --streams answers at each catalogue station's
// own address and port with an endless, paced WAV stream, within its connection limits.
#include "stationaudio.h"
#include "support/companionserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace tunemark::test;
using tunemark::server::icyMetadataBlock;
using tunemark::server::stationLoop;
using tunemark::server::StreamBytesPerSecond;
using tunemark::server::StreamMetaInterval;
using tunemark::server::tuneTitle;

namespace {

// Addresses of this test's own: the list server on 127.0.3.80-.89, the stations on 127.1.250.x,
// which generated catalogues never use.
const QString ListAddress = QStringLiteral("127.0.3.80");
const QString StationA = QStringLiteral("127.1.250.1");
const QString StationB = QStringLiteral("127.1.250.2");
constexpr quint16 StationPort = 8000;
constexpr int WavHeaderBytes = 44;

QString writeCatalogue(const QTemporaryDir& dir, const QByteArray& lines) {
    const QString path = dir.filePath(QStringLiteral("catalogue.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(lines) != lines.size())
        return {};
    return path;
}

const QByteArray TwoStations =
    "Jazz,80s | Late Owl Jazz | 127.1.250.1:8000 | 3 | 10 | 128 | 20 | 1H | "
    "http://example.invalid/owl\n"
    "Rock | Loud \x01Rock | 127.1.250.2:8000 | 1 | 10 | 64 | 20 | 1H | \n";

struct Response {
    QByteArray head; // up to the empty line
    QByteArray body;
};

Response split(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return {bytes, {}};
    return {bytes.first(end), bytes.sliced(end + 4)};
}

QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.sliced(colon + 1).trimmed();
    }
    return {};
}

// A body with ICY metadata taken apart: the audio bytes alone, and the title of every block
// that carried one, in order. False when a block is malformed or its length runs past the end.
struct Interleaved {
    QByteArray audio;
    QList<QByteArray> titles;
    qsizetype blocks = 0;
};

bool takeApart(const QByteArray& body, Interleaved& out) {
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype audio = std::min<qsizetype>(StreamMetaInterval, body.size() - at);
        out.audio += body.sliced(at, audio);
        at += audio;
        if (at >= body.size())
            break;
        const qsizetype length = uchar(body.at(at)) * 16;
        if (at + 1 + length > body.size())
            return true; // the block is still on its way
        ++out.blocks;
        const QByteArray block = body.sliced(at + 1, length);
        at += 1 + length;
        if (length == 0)
            continue;
        const QByteArray text =
            block.left(block.indexOf('\0') < 0 ? block.size() : block.indexOf('\0'));
        if (!text.startsWith("StreamTitle='") || !text.endsWith("';"))
            return false;
        out.titles.append(text.sliced(13, text.size() - 15));
    }
    return true;
}

// A listener: connects, asks, and reads what comes into `received`.
struct Listener {
    explicit Listener(const QString& host, const QByteArray& request = "GET / HTTP/1.1\r\n\r\n") {
        QObject::connect(&socket, &QTcpSocket::readyRead,
                         [this] { received.append(socket.readAll()); });
        socket.connectToHost(host, StationPort);
        if (socket.waitForConnected(5000))
            socket.write(request);
    }
    QTcpSocket socket;
    QByteArray received;
};

} // namespace

class TestServerStream : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void answersEveryRequestWithTheStream_data();
    void answersEveryRequestWithTheStream();
    void endlessAndPacedUntilHangUp();
    void titleChangesWithEachRepetition();
    void metadataBlock_data();
    void metadataBlock();
    void stalledListenerIsCutOff();
    void connectionLimitsHold();
    void onlyLoopbackStationsOnFreeAddresses();

private:
    std::unique_ptr<CompanionServer> startServer(const QByteArray& catalogue,
                                                 QStringList extra = {});
    QTemporaryDir dir_;
};

void TestServerStream::initTestCase() {
    QVERIFY(dir_.isValid());
}

std::unique_ptr<CompanionServer> TestServerStream::startServer(const QByteArray& catalogue,
                                                               QStringList extra) {
    const QString path = writeCatalogue(dir_, catalogue);
    auto server = std::make_unique<CompanionServer>(
        QStringList{"--listen", ListAddress, "--http-port", "0", "--udp-port", "0", "--streams",
                    "--catalogue", path, "--motd-log", dir_.filePath("motd.log")} +
        extra);
    if (!server->start())
        qWarning("%s", qPrintable(server->errorString()));
    return server;
}

void TestServerStream::answersEveryRequestWithTheStream_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("genre");
    QTest::addColumn<bool>("body");
    QTest::newRow("root, as players ask")
        << StationA
        << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nicy-metadata: "
                      "1\r\nRange: bytes=0-\r\n\r\n")
        << QByteArray("Late Owl Jazz") << QByteArray("Jazz 80s") << true;
    QTest::newRow("titles not asked for")
        << StationA << QByteArray("GET / HTTP/1.1\r\nIcy-MetaData: 0\r\n\r\n")
        << QByteArray("Late Owl Jazz") << QByteArray("Jazz 80s") << true;
    QTest::newRow("any path, HTTP/1.0")
        << StationA << QByteArray("GET /; HTTP/1.0\r\n\r\n") << QByteArray("Late Owl Jazz")
        << QByteArray("Jazz 80s") << true;
    // A control character of the catalogue cannot break the header line.
    QTest::newRow("other station") << StationB << QByteArray("GET /stream HTTP/1.1\r\n\r\n")
                                   << QByteArray("Loud  Rock") << QByteArray("Rock") << true;
    QTest::newRow("HEAD") << StationA << QByteArray("HEAD / HTTP/1.1\r\n\r\n")
                          << QByteArray("Late Owl Jazz") << QByteArray("Jazz 80s") << false;
}

void TestServerStream::answersEveryRequestWithTheStream() {
    QFETCH(QString, station);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, genre);
    QFETCH(bool, body);
    auto server = startServer(TwoStations);
    QVERIFY(server->process().state() == QProcess::Running);
    Listener listener(station, request);
    const bool titles = request.contains("icy-metadata: 1");
    // Past the first metadata block when titles were asked for.
    const qsizetype wanted = titles ? StreamMetaInterval + 4096 : 4096;
    if (body) {
        QTRY_VERIFY_WITH_TIMEOUT(split(listener.received).body.size() >= wanted, 10000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(listener.socket.state(), QAbstractSocket::UnconnectedState,
                                  10000);
    }
    Response response = split(listener.received);
    QVERIFY2(response.head.startsWith(request.contains("HTTP/1.0") ? "HTTP/1.0 200 OK\r\n"
                                                                   : "HTTP/1.1 200 OK\r\n"),
             response.head.constData());
    QCOMPARE(headerValue(response.head, "Content-Type"), QByteArray("audio/wav"));
    QCOMPARE(headerValue(response.head, "icy-name"), name);
    QCOMPARE(headerValue(response.head, "icy-genre"), genre);
    QCOMPARE(headerValue(response.head, "icy-br"), QByteArray("352"));
    QCOMPARE(headerValue(response.head, "icy-url"),
             station == StationA ? QByteArray("http://example.invalid/owl") : QByteArray());
    // No length: the stream has no end. A metadata interval only for a listener who asks.
    QCOMPARE(headerValue(response.head, "Content-Length"), QByteArray());
    QCOMPARE(headerValue(response.head, "icy-metaint"),
             titles ? QByteArray::number(StreamMetaInterval) : QByteArray());
    if (!body) {
        QVERIFY(response.body.isEmpty());
        return;
    }
    if (titles) {
        // The first block, right after the interval, names the tune that plays.
        Interleaved parts;
        QVERIFY(takeApart(response.body, parts));
        QVERIFY(parts.blocks >= 1);
        QCOMPARE(parts.titles.value(0), tuneTitle(0));
        response.body = parts.audio;
    }

    // A WAV header a decoder reads as 16-bit mono PCM at 22050 Hz, with no end.
    const auto* h = reinterpret_cast<const uchar*>(response.body.constData());
    QCOMPARE(response.body.first(4), QByteArray("RIFF"));
    QCOMPARE(response.body.sliced(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(qFromLittleEndian<quint32>(h + 16), 16u);
    QCOMPARE(qFromLittleEndian<quint16>(h + 20), quint16(1)); // PCM
    QCOMPARE(qFromLittleEndian<quint16>(h + 22), quint16(1)); // mono
    QCOMPARE(qFromLittleEndian<quint32>(h + 24), 22050u);
    QCOMPARE(qFromLittleEndian<quint32>(h + 28), 44100u);
    QCOMPARE(qFromLittleEndian<quint16>(h + 32), quint16(2));
    QCOMPARE(qFromLittleEndian<quint16>(h + 34), quint16(16));
    QCOMPARE(response.body.sliced(36, 4), QByteArray("data"));
    QCOMPARE(qFromLittleEndian<quint32>(h + 40), 0xFFFFFFFFu);
    // Then the loop from its start: sound, not silence, and never clipped.
    const QByteArray audio = response.body.sliced(WavHeaderBytes, wanted - WavHeaderBytes);
    QCOMPARE(audio, stationLoop().first(audio.size()));
    int peak = 0;
    for (qsizetype i = 0; i + 1 < audio.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(audio.constData() + i))));
    QVERIFY2(peak > 3000 && peak < 32767, qPrintable(QString::number(peak)));
}

void TestServerStream::endlessAndPacedUntilHangUp() {
    auto server = startServer(TwoStations);
    const QByteArray& loop = stationLoop();
    QVERIFY(loop.size() >= 2 * StreamBytesPerSecond); // a loop of seconds, not a blip
    Listener listener(StationA);
    QElapsedTimer clock;
    clock.start();
    // Past the end of the loop: it starts over, and the stream goes on.
    const qsizetype wanted = WavHeaderBytes + loop.size() + 8192;
    QTRY_VERIFY_WITH_TIMEOUT(split(listener.received).body.size() >= wanted, 20000);
    const qint64 elapsedMs = clock.elapsed();
    const QByteArray body = split(listener.received).body;
    QCOMPARE(body.sliced(WavHeaderBytes + loop.size(), 8192), loop.first(8192));
    QCOMPARE(body.sliced(WavHeaderBytes, loop.size()), loop);
    // Paced as it plays: one second ahead at the start, then real time. Far faster would flood
    // every listener's memory; far slower would make players stutter.
    const qint64 playedMs = (body.size() - WavHeaderBytes - 44100) * 1000 / StreamBytesPerSecond;
    QVERIFY2(playedMs <= elapsedMs + 300 && playedMs >= elapsedMs - 1000,
             qPrintable(QStringLiteral("%1 ms of audio in %2 ms").arg(playedMs).arg(elapsedMs)));

    listener.socket.disconnectFromHost();
    QVERIFY(server->waitForOutput("ended after", 5000));
    QVERIFY(server->stop());
}

void TestServerStream::titleChangesWithEachRepetition() {
    auto server = startServer(TwoStations);
    Listener listener(StationB, "GET / HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n");
    const QByteArray& loop = stationLoop();
    Interleaved parts;
    const auto intoSecondRepetition = [&] {
        parts = Interleaved();
        return takeApart(split(listener.received).body, parts) &&
               parts.audio.size() > WavHeaderBytes + loop.size() + StreamMetaInterval;
    };
    // Into the second repetition of the tune, and a block after that.
    QTRY_VERIFY_WITH_TIMEOUT(intoSecondRepetition(), 20000);
    // The audio between the blocks is the stream a listener without titles gets.
    QCOMPARE(parts.audio.sliced(WavHeaderBytes, loop.size()), loop);
    // Each title once, when its repetition starts; empty blocks in between.
    QCOMPARE(parts.titles, (QList<QByteArray>{tuneTitle(0), tuneTitle(1)}));
    QVERIFY(tuneTitle(0) != tuneTitle(1));
    QVERIFY(parts.blocks > 2);
}

void TestServerStream::metadataBlock_data() {
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("block");
    QTest::newRow("no change") << QByteArray() << QByteArray(1, '\0');
    // 13 + 5 + 2 = 20 bytes: two units, padded with zeros.
    QTest::newRow("short") << QByteArray("A - B")
                           << QByteArray("\x02StreamTitle='A - B';") + QByteArray(12, '\0');
    QTest::newRow("exactly one unit") << QByteArray("x") << QByteArray("\x01StreamTitle='x';");
    QTest::newRow("quote and control character cannot end the field")
        << QByteArray("It's\r\n") << QByteArray("\x02StreamTitle='It`s  ';") + QByteArray(11, '\0');
    QTest::newRow("too long for a block: cut to 255 units") << QByteArray(5000, 'a')
                                                            << "\xff"
                                                               "StreamTitle='" +
                                                                   QByteArray(4065, 'a') + "';";
}

void TestServerStream::metadataBlock() {
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, block);
    QCOMPARE(icyMetadataBlock(title), block);
}

void TestServerStream::stalledListenerIsCutOff() {
    auto server = startServer(TwoStations, {"--write-timeout", "1000"});
    QTcpSocket socket;
    socket.setReadBufferSize(4096); // takes no more than this from the network
    socket.connectToHost(StationA, StationPort);
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET / HTTP/1.1\r\n\r\n");
    QVERIFY(socket.waitForBytesWritten(5000));
    QElapsedTimer clock;
    clock.start();
    // The kernel's buffers fill at the stream's pace, then nothing moves for a second.
    QVERIFY2(server->waitForOutput("write timed out after", 30000), server->output().constData());
    const QByteArray out = server->output();
    const qsizetype at = out.indexOf("write timed out after ") + 22;
    const qint64 sent = out.mid(at, out.indexOf(' ', at) - at).toLongLong();
    // What the server held for this listener is bounded by the pace, not by the listener.
    QVERIFY2(sent > 0 && sent <= 44100 + clock.elapsed() * StreamBytesPerSecond / 1000,
             qPrintable(QString::number(sent)));
    // The rest of the server is as it was.
    Listener other(StationB);
    QTRY_VERIFY_WITH_TIMEOUT(split(other.received).body.size() > WavHeaderBytes, 5000);
}

void TestServerStream::connectionLimitsHold() {
    auto server = startServer(TwoStations, {"--max-per-address", "2"});
    Listener first(StationA);
    Listener second(StationB);
    QTRY_VERIFY_WITH_TIMEOUT(
        split(first.received).body.size() > 0 && split(second.received).body.size() > 0, 5000);
    Listener third(StationA);
    QVERIFY(server->waitForOutput("too many connections from this address"));
    QTRY_COMPARE_WITH_TIMEOUT(third.socket.state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(third.received.isEmpty());
    // The two listeners inside the limit keep playing.
    const qsizetype before = first.received.size();
    QTRY_VERIFY_WITH_TIMEOUT(first.received.size() > before + 4410, 5000);
    QCOMPARE(second.socket.state(), QAbstractSocket::ConnectedState);
}

void TestServerStream::onlyLoopbackStationsOnFreeAddresses() {
    const QByteArray catalogue = TwoStations +
                                 "Pop | Far Away | 10.1.2.3:8000 | 1 | 10 | 64 | 20 | 1H |\n"
                                 "Pop | Same Place | 127.1.250.1:8000 | 1 | 10 | 64 | 20 | 1H |\n"
                                 "Pop | Other Port | 127.1.250.1:8010 | 1 | 10 | 64 | 20 | 1H |\n";
    auto server = startServer(catalogue);
    QCOMPARE(server->port("stream", StationA), StationPort);
    QCOMPARE(server->port("stream", StationB), StationPort);
    QVERIFY(server->listening().contains("stream 127.1.250.1:8010"));
    QVERIFY(server->waitForOutput("streaming 3 of 5 stations"));
    const QByteArray errors = server->process().readAllStandardError();
    QVERIFY2(errors.contains("\"Far Away\" not streamed: not a loopback address"),
             errors.constData());
    QVERIFY2(errors.contains("\"Same Place\" not streamed: 127.1.250.1:8000 is taken"),
             errors.constData());
    // The list server on its own address still answers lists, not audio.
    const quint16 listPort = server->port("http", ListAddress);
    QTcpSocket socket;
    socket.connectToHost(ListAddress, listPort);
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /info-Jazz HTTP/1.0\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    const Response list = split(socket.readAll());
    QCOMPARE(headerValue(list.head, "Content-Type"), QByteArray("text/plain"));
    QVERIFY(list.body.contains("127.1.250.1:8000"));
}

QTEST_GUILESS_MAIN(TestServerStream)
#include "tst_serverstream.moc"

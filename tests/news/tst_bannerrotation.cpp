/*
 * Runs BannerRotation against a companion server on loopback addresses and checks which settings
 * it uses, when it downloads, which bodies it accepts and what its timer does next. A test writes
 * its settings first, then calls loadSettings() and, where it downloads, start(), which arms the
 * timer and fixes the download address. After that it calls timerFired() in place of the clock and
 * reads the outcome from signal spies; just one test waits for the first real tick. The server's
 * printed request lines show which address was really fetched. One test replaces the server with a
 * bare listening socket to see the request's header lines.
 */
#include "model/settings.h"
#include "news/bannerrotation.h"
#include "newsfixtures.h"
#include "support/companionserver.h"
#include "support/recordingseams.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Both paths follow the "adserver" value when the settings hold no complete pair of banner
// addresses. imagePath is also looked for in the server's output, to prove where a picture came
// from.
const QByteArray clickPath = "/cgi-bin/accipiter/adclick.exe/SITE=CVLITE/AREA=TUNEMARKLITE/";
const QByteArray imagePath = "/cgi-bin/accipiter/adserver.exe/SITE=CVLITE/AREA=TUNEMARKLITE/";

// A companion server serving the given banner files on its own address.
struct BannerServer {
    // The faults go to the end of the argument list as further options, for example {"--delay",
    // "60000"}, so a test without faults gets a server that simply serves its files.
    BannerServer(const QString& address, const QList<std::pair<QString, QByteArray>>& files,
                 const QStringList& faults = {})
        : server(QStringList{"--listen", address, "--udp-port", "0", "--banners",
                             bannerFolder(QDir(dir.path()), files), "--motd-log",
                             dir.filePath("motd.log")} +
                 faults) {}
    // Must stay declared before server: members are built in declaration order, and the server's
    // arguments already use dir. Destruction runs the other way round, so the folder outlives the
    // server that reads from it.
    QTemporaryDir dir;
    CompanionServer server;
};

} // namespace

// Qt Test calls init() and cleanup() around each test function and, where there is a _data
// function, around each of its rows. A new slot therefore starts with a fresh home and has to
// write the settings it needs.
class BannerRotationTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void settings_data();
    void settings();
    void firstDownloadAfterTwoAndAHalfSeconds();
    void timerPolicy();
    void bodies_data();
    void bodies();
    void serverThatNeverAnswers();
    void newSettingsTakeEffectAtOnce();
    void requestAsDesigned();
    void goesThroughTheProxy();

private:
    // A pointer, because the home has to be made and dropped many times during the life of the one
    // test object.
    std::unique_ptr<TemporaryHome> home_;
};

void BannerRotationTest::init() {
    home_ = std::make_unique<TemporaryHome>();
}

void BannerRotationTest::cleanup() {
    home_.reset();
}

// The rows pin two rules. The click and picture addresses count only as a pair: if one is missing,
// both come from "adserver", even though the other is stored. The interval must be a positive
// number: nothing, "abc", "", "0" and "-5" all give 120000 ms.
void BannerRotationTest::settings_data() {
    QTest::addColumn<QByteArray>("bannerurl");
    QTest::addColumn<QByteArray>("bannerimgurl");
    QTest::addColumn<QByteArray>("interval");
    QTest::addColumn<QByteArray>("expectedClick");
    QTest::addColumn<QByteArray>("expectedImage");
    QTest::addColumn<int>("expectedInterval");

    const QByteArray server = "http://ads.example:81";
    QTest::newRow("nothing stored") << QByteArray() << QByteArray() << QByteArray()
                                    << server + clickPath << server + imagePath << 120000;
    QTest::newRow("both stored") << QByteArray("http://c/") << QByteArray("http://i/")
                                 << QByteArray("60000") << QByteArray("http://c/")
                                 << QByteArray("http://i/") << 60000;
    QTest::newRow("click only: both defaults")
        << QByteArray("http://c/") << QByteArray() << QByteArray("abc") << server + clickPath
        << server + imagePath << 120000;
    QTest::newRow("picture only: both defaults")
        << QByteArray() << QByteArray("http://i/") << QByteArray("") << server + clickPath
        << server + imagePath << 120000;
    QTest::newRow("zero interval") << QByteArray() << QByteArray() << QByteArray("0")
                                   << server + clickPath << server + imagePath << 120000;
    QTest::newRow("negative interval") << QByteArray() << QByteArray() << QByteArray("-5")
                                       << server + clickPath << server + imagePath << 120000;
}

// The row "nothing stored" still writes its null byte arrays, so an empty value has to lead to the
// defaults as well. The rotation is never started: loadSettings() alone must be enough for the
// three getters.
void BannerRotationTest::settings() {
    QFETCH(QByteArray, bannerurl);
    QFETCH(QByteArray, bannerimgurl);
    QFETCH(QByteArray, interval);
    writeSettingByName("adserver", "ads.example:81");
    writeSettingByName("bannerurl", bannerurl);
    writeSettingByName("bannerimgurl", bannerimgurl);
    writeSettingByName("bannerinterval", interval);
    BannerRotation rotation;
    rotation.loadSettings();
    QTEST(rotation.clickUrl(), "expectedClick");
    QTEST(rotation.imageUrl(), "expectedImage");
    QTEST(rotation.interval(), "expectedInterval");
}

// Here the real timer has to fire, so nothing calls timerFired(). The stored interval of 60000 is
// far longer than the wait below, so a first tick that used it would miss the time limit and fail
// the test.
void BannerRotationTest::firstDownloadAfterTwoAndAHalfSeconds() {
    BannerServer s("127.0.30.1", {{"a.gif", animatedGif()}});
    QVERIFY2(s.server.start(), qPrintable(s.server.errorString()));
    writeSettingByName("adserver", "127.0.30.1:8000");
    writeSettingByName("bannerinterval", "60000");
    BannerRotation rotation;
    rotation.loadSettings();
    QSignalSpy started(&rotation, &BannerRotation::downloadStarted);
    QSignalSpy received(&rotation, &BannerRotation::bannerReceived);
    QSignalSpy status(&rotation, &BannerRotation::statusChanged);
    QElapsedTimer clock;
    clock.start();
    rotation.start();
    // Until the first download, the timer runs on its own first delay and not on the 60000 just
    // loaded.
    QCOMPARE(rotation.timerInterval(), BannerRotation::FirstDelayMs);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 6000);
    // The lower bound lies 100 ms under the two and a half seconds of the test's name, which
    // leaves room for a timer that fires a little early.
    QVERIFY2(clock.elapsed() >= 2400, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toByteArray(), animatedGif());
    QCOMPARE(received.first().at(1).value<BannerFormat>(), BannerFormat::Gif);
    // One download gives exactly two status changes, on and off again. There is no further wait,
    // so the status must already be cleared when the picture's arrival is noticed.
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.at(0), (QVariantList{BannerRotation::StatusText, true}));
    QCOMPARE(status.at(1), (QVariantList{BannerRotation::StatusText, false}));
    // From now on the interval of the settings.
    QVERIFY(rotation.isTimerActive());
    QCOMPARE(rotation.timerInterval(), 60000);
    // The server's output may reach the test later than the picture does, hence a wait instead of
    // a plain look at the text.
    QVERIFY(s.server.waitForOutput("\"GET " + imagePath + "\" 200"));
}

// The timer's handler is driven by hand here, so each state is checked without waiting.
void BannerRotationTest::timerPolicy() {
    BannerServer s("127.0.30.2", {{"a.gif", tinyGif({qRgb(255, 0, 0)}, 10)}});
    QVERIFY2(s.server.start(), qPrintable(s.server.errorString()));
    writeSettingByName("adserver", "127.0.30.2:8000");
    writeSettingByName("bannerinterval", "90000");
    BannerRotation rotation;
    rotation.loadSettings();
    // Comes before the first tick by hand because start() is what settles the download address.
    // The spies can follow it, as the first delay has not run out yet.
    rotation.start();
    QSignalSpy started(&rotation, &BannerRotation::downloadStarted);
    QSignalSpy received(&rotation, &BannerRotation::bannerReceived);
    QSignalSpy status(&rotation, &BannerRotation::statusChanged);

    // A refresh is running: no download, no status, the next try in 5 s, then the interval.
    rotation.setRefreshRunning(true);
    rotation.timerFired();
    QCOMPARE(started.count(), 0);
    QCOMPARE(status.count(), 0);
    QVERIFY(rotation.isTimerActive());
    QCOMPARE(rotation.timerInterval(), BannerRotation::RetryDelayMs);
    rotation.setRefreshRunning(false);
    rotation.timerFired();
    // No event loop has run since timerFired(), so the signal, the busy state and the stopped
    // timer must all be in place when that call returns.
    QCOMPARE(started.count(), 1);
    QVERIFY(rotation.isBusy());
    QVERIFY(!rotation.isTimerActive()); // resting while the download runs
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(!rotation.isBusy());
    QVERIFY(rotation.isTimerActive());
    // The short retry delay set by the refresh above must not stick: after a finished download the
    // stored 90000 applies.
    QCOMPARE(rotation.timerInterval(), 90000);

    // A station start pauses until the program is activated again; ticks keep coming.
    QSignalSpy stop(&rotation, &BannerRotation::animationStopRequested);
    rotation.stationStarted();
    QCOMPARE(stop.count(), 1);
    rotation.timerFired();
    rotation.timerFired();
    QCOMPARE(started.count(), 1);
    QVERIFY(rotation.isTimerActive());
    rotation.applicationActivated();
    rotation.timerFired();
    QCOMPARE(started.count(), 2);
    QTRY_COMPARE(received.count(), 2);

    // Minimised: the timer stops, and comes back on restore.
    rotation.applicationMinimised();
    QVERIFY(!rotation.isTimerActive());
    rotation.applicationRestored();
    QVERIFY(rotation.isTimerActive());
    QCOMPARE(rotation.timerInterval(), 90000);

    // Minimised during a download: the end of the download does not start the timer again.
    rotation.timerFired();
    QCOMPARE(started.count(), 3);
    // The timer is already resting because of the download, so what counts here is that minimising
    // is remembered. The download itself is not cut off: its picture still arrives, as the third.
    rotation.applicationMinimised();
    QTRY_COMPARE(received.count(), 3);
    QVERIFY(!rotation.isTimerActive());
    rotation.applicationRestored();
    QVERIFY(rotation.isTimerActive());

    // Switched off: ticks pass without downloads.
    QSignalSpy shown(&rotation, &BannerRotation::showBannersChanged);
    // The switch does not stop the timer, it only makes ticks pass without effect. That is why a
    // single tick after switching on again is enough for the fourth download.
    rotation.setShowBanners(false);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.first().first().toBool(), false);
    rotation.timerFired();
    QCOMPARE(started.count(), 3);
    QVERIFY(rotation.isTimerActive());
    rotation.setShowBanners(true);
    rotation.timerFired();
    QCOMPARE(started.count(), 4);
    QTRY_COMPARE(received.count(), 4);
}

// Each row names the file to serve, its bytes, the server's faults and the expected verdict. A GIF
// may start anywhere and what stands before it is cut off, whereas a JPEG must start at the first
// byte and is passed on whole. The JPEG signature has to be tested before the search for "GIF", or
// the two rows with both would be taken for GIFs.
void BannerRotationTest::bodies_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("format"); // BannerFormat; None: rejected
    QTest::addColumn<QByteArray>("picture");

    const QByteArray gif = animatedGif();
    const QByteArray jpeg = jpegBanner();
    // Neutral filler that contains neither signature, so it can only shift the picture behind it.
    const QByteArray text20 = "twenty bytes of text";
    QTest::newRow("GIF") << "a.gif" << gif << QStringList() << int(BannerFormat::Gif) << gif;
    QTest::newRow("bytes before the GIF signature")
        << "a.gif" << text20 + gif << QStringList() << int(BannerFormat::Gif) << gif;
    QTest::newRow("JPEG") << "a.jpg" << jpeg << QStringList() << int(BannerFormat::Jpeg) << jpeg;
    // A JPEG's data may hold the bytes "GIF" anywhere: in a comment, say, or after its end.
    const QByteArray comment = "GIF89a, said the comment";
    // Builds a valid JPEG with an extra comment segment: the first two bytes are the start marker,
    // then come the comment marker FF FE, the length, the text, and the rest of the original file.
    QByteArray commented = jpeg.first(2) + "\xFF\xFE";
    // The length is stored high byte first and counts its own two bytes. The text has 24
    // characters, so the value is 26, written as 00 1A.
    commented += char((comment.size() + 2) >> 8);
    commented += char((comment.size() + 2) & 0xFF);
    commented += comment + jpeg.sliced(2);
    QTest::newRow("JPEG whose comment holds GIF")
        << "a.jpg" << commented << QStringList() << int(BannerFormat::Jpeg) << commented;
    QTest::newRow("JPEG followed by GIF") << "a.jpg" << jpeg + "GIF89a" << QStringList()
                                          << int(BannerFormat::Jpeg) << jpeg + "GIF89a";
    QTest::newRow("bytes before the JPEG signature: rejected")
        << "a.jpg" << text20 + jpeg << QStringList() << int(BannerFormat::None) << QByteArray();
    // The served file is the good GIF of the first row, so the status 500 is the only difference,
    // and it must be enough for a rejection.
    QTest::newRow("error page: rejected") << "a.gif" << gif << QStringList{"--http-status", "500"}
                                          << int(BannerFormat::None) << QByteArray();
    QTest::newRow("broken transfer: rejected") << "a.gif" << gif << QStringList{"--close-mid-body"}
                                               << int(BannerFormat::None) << QByteArray();
    // Begins with a complete GIF and exceeds the limit by exactly that GIF's length, so the size
    // decides and not the content.
    QTest::newRow("too large: rejected")
        << "a.gif" << gif + QByteArray(BannerRotation::MaxBannerBytes, 'x') << QStringList()
        << int(BannerFormat::None) << QByteArray();
}

// Each download must end in exactly one of two signals, received or rejected, and leave the
// rotation idle. Rows with the format None expect the rejection.
void BannerRotationTest::bodies() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, faults);
    QFETCH(int, format);
    QFETCH(QByteArray, picture);
    BannerServer s("127.0.30.3", {{fileName, body}}, faults);
    QVERIFY2(s.server.start(), qPrintable(s.server.errorString()));
    writeSettingByName("adserver", "127.0.30.3:8000");
    BannerRotation rotation;
    rotation.loadSettings();
    rotation.start();
    QSignalSpy received(&rotation, &BannerRotation::bannerReceived);
    QSignalSpy rejected(&rotation, &BannerRotation::bannerRejected);
    rotation.timerFired();
    // Waiting for the sum ends the wait on either verdict, so a wrong one fails at once in the
    // checks below instead of running into the timeout. With a sum of 1, zero received pictures
    // also prove the one rejection.
    QTRY_COMPARE(received.count() + rejected.count(), 1);
    if (BannerFormat(format) == BannerFormat::None) {
        QCOMPARE(received.count(), 0);
    } else {
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().at(1).value<BannerFormat>(), BannerFormat(format));
        QCOMPARE(received.first().first().toByteArray(), picture);
    }
    QVERIFY(!rotation.isBusy());
}

// The server's delay of 60 s lies far beyond the rotation's own limit, so the rotation has to give
// up by itself. It must then be ready for the next tick as after any other download.
void BannerRotationTest::serverThatNeverAnswers() {
    BannerServer s("127.0.30.4", {{"a.gif", animatedGif()}}, {"--delay", "60000"});
    QVERIFY2(s.server.start(), qPrintable(s.server.errorString()));
    writeSettingByName("adserver", "127.0.30.4:8000");
    // Shorter than the 1500 ms wait below, so a timer that kept running at this interval during
    // the download would tick within it.
    writeSettingByName("bannerinterval", "1000");
    BannerRotation rotation;
    rotation.loadSettings();
    rotation.start();
    QSignalSpy started(&rotation, &BannerRotation::downloadStarted);
    QSignalSpy rejected(&rotation, &BannerRotation::bannerRejected);
    QSignalSpy status(&rotation, &BannerRotation::statusChanged);
    QElapsedTimer clock;
    clock.start();
    rotation.timerFired();
    QCOMPARE(started.count(), 1);
    // Even a tick that comes in the middle starts no second download.
    QTest::qWait(1500);
    rotation.timerFired();
    QCOMPARE(started.count(), 1);
    QVERIFY(rotation.isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(rejected.count(), 1, 20000);
    // The clock was started just before the tick, so it covers the whole download. The 100 ms are
    // slack for timers that fire early.
    QVERIFY2(clock.elapsed() >= BannerRotation::LimitMs - 100,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(rejected.first().first().toString(), QStringLiteral("Time limit exceeded"));
    QCOMPARE(started.count(), 1);
    QCOMPARE(status.last(), (QVariantList{BannerRotation::StatusText, false}));
    QVERIFY(!rotation.isBusy());
    QVERIFY(rotation.isTimerActive());
    // A failed download goes back to the stored interval, not to the short retry delay used during
    // a refresh.
    QCOMPARE(rotation.timerInterval(), 1000);
}

// Loading settings a second time changes the click address, imageUrl() and the interval, while
// downloadUrl() keeps the value it had at start(). The test keeps these apart by storing a picture
// address the server has no file for.
void BannerRotationTest::newSettingsTakeEffectAtOnce() {
    BannerServer s("127.0.30.5", {{"a.gif", animatedGif()}});
    QVERIFY2(s.server.start(), qPrintable(s.server.errorString()));
    writeSettingByName("adserver", "127.0.30.5:8000");
    BannerRotation rotation;
    rotation.loadSettings();
    rotation.start();
    const QByteArray startAddress = "http://127.0.30.5:8000" + imagePath;
    QCOMPARE(rotation.downloadUrl(), startAddress);

    writeSettingByName("bannerurl", "http://127.0.30.5:8000/clicked/");
    writeSettingByName("bannerimgurl", "http://127.0.30.5:8000/elsewhere.gif");
    writeSettingByName("bannerinterval", "60000");
    rotation.loadSettings();
    QCOMPARE(rotation.clickUrl(), QByteArray("http://127.0.30.5:8000/clicked/"));
    QCOMPARE(rotation.imageUrl(), QByteArray("http://127.0.30.5:8000/elsewhere.gif"));
    // The picture still comes from where it came at start; the interval counts from this tick.
    QSignalSpy received(&rotation, &BannerRotation::bannerReceived);
    rotation.timerFired();
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(rotation.timerInterval(), 60000);
    QVERIFY(s.server.waitForOutput("\"GET " + imagePath + "\" 200"));
    // Has to follow the wait above: before the request line has been printed, the absence of
    // "elsewhere" would prove nothing.
    QVERIFY(!s.server.output().contains("elsewhere"));
}

// The request itself, caught by a listening socket of the test.
void BannerRotationTest::requestAsDesigned() {
    QTcpServer listener;
    // No port is given, so the system picks a free one, and the address stored below has to ask
    // the listener for its number.
    QVERIFY(listener.listen(QHostAddress("127.0.30.6")));
    writeSettingByName("bannerimgurl",
                       "http://127.0.30.6:" + QByteArray::number(listener.serverPort()) + "/b.gif");
    // Needed although no click follows: a picture address without a click address would be dropped
    // in favour of the defaults, and the request would never reach this listener.
    writeSettingByName("bannerurl", "http://127.0.30.6/click");
    BannerRotation rotation;
    rotation.loadSettings();
    rotation.start();
    QSignalSpy received(&rotation, &BannerRotation::bannerReceived);
    QByteArray head;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* socket = listener.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&head, socket] {
            // A request may arrive in several pieces, so they are collected until the blank line
            // that ends the header. Answering earlier could leave lines missing from the checks
            // below.
            head += socket->readAll();
            if (!head.contains("\r\n\r\n"))
                return;
            const QByteArray gif = tinyGif({qRgb(0, 0, 255)}, 10);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " +
                          QByteArray::number(gif.size()) + "\r\nConnection: close\r\n\r\n" + gif);
            // Closes only after the bytes still waiting have been written, so the answer goes out
            // complete.
            socket->disconnectFromHost();
        });
    });
    rotation.timerFired();
    QTRY_COMPARE(received.count(), 1);
    // Header names are case-insensitive in HTTP, so the two cache headers are compared in lower
    // case. The request line and the User-Agent are compared exactly as sent.
    const QByteArray lower = head.toLower();
    QVERIFY2(head.startsWith("GET /b.gif HTTP/1.1\r\n"), head.constData());
    QVERIFY2(head.contains("\r\nUser-Agent: Mozilla/2.0 (compatible)\r\n"), head.constData());
    QVERIFY2(lower.contains("\r\npragma: no-cache\r\n"), head.constData());
    QVERIFY2(lower.contains("\r\ncache-control: no-cache\r\n"), head.constData());
}

// The companion server plays the proxy here. It gets the request for a foreign host and answers it
// from its own banner folder.
void BannerRotationTest::goesThroughTheProxy() {
    BannerServer s("127.0.30.7", {{"a.gif", animatedGif()}});
    QVERIFY2(s.server.start(), qPrintable(s.server.errorString()));
    // A host name nobody resolves: only a proxy can reach it.
    writeSettingByName("adserver", "banner.invalid");
    BannerRotation rotation;
    rotation.loadSettings();
    rotation.setProxy({"127.0.30.7", "8000", "", ""});
    rotation.start();
    QSignalSpy received(&rotation, &BannerRotation::bannerReceived);
    rotation.timerFired();
    QTRY_COMPARE(received.count(), 1);
    // A full address in the request line is the form used towards a proxy. A direct request would
    // carry the path alone, as in the other tests.
    QVERIFY(s.server.waitForOutput("\"GET http://banner.invalid" + imagePath + "\" 200"));
}

// The rotation works without windows, so an application object without a GUI is enough and the
// test runs without a display.
QTEST_GUILESS_MAIN(BannerRotationTest)
#include "tst_bannerrotation.moc"

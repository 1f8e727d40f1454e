#include "model/settingsstore.h"
#include "news/bannerrotation.h"
#include "news/bannerview.h"
#include "newsfixtures.h"
#include "support/companionserver.h"
#include "support/paintcounter.h"
#include "support/recordingseams.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

QRgb pixelOf(const BannerView& view) {
    return view.picture().toImage().pixel(0, 0);
}

} // namespace

class BannerViewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsJpegAndAnimatedGif();
    void badPicturesKeepTheOldOne_data();
    void badPicturesKeepTheOldOne();
    void thousandsOfFramesDoNotStall();
    void zeroDelayFramesAreSlowedDown();
    void stationStartStopsTheAnimation();
    void clickOpensTheAddressOfTheMoment();
    void followsShowBanners();
    void rotationBringsPictures();

private:
    std::unique_ptr<TemporaryHome> home_;
};

void BannerViewTest::init() {
    home_ = std::make_unique<TemporaryHome>();
}

void BannerViewTest::cleanup() {
    home_.reset();
}

void BannerViewTest::showsJpegAndAnimatedGif() {
    BannerRotation rotation;
    BannerView view(rotation);
    QVERIFY(!view.hasPicture());
    QVERIFY(view.showPicture(jpegBanner(), BannerFormat::Jpeg));
    QCOMPARE(view.picture().size(), BannerView::BannerSize);
    QVERIFY(!view.isAnimating());

    QVERIFY(view.showPicture(animatedGif(), BannerFormat::Gif));
    QCOMPARE(view.picture().size(), BannerView::BannerSize);
    QVERIFY(view.isAnimating());
    const QImage first = view.picture().toImage();
    QTRY_VERIFY_WITH_TIMEOUT(view.picture().toImage() != first, 5000);
}

void BannerViewTest::badPicturesKeepTheOldOne_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");

    const QByteArray gif = animatedGif();
    QTest::newRow("GIF signature and garbage")
        << QByteArray("GIF89a") + QByteArray(200, '\x7f') << int(BannerFormat::Gif);
    QTest::newRow("GIF header only") << gif.first(13) << int(BannerFormat::Gif);
    QTest::newRow("GIF of absurd size")
        << QByteArray("GIF89a\xff\xff\xff\xff\x00\x00\x00", 13) + gif.sliced(13)
        << int(BannerFormat::Gif);
    QTest::newRow("JPEG signature and garbage")
        << QByteArray("\xFF\xD8\xFF", 3) + QByteArray(500, 'j') << int(BannerFormat::Jpeg);
    QTest::newRow("not a banner") << QByteArray("<html>") << int(BannerFormat::None);
}

void BannerViewTest::badPicturesKeepTheOldOne() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    BannerRotation rotation;
    BannerView view(rotation);
    QVERIFY(view.showPicture(tinyGif({qRgb(0, 200, 0)}, 10), BannerFormat::Gif));
    QSignalSpy changed(&view, &BannerView::pictureChanged);
    QVERIFY(!view.showPicture(bytes, BannerFormat(format)));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(pixelOf(view), qRgb(0, 200, 0));
}

void BannerViewTest::thousandsOfFramesDoNotStall() {
    QList<QRgb> frames;
    for (int i = 0; i < 5000; ++i)
        frames.append(qRgb(i % 256, 0, 0));
    const QByteArray gif = tinyGif(frames, 0);
    BannerRotation rotation;
    BannerView view(rotation);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(view.showPicture(gif, BannerFormat::Gif));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // Shown as its first frame, standing still.
    QCOMPARE(pixelOf(view), qRgb(0, 0, 0));
    QVERIFY(!view.isAnimating());
}

void BannerViewTest::zeroDelayFramesAreSlowedDown() {
    BannerRotation rotation;
    BannerView view(rotation);
    view.resize(BannerView::BannerSize);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.showPicture(tinyGif({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}, 0),
                             BannerFormat::Gif));
    QVERIFY(view.isAnimating());
    PaintCounter paints(&view);
    QSet<QRgb> seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000) {
        seen.insert(pixelOf(view));
        QTest::qWait(20);
    }
    // Every frame comes round, at the pace of 100 ms a frame rather than as fast as possible.
    QCOMPARE(seen.size(), 3);
    QVERIFY2(paints.count <= 1000 / BannerView::DefaultDelayMs + 2,
             qPrintable(QString::number(paints.count)));
}

void BannerViewTest::stationStartStopsTheAnimation() {
    BannerRotation rotation;
    BannerView view(rotation);
    QVERIFY(view.showPicture(tinyGif({qRgb(255, 0, 0), qRgb(0, 0, 255)}, 5), BannerFormat::Gif));
    QVERIFY(view.isAnimating());
    QTRY_COMPARE(pixelOf(view), qRgb(0, 0, 255));
    rotation.stationStarted();
    QVERIFY(!view.isAnimating());
    const QRgb still = pixelOf(view);
    QTest::qWait(300);
    QCOMPARE(pixelOf(view), still);
    QVERIFY(view.hasPicture());
}

void BannerViewTest::clickOpensTheAddressOfTheMoment() {
    ScopedSeams seams;
    writeSetting("bannerurl", "http://127.0.30.40/first");
    writeSetting("bannerimgurl", "http://127.0.30.40/picture");
    BannerRotation rotation;
    rotation.loadSettings();
    rotation.start();
    BannerView view(rotation);
    view.resize(BannerView::BannerSize);
    QCOMPARE(view.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.rect().center());
    QCOMPARE(seams.services.openedUrls, QStringList{"http://127.0.30.40/first"});

    writeSetting("bannerurl", "http://127.0.30.40/second");
    rotation.loadSettings();
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.rect().center());
    QCOMPARE(seams.services.openedUrls.last(), QStringLiteral("http://127.0.30.40/second"));
    QCOMPARE(rotation.downloadUrl(), QByteArray("http://127.0.30.40/picture"));
    QVERIFY(seams.ui.messages.isEmpty());
}

void BannerViewTest::followsShowBanners() {
    QWidget strip;
    BannerRotation rotation;
    auto* view = new BannerView(rotation, &strip);
    strip.show();
    QVERIFY(view->isVisible());
    rotation.setShowBanners(false);
    QVERIFY(!view->isVisible());
    rotation.setShowBanners(true);
    QVERIFY(view->isVisible());
}

void BannerViewTest::rotationBringsPictures() {
    QTemporaryDir dir;
    CompanionServer server({"--listen", "127.0.30.41", "--udp-port", "0", "--banners",
                            bannerFolder(QDir(dir.path()), {{"1.gif", animatedGif()},
                                                            {"2.jpg", "junk" + jpegBanner()}}),
                            "--motd-log", dir.filePath("motd.log")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    writeSetting("adserver", "127.0.30.41:8000");
    BannerRotation rotation;
    rotation.loadSettings();
    rotation.start();
    BannerView view(rotation);
    QSignalSpy rejected(&rotation, &BannerRotation::bannerRejected);
    rotation.timerFired();
    QTRY_VERIFY(view.hasPicture());
    QVERIFY(view.isAnimating());
    rotation.stationStarted();
    const QImage shown = view.picture().toImage();
    // The second banner is refused; the first stays.
    rotation.applicationActivated();
    QTRY_VERIFY(!rotation.isBusy());
    rotation.timerFired();
    QTRY_COMPARE(rejected.count(), 1);
    QCOMPARE(view.picture().toImage(), shown);
}

QTEST_MAIN(BannerViewTest)
#include "tst_bannerview.moc"

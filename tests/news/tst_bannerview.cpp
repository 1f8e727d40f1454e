/*
 * Checks how BannerView turns a banner's bytes into a picture, animates it, refuses bad or costly
 * ones and reacts to clicks and to its BannerRotation. Most tests pass bytes straight to
 * showPicture() through a helper, without a server, and wait for the verdict, which arrives later
 * as a signal because decoding does not happen in the call itself. Tests of refusal first show a
 * plain green picture and then make sure it is still there. The last test joins the parts: a
 * companion server, the rotation that downloads, and the view that shows.
 */
#include "model/settings.h"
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

// One corner pixel is enough to tell frames apart, because the test GIFs compared this way are
// made from one colour per frame.
QRgb pixelOf(const BannerView& view) {
    return view.picture().toImage().pixel(0, 0);
}

// Hands the picture to the view and waits for its verdict: true when it shows.
bool show(BannerView& view, const QByteArray& bytes, BannerFormat format, int waitMs = 10000) {
    QSignalSpy changed(&view, &BannerView::pictureChanged);
    QSignalSpy rejected(&view, &BannerView::pictureRejected);
    view.showPicture(bytes, format);
    QElapsedTimer clock;
    clock.start();
    // Each round waits only for pictureChanged, in slices of 50 ms. The event loop runs meanwhile,
    // so a rejection is recorded as well and ends the loop when its slice is over.
    while (changed.isEmpty() && rejected.isEmpty() && clock.elapsed() < waitMs)
        changed.wait(50);
    return changed.count() == 1 && rejected.isEmpty();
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
    void costlyPicturesAreRefusedOffTheWindowsThread_data();
    void costlyPicturesAreRefusedOffTheWindowsThread();
    void largePicturesShowAtTheBannersSize();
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
    // The view refers to the rotation, so the rotation is declared first and destroyed last.
    BannerRotation rotation;
    BannerView view(rotation);
    QVERIFY(!view.hasPicture());
    QVERIFY(show(view, jpegBanner(), BannerFormat::Jpeg));
    QCOMPARE(view.picture().size(), BannerView::BannerSize);
    QVERIFY(!view.isAnimating());

    QVERIFY(show(view, animatedGif(), BannerFormat::Gif));
    QCOMPARE(view.picture().size(), BannerView::BannerSize);
    QVERIFY(view.isAnimating());
    const QImage first = view.picture().toImage();
    // isAnimating() could be true while nothing moves, so a frame that differs from the first must
    // really appear. The view is never shown here: frames advance without a visible window.
    QTRY_VERIFY_WITH_TIMEOUT(view.picture().toImage() != first, 5000);
}

// Rows with a valid signature matter most: they pass a look at the first bytes and have to be
// caught while decoding.
void BannerViewTest::badPicturesKeepTheOldOne_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");

    const QByteArray gif = animatedGif();
    QTest::newRow("GIF signature and garbage")
        << QByteArray("GIF89a") + QByteArray(200, '\x7f') << int(BannerFormat::Gif);
    // 13 bytes are the signature (6) and the screen descriptor (7), so the file ends before any
    // frame.
    QTest::newRow("GIF header only") << gif.first(13) << int(BannerFormat::Gif);
    // Replaces the first 13 bytes of a good GIF so that width and height both read 65535. The
    // explicit length is needed because the literal contains zero bytes, at which it would
    // otherwise end.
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
    QVERIFY(show(view, tinyGif({qRgb(0, 200, 0)}, 10), BannerFormat::Gif));
    // The helper must answer false, and the green of the picture shown before must still be there
    // afterwards.
    QVERIFY(!show(view, bytes, BannerFormat(format)));
    QCOMPARE(pixelOf(view), qRgb(0, 200, 0));
}

// A GIF with too many frames is not refused but reduced to a still picture, and this has to be
// decided within a second.
void BannerViewTest::thousandsOfFramesDoNotStall() {
    QList<QRgb> frames;
    // The red value is i % 256, so frame 0 is black and frame 1 is already different. The black
    // pixel expected below can therefore tell the first frame from its neighbours.
    for (int i = 0; i < 5000; ++i)
        frames.append(qRgb(i % 256, 0, 0));
    const QByteArray gif = tinyGif(frames, 0);
    BannerRotation rotation;
    BannerView view(rotation);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(show(view, gif, BannerFormat::Gif));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // Shown as its first frame, standing still.
    QCOMPARE(pixelOf(view), qRgb(0, 0, 0));
    QVERIFY(!view.isAnimating());
}

// Small files that are expensive to decode, one in time and one in memory. For the GIF the canvas
// counts and not the frame: at 4 bytes a pixel, 5700 x 5700 x 4 gives 129,960,000 bytes.
void BannerViewTest::costlyPicturesAreRefusedOffTheWindowsThread_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    // Minutes of decoding for a few hundred kilobytes: stopped by the decoder's time limit.
    const QByteArray jpeg = jpegWithRepeatedScans(4096, 430 * 1024);
    // An empty array would be refused without any costly decoding, and the row would then pass
    // without testing the time limit.
    QVERIFY(!jpeg.isEmpty());
    QTest::newRow("progressive JPEG whose last scan repeats") << jpeg << int(BannerFormat::Jpeg);
    // 85 bytes whose frames are 1 x 1 but whose canvas is 5700 x 5700: 124 MiB per frame.
    QTest::newRow("GIF of tiny frames on a huge canvas")
        << gifOnCanvas(5700, 5700, 3) << int(BannerFormat::Gif);
}

// The window's thread only hands the bytes over: the verdict comes later, and the old picture
// stays.
void BannerViewTest::costlyPicturesAreRefusedOffTheWindowsThread() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    BannerRotation rotation;
    BannerView view(rotation);
    QVERIFY(show(view, tinyGif({qRgb(0, 200, 0)}, 10), BannerFormat::Gif));
    QSignalSpy changed(&view, &BannerView::pictureChanged);
    QSignalSpy rejected(&view, &BannerView::pictureRejected);
    view.showPicture(bytes, BannerFormat(format));
    // No event loop has run since the call, so a verdict here would mean that the decoding had
    // been done inside showPicture() and had held up the window.
    QVERIFY(changed.isEmpty() && rejected.isEmpty());
    // The wait is tied to the view's own time limit, with 8 s on top for a slow machine, so it
    // follows when the limit is changed.
    QTRY_COMPARE_WITH_TIMEOUT(rejected.count(), 1, view.limits().timeLimitMs + 8000);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(pixelOf(view), qRgb(0, 200, 0));
}

// A picture larger than the banner is kept at the banner's size, so flipping its frames costs
// the same whatever came.
void BannerViewTest::largePicturesShowAtTheBannersSize() {
    BannerRotation rotation;
    BannerView view(rotation);
    QVERIFY(show(view, gifOnCanvas(1000, 500, 2), BannerFormat::Gif));
    QCOMPARE(view.picture().size(), BannerView::BannerSize);
    QVERIFY(view.isAnimating());
    // The size works as an upper bound only: 1000 x 500 is reduced to the banner's size, while 20
    // x 10 stays as it is and is not enlarged.
    QVERIFY(show(view, gifOnCanvas(20, 10, 1), BannerFormat::Gif));
    QCOMPARE(view.picture().size(), QSize(20, 10));
}

void BannerViewTest::zeroDelayFramesAreSlowedDown() {
    BannerRotation rotation;
    BannerView view(rotation);
    view.resize(BannerView::BannerSize);
    view.show();
    // Paint events reach only a window that is on the screen, so without this wait the count below
    // could stay at zero and prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(show(view, tinyGif({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}, 0),
                 BannerFormat::Gif));
    QVERIFY(view.isAnimating());
    PaintCounter paints(&view);
    QSet<QRgb> seen;
    QElapsedTimer clock;
    clock.start();
    // Looks every 20 ms, about five times per frame of 100 ms, so none of the three colours should
    // slip through between two looks.
    while (clock.elapsed() < 1000) {
        seen.insert(pixelOf(view));
        QTest::qWait(20);
    }
    // Every frame comes round, at the pace of 100 ms a frame rather than as fast as possible.
    QCOMPARE(seen.size(), 3);
    // At 100 ms a frame this allows 1000 / 100 + 2 = 12 paints. Frames played without a delay
    // would go far beyond that.
    QVERIFY2(paints.count <= 1000 / BannerView::DefaultDelayMs + 2,
             qPrintable(QString::number(paints.count)));
}

void BannerViewTest::stationStartStopsTheAnimation() {
    BannerRotation rotation;
    BannerView view(rotation);
    QVERIFY(show(view, tinyGif({qRgb(255, 0, 0), qRgb(0, 0, 255)}, 5), BannerFormat::Gif));
    QVERIFY(view.isAnimating());
    // Waits for the second frame, so that the animation has demonstrably moved before it is
    // stopped.
    QTRY_COMPARE(pixelOf(view), qRgb(0, 0, 255));
    rotation.stationStarted();
    QVERIFY(!view.isAnimating());
    // The frame on show may already be another one than the blue just seen, so the picture is
    // compared with itself and not with a fixed colour.
    const QRgb still = pixelOf(view);
    QTest::qWait(300);
    QCOMPARE(pixelOf(view), still);
    QVERIFY(view.hasPicture());
}

void BannerViewTest::clickOpensTheAddressOfTheMoment() {
    // Records the addresses opened and the messages shown, so a click in the test can be checked
    // without starting a browser.
    ScopedSeams seams;
    writeSettingByName("bannerurl", "http://127.0.30.40/first");
    writeSettingByName("bannerimgurl", "http://127.0.30.40/picture");
    BannerRotation rotation;
    rotation.loadSettings();
    rotation.start();
    BannerView view(rotation);
    view.resize(BannerView::BannerSize);
    QCOMPARE(view.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.rect().center());
    QCOMPARE(seams.services.openedUrls, QStringList{"http://127.0.30.40/first"});

    // The picture address stays stored, so the pair is still complete and the new click address
    // counts. No picture is downloaded in between: the view has to ask for the address at the
    // moment of the click.
    writeSettingByName("bannerurl", "http://127.0.30.40/second");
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
    // A child widget counts as visible only while its parent is shown, so the strip has to be
    // opened before the first check.
    strip.show();
    QVERIFY(view->isVisible());
    rotation.setShowBanners(false);
    QVERIFY(!view->isVisible());
    rotation.setShowBanners(true);
    QVERIFY(view->isVisible());
}

void BannerViewTest::rotationBringsPictures() {
    QTemporaryDir dir;
    // The second file is a good JPEG behind four stray bytes. The rotation itself turns it down,
    // since a JPEG must start at the first byte, so the view never gets to see it.
    CompanionServer server({"--listen", "127.0.30.41", "--udp-port", "0", "--banners",
                            bannerFolder(QDir(dir.path()), {{"1.gif", animatedGif()},
                                                            {"2.jpg", "junk" + jpegBanner()}}),
                            "--motd-log", dir.filePath("motd.log")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    writeSettingByName("adserver", "127.0.30.41:8000");
    BannerRotation rotation;
    rotation.loadSettings();
    rotation.start();
    BannerView view(rotation);
    QSignalSpy rejected(&rotation, &BannerRotation::bannerRejected);
    rotation.timerFired();
    // Waits for the view and not for the download, because decoding still follows once the bytes
    // have arrived.
    QTRY_VERIFY(view.hasPicture());
    QVERIFY(view.isAnimating());
    // Stops the animation, so that the picture saved next can be compared later without a frame
    // change in between. It also pauses the downloads, which is why the activation below is
    // needed.
    rotation.stationStarted();
    const QImage shown = view.picture().toImage();
    // The second banner is refused; the first stays.
    rotation.applicationActivated();
    // A tick during a running download starts nothing, so the rotation must be idle before the
    // next one is sent.
    QTRY_VERIFY(!rotation.isBusy());
    rotation.timerFired();
    QTRY_COMPARE(rejected.count(), 1);
    QCOMPARE(view.picture().toImage(), shown);
}

QTEST_MAIN(BannerViewTest)
#include "tst_bannerview.moc"

// The banner against pictures that cost far more to decode than their size suggests: a
// progressive JPEG whose last scan repeats, a GIF of 1 x 1 frames on a 5700 x 5700 canvas, and
// an animated GIF on a 4096 x 4096 canvas (the largest accepted). Prints the longest time the
// window's event loop did not turn while each picture was handed over, decoded and, when
// accepted, animated for three seconds; and, for scale, how long the JPEG takes to decode when
// nothing stops it.
#include "news/bannerdecoder.h"
#include "news/bannerrotation.h"
#include "news/bannerview.h"
#include "news/newsfixtures.h"
#include "platform/memoryreuse.h"
#include "stallwatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Runs the event loop for the picture's verdict and `after` ms more; the longest gap between
// two turns of it.
qint64 longestStall(tunemark::BannerView& view, const QByteArray& bytes,
                    tunemark::BannerFormat format, int after, bool& shown) {
    QEventLoop loop;
    StallWatch stalls;
    shown = false;
    auto verdict = [&](bool ok) {
        shown = ok;
        QTimer::singleShot(after, &loop, &QEventLoop::quit);
    };
    const auto a = QObject::connect(&view, &tunemark::BannerView::pictureChanged, &loop,
                                    [&] { verdict(true); });
    const auto b = QObject::connect(&view, &tunemark::BannerView::pictureRejected, &loop,
                                    [&] { verdict(false); });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    stalls.start();
    view.showPicture(bytes, format);
    stalls.turn();
    loop.exec();
    stalls.stop();
    QObject::disconnect(a);
    QObject::disconnect(b);
    return stalls.longest();
}

} // namespace

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QByteArray jpeg = tunemark::test::jpegWithRepeatedScans(4096, 429 * 1024);
    if (jpeg.isEmpty()) {
        std::fprintf(stderr, "cannot make the JPEG\n");
        return 1;
    }
    struct Case {
        const char* name;
        QByteArray bytes;
        tunemark::BannerFormat format;
    };
    const Case cases[] = {
        {"progressive JPEG, last scan repeated", jpeg, tunemark::BannerFormat::Jpeg},
        {"GIF, 1 x 1 frames on a 5700 x 5700 canvas", tunemark::test::gifOnCanvas(5700, 5700, 3),
         tunemark::BannerFormat::Gif},
        {"GIF, 1 x 1 frames on a 4096 x 4096 canvas", tunemark::test::gifOnCanvas(4096, 4096, 10),
         tunemark::BannerFormat::Gif},
    };
    tunemark::BannerRotation rotation;
    tunemark::BannerView view(rotation);
    view.resize(tunemark::BannerView::BannerSize);
    view.show();
    qint64 worst = 0;
    for (const Case& c : cases) {
        bool shown = false;
        const qint64 stall = longestStall(view, c.bytes, c.format, 3000, shown);
        std::printf("hostile picture %s (%lld bytes): %s, longest stall %lld ms\n", c.name,
                    static_cast<long long>(c.bytes.size()), shown ? "shown" : "refused",
                    static_cast<long long>(stall));
        worst = std::max(worst, stall);
    }

    // For scale: the JPEG decoded with no time limit (on this thread; nothing else runs).
    tunemark::BannerLimits unlimited;
    unlimited.timeLimitMs = 60000;
    QElapsedTimer clock;
    clock.start();
    const auto frames =
        tunemark::decodeBanner(jpeg, tunemark::BannerFormat::Jpeg, unlimited, [] { return false; });
    std::printf("hostile picture JPEG decode without a time limit: %lld ms%s\n",
                static_cast<long long>(clock.elapsed()),
                frames ? "" : " (stopped at 60 s or refused)");
    std::printf("hostile picture longest stall ms: %lld\n", static_cast<long long>(worst));
    return 0;
}

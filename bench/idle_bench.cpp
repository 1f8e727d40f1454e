// What the window costs while nobody touches it: the main window (offscreen) with the news ticker
// running and an animated GIF banner on show, chat switched off, left alone for 20 s, as percent
// of one core of process time (user + system) over wall time. The same 20 s of an empty event
// loop run first give the floor the process pays anyway.
#include "benchserver.h"
#include "processclock.h"

#include "app/application.h"
#include "mainwindow/mainwindow.h"
#include "model/settings.h"
#include "news/bannerview.h"
#include "news/newsticker.h"
#include "news/tickerpanel.h"
#include "platform/dialogrunner.h"
#include "platform/memoryreuse.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int IdleMs = 20000;

// Percent of one core the process used while the event loop ran for IdleMs.
double idlePercent() {
    QElapsedTimer wall;
    wall.start();
    const double before = processSeconds();
    runFor(IdleMs);
    return 100.0 * (processSeconds() - before) / (double(wall.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Only the animated banner, so the rotation never swaps it for a still picture.
    QTemporaryDir banners;
    if (!QFile::copy(
            QStringLiteral(TUNEMARK_SOURCE_DIR "/server/data/banners/tunemark-animated.gif"),
            banners.filePath(QStringLiteral("tunemark-animated.gif")))) {
        std::fprintf(stderr, "idle: the animated banner is missing\n");
        return 1;
    }
    const QString address = QStringLiteral("127.0.23.1");
    BenchSettings settings(address, QStringLiteral("127.0.23.2"));
    BenchServer server(100, {address, QStringLiteral("127.0.23.2")}, {},
                       {QStringLiteral("--banners"), banners.path()});
    if (!server.start()) {
        std::fprintf(stderr, "idle: %s\n", qPrintable(server.error()));
        return 1;
    }
    tunemark::writeSetting(tunemark::setting::WebServer,
                           (address + QStringLiteral(":8000")).toLatin1());
    tunemark::writeSetting(tunemark::setting::AdServer,
                           (address + QStringLiteral(":8000")).toLatin1());
    tunemark::writeSetting(tunemark::setting::MotdServer, address.toLatin1());
    tunemark::writeSetting(tunemark::setting::ChatOff, "true");
    tunemark::writeSetting(tunemark::setting::NoTipsAtStart, true);

    const double floor = idlePercent();

    tunemark::CancellingDialogRunner dialogs;
    tunemark::installDialogRunner(&dialogs);
    tunemark::Application program({settings.dataFolder(), QStringLiteral("null"), {}});
    tunemark::MainWindow window(program);
    window.show();
    auto* banner = window.findChild<tunemark::BannerView*>();
    const tunemark::NewsTicker& ticker = program.ticker();
    // The first banner comes 2.5 s after the start; give the ticker its document too.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000 &&
           !(banner && banner->isAnimating() && ticker.isOn() && !ticker.items().isEmpty()))
        runFor(100);
    if (!(banner && banner->isAnimating() && ticker.isOn() && !ticker.items().isEmpty())) {
        std::fprintf(stderr, "idle: no animated banner or running ticker after 15 s\n");
        return 1;
    }

    const double busy = idlePercent();
    const bool stillShowing = banner->isAnimating() && ticker.isOn();
    std::printf("empty event loop CPU%%: %.2f\n", floor);
    std::printf("idle window CPU%% (chat off): %.2f%s\n", busy,
                stillShowing ? "" : " (the banner or the ticker stopped during the run)");
    return stillShowing ? 0 : 1;
}

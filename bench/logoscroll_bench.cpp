// The window scrolling through 1000 stations that each have a picture, served by tunemark-server
// from its /logos/ path: every row comes on screen once, so every picture is fetched, decoded and
// drawn while the grid moves. Prints the longest time the window's event loop did not turn, and,
// measured the same way in the same run, the scroll through 1000 stations without pictures
// (their drawn covers only).
#include "benchserver.h"
#include "stallwatch.h"

#include "app/application.h"
#include "logos/logostore.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/stationgridview.h"
#include "model/settings.h"
#include "model/stationgridmodel.h"
#include "platform/dialogrunner.h"
#include "platform/memoryreuse.h"
#include "query/catalogue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int Stations = 1000;

// Runs the event loop until `done` holds or `ms` pass.
void runFor(int ms, const std::function<bool()>& done = {}) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done && done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The catalogue's stations, each with a picture on the server's own address, or none.
QString writeCatalogue(const QTemporaryDir& dir, const QString& host, bool pictures) {
    std::vector<tunemark::CatalogueStation> stations = tunemark::generateCatalogue(Stations, 3);
    for (std::size_t i = 0; i < stations.size(); ++i)
        stations[i].station.logo = pictures ? "http://" + host.toLatin1() + ":8000/logos/" +
                                                  QByteArray::number(qulonglong(i + 1)) + ".png"
                                            : QByteArray();
    const QString path =
        dir.filePath(pictures ? QStringLiteral("pictures.txt") : QStringLiteral("covers.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(tunemark::writeCatalogue(stations)) < 0)
        return {};
    return path;
}

// Scrolls the whole list, a few rows every 10 ms as a wheel does, and waits for the pictures
// asked for; the longest stall of the loop meanwhile.
qint64 scrollStall(const QString& listServer, const QString& dataFolder, int& pictures) {
    tunemark::writeSetting(tunemark::setting::ListServer1, listServer.toLatin1());
    tunemark::writeSetting(tunemark::setting::ListServer2, listServer.toLatin1());
    QTemporaryDir logos;
    tunemark::Application program({dataFolder, QStringLiteral("null"), logos.path()});
    tunemark::MainWindow window(program);
    window.resize(1000, 700);
    window.show();
    {
        QEventLoop loop;
        QObject::connect(&program, &tunemark::Application::passFinished, &loop, &QEventLoop::quit);
        program.refresh();
        loop.exec();
    }
    auto* grid = window.findChild<tunemark::StationGridView*>();
    if (!grid || program.stations().rowCount() != Stations)
        return -1;
    runFor(500);
    QScrollBar* bar = grid->verticalScrollBar();
    StallWatch stalls;
    stalls.start();
    const int steps = bar->maximum() / 3 + 1;
    for (int step = 0; step <= steps; ++step) {
        bar->setValue(std::min(bar->maximum(), step * 3));
        runFor(10);
    }
    runFor(10000, [&] { return program.logos().busy() == 0; });
    stalls.stop();
    pictures = 0;
    for (int row = 0; row < program.stations().rowCount(); ++row)
        pictures += !program.logos().fileOf(program.stations().row(row).logo()).isEmpty();
    return stalls.longest();
}

} // namespace

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The settings are fresh, so the configuration dialog would wait for an answer at start.
    tunemark::CancellingDialogRunner runner;
    tunemark::installDialogRunner(&runner);
    const QString withPictures = QStringLiteral("127.0.61.1");
    const QString withCovers = QStringLiteral("127.0.61.2");
    BenchSettings settings(withPictures, withPictures);
    QTemporaryDir dir;
    const QString picturesCatalogue = writeCatalogue(dir, withPictures, true);
    const QString coversCatalogue = writeCatalogue(dir, withCovers, false);
    BenchServer pictureServer(1, {withPictures}, {},
                              {QStringLiteral("--catalogue"), picturesCatalogue});
    BenchServer coverServer(1, {withCovers}, {}, {QStringLiteral("--catalogue"), coversCatalogue});
    if (!pictureServer.start() || !coverServer.start()) {
        std::fprintf(stderr, "%s %s\n", qPrintable(pictureServer.error()),
                     qPrintable(coverServer.error()));
        return 1;
    }
    // The two in turns, twice, the best of each: a loaded machine shows in both.
    qint64 best = -1, baseline = -1;
    int pictures = 0, none = 0;
    for (int round = 0; round < 2; ++round) {
        const qint64 covers = scrollStall(withCovers, settings.dataFolder(), none);
        const qint64 logos = scrollStall(withPictures, settings.dataFolder(), pictures);
        if (covers < 0 || logos < 0) {
            std::fprintf(stderr, "the window did not list %d stations\n", Stations);
            return 1;
        }
        baseline = baseline < 0 ? covers : std::min(baseline, covers);
        best = best < 0 ? logos : std::min(best, logos);
    }
    std::printf("logo scroll of %d stations: %d pictures fetched and kept\n", Stations, pictures);
    std::printf("logo scroll without pictures longest stall ms: %lld\n",
                static_cast<long long>(baseline));
    std::printf("logo scroll longest stall ms: %lld\n", static_cast<long long>(best));
    return 0;
}

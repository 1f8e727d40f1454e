// Renders the main window with a loaded genre into a PNG, for the README.
//   tunemark-screenshot OUTPUT.png [genre tag]
// Needs tunemark-server on the default loopback addresses and, without a display,
// QT_QPA_PLATFORM=offscreen.
#include "mainwindow/mainwindow.h"
#include "mainwindow/stationgridview.h"
#include "model/station.h"
#include "platform/dialogrunner.h"
#include "platform/seams.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [genre tag]\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const int tag = argc > 2 ? std::atoi(argv[2]) : 11;
    // Nobody answers dialogs here: a first start's configuration dialog is cancelled.
    tunemark::CancellingDialogRunner runner;
    tunemark::installDialogRunner(&runner);
    tunemark::MainWindow window;
    window.show();
    int result = 1;
    QObject::connect(&window, &tunemark::MainWindow::refreshFinished, &window, [&] {
        window.stationGridView().selectGridRow(2);
        QTimer::singleShot(200, &window, [&] {
            result = window.grab().save(output) ? 0 : 1;
            std::printf("%s: %d stations\n", qPrintable(output), window.stationGrid().rowCount());
            QApplication::quit();
        });
    });
    QTimer::singleShot(100, &window, [&] {
        if (QToolButton* genre = window.genreButton(tag))
            genre->click();
    });
    QApplication::exec();
    return result;
}

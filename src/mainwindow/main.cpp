#include "app/application.h"
#include "mainwindow/guiseams.h"
#include "mainwindow/mainwindow.h"
#include "platform/memoryreuse.h"
#include "platform/terminationsignals.h"
#include "platform/verboselog.h"

#include <tunemark/version.h>

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char** argv) {
    tunemark::keepFreedMemoryForReuse();
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tunemark"));
    QApplication::setApplicationVersion(QStringLiteral(TUNEMARK_VERSION));
    // Lets the desktop match the window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TUNEMARK_APP_ID));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Internet radio stations, with a chat."));
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Tell in the terminal how each refresh "
                                                    "measures the stations."));
    options.addOption(verbose);
    options.process(qtApp);
    if (options.isSet(verbose))
        tunemark::enableVerboseLog();

    tunemark::WidgetUserInterface ui;
    tunemark::installUserInterface(&ui);
    tunemark::DesktopServices desktop;
    tunemark::installSystemServices(&desktop);

    int result = 0;
    {
        // The chat control is part of the program here, so there is nothing to register first.
        tunemark::Application app;
        tunemark::MainWindow window(app);
        // Ctrl+C or a kill ends the program as closing its window does: the usage report goes
        // out, the placement and the favourites are kept.
        tunemark::TerminationSignals termination;
        QObject::connect(&termination, &tunemark::TerminationSignals::terminationRequested, &window,
                         [&window] {
                             window.closeWithoutAsking();
                             QApplication::quit();
                         });
        window.show();
        result = QApplication::exec();
    }
    tunemark::installUserInterface(nullptr);
    tunemark::installSystemServices(nullptr);
    return result;
}

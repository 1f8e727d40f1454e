#include "app/application.h"
#include "mainwindow/guiseams.h"
#include "mainwindow/mainwindow.h"
#include "platform/memoryreuse.h"
#include "platform/terminationsignals.h"
#include "platform/verboselog.h"

#include <tunemark/version.h>

#include <QApplication>
#include <QCommandLineParser>

#include <chrono>

namespace {

void describeOptions(QCommandLineParser& options, const QCommandLineOption& verbose) {
    options.setApplicationDescription(QStringLiteral("Internet radio stations, with a chat."));
    options.addHelpOption();
    options.addVersionOption();
    options.addOption(verbose);
}

// --help and --version are answered before the window system is asked for anything, so they
// work in a terminal without a display too. --help-all lists the window system's own options
// as well, so it needs the window system.
bool onlyAsksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        for (const char* word : {"-h", "-?", "--help", "-v", "--version"}) {
            if (argument == word)
                return true;
        }
    }
    return false;
}

void nameTheProgram() {
    QCoreApplication::setApplicationName(QStringLiteral("tunemark"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TUNEMARK_VERSION));
}

} // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Tell in the terminal how each refresh "
                                                    "measures the stations and what it "
                                                    "found, and what the built-in player and "
                                                    "the sound system under it report."));
    if (onlyAsksForHelpOrVersion(argc, argv)) {
        QCoreApplication answer(argc, argv);
        nameTheProgram();
        QCommandLineParser options;
        describeOptions(options, verbose);
        options.process(answer); // prints to standard output and exits
        return 0;
    }

    tunemark::keepFreedMemoryForReuse();
    QApplication qtApp(argc, argv);
    nameTheProgram();
    // Lets the desktop match the window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TUNEMARK_APP_ID));

    QCommandLineParser options;
    describeOptions(options, verbose);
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
        window.tellStartTimes(started);
        window.show();
        result = QApplication::exec();
    }
    tunemark::installUserInterface(nullptr);
    tunemark::installSystemServices(nullptr);
    return result;
}

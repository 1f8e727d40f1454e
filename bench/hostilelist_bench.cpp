// The whole refresh through the main window (offscreen) against a hostile list server: a 64 MiB
// document of empty stations ("\fieldcount\1\ip" and backslashes), the most the download
// accepts. Prints the peak resident memory of the window's process during the refresh and the
// longest time its event loop did not turn.
//
// The document is served by this same program started again as a child process with --serve,
// so the figures hold the window's process only. The stations have no address, so each would
// take the workers seconds to give up on; the refresh is measured until its rows are all in the
// grid and the pass has run a second, and then ended with the refresh button as a person would.
#include "benchserver.h"
#include "stallwatch.h"

#include "app/application.h"
#include "mainwindow/mainwindow.h"
#include "model/stationgridmodel.h"
#include "platform/dialogrunner.h"
#include "platform/memoryreuse.h"
#include "query/listdownload.h"
#include "query/listformat.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const QString ListServer1 = QStringLiteral("127.0.23.1");
const QString ListServer2 = QStringLiteral("127.0.23.2"); // nothing listens there
constexpr qint64 DocumentBytes = tunemark::ListDownload::DefaultDocumentLimit;
constexpr qint64 Slice = 1024 * 1024;

QByteArray hostileDocument() {
    QByteArray doc = "\\fieldcount\\1\\ip";
    doc.append(QByteArray(DocumentBytes - doc.size(), '\\'));
    return doc;
}

// Answers every request with the document, a slice at a time as the socket takes it.
int serve() {
    const QByteArray document = hostileDocument();
    QTcpServer server;
    if (!server.listen(QHostAddress(ListServer1), tunemark::ListServerPort)) {
        std::fprintf(stderr, "cannot listen on %s:%d\n", qPrintable(ListServer1),
                     tunemark::ListServerPort);
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            auto sent = std::make_shared<qint64>(-1);
            auto more = [s, sent, &document] {
                if (*sent < 0 || s->bytesToWrite() > Slice)
                    return;
                if (*sent == document.size()) {
                    s->disconnectFromHost();
                    return;
                }
                const qint64 n = std::min(Slice, document.size() - *sent);
                s->write(document.constData() + *sent, n);
                *sent += n;
            };
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, sent, more] {
                if (*sent >= 0 || !s->readAll().contains("\r\n\r\n"))
                    return;
                s->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                         "Content-Length: " +
                         QByteArray::number(DocumentBytes) + "\r\n\r\n");
                *sent = 0;
                more();
            });
            QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Peak resident set of this process since the last reset, from the kernel's high-water mark.
long long residentPeakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetResidentPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    if (argc > 1 && qstrcmp(argv[1], "--serve") == 0) {
        QCoreApplication app(argc, argv);
        return serve();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The settings are fresh, so the configuration dialog would wait for an answer at start.
    tunemark::CancellingDialogRunner runner;
    tunemark::installDialogRunner(&runner);
    BenchSettings settings(ListServer1, ListServer2);

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!server.waitForReadyRead(30000) || !server.readAll().startsWith("ready")) {
        std::fprintf(stderr, "the document server did not start\n");
        return 1;
    }

    tunemark::Application program({settings.dataFolder(), QStringLiteral("null"), {}});
    tunemark::MainWindow window(program);
    window.show();
    {
        // Let the window finish starting (tips, banner, message of the day) before measuring.
        QEventLoop settle;
        QTimer::singleShot(2000, &settle, &QEventLoop::quit);
        settle.exec();
    }

    if (!resetResidentPeak())
        std::fprintf(stderr, "cannot reset the resident peak; the figure counts from start\n");
    QElapsedTimer clock;
    // TUNEMARK_BENCH_STALLS=1 names each long stall and when it ended, to find its cause.
    const bool traceStalls = qEnvironmentVariableIsSet("TUNEMARK_BENCH_STALLS");
    StallWatch stalls([&](qint64 gap) {
        if (traceStalls && gap > 100)
            std::fprintf(stderr, "stall of %lld ms ending at %lld ms\n",
                         static_cast<long long>(gap), static_cast<long long>(clock.elapsed()));
    });

    const tunemark::StationGridModel& grid = program.stations();
    QEventLoop loop;
    bool listed = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!listed && grid.rowCount() == tunemark::MaxListStations) {
            listed = true;
            if (traceStalls)
                std::fprintf(stderr, "listed at %lld ms\n", (long long)clock.elapsed());
            // A second of the pass with its rows in the grid, then the refresh button ends it.
            QTimer::singleShot(1000, &window, [&] {
                if (traceStalls)
                    std::fprintf(stderr, "ending at %lld ms\n", (long long)clock.elapsed());
                program.refresh();
            });
        }
        if (clock.elapsed() > 300000)
            loop.quit();
    });
    QObject::connect(&program, &tunemark::Application::passFinished, &loop, &QEventLoop::quit);

    clock.start();
    stalls.start();
    watch.start();
    program.refresh();
    loop.exec();
    stalls.stop();
    watch.stop();
    const long long peakKiB = residentPeakKiB();

    server.terminate();
    server.waitForFinished(5000);
    if (!listed) {
        std::fprintf(stderr, "the refresh did not list %d stations (rows: %d)\n",
                     tunemark::MaxListStations, grid.rowCount());
        return 1;
    }
    std::printf("refresh of the hostile list: %lld ms, %d stations listed\n",
                static_cast<long long>(clock.elapsed()), grid.rowCount());
    std::printf("hostile list peak MiB at 64 MiB: %lld (bar 128)\n", (peakKiB + 1023) / 1024);
    std::printf("hostile list longest stall ms: %lld\n", static_cast<long long>(stalls.longest()));
    return 0;
}

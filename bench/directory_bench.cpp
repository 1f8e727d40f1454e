// Touches a 100,000-station live directory takes per second, in SQLite and in PostgreSQL,
// against the rate such a directory needs: every station touches once per touch period.
// Each touch is read from its form and handled as the server does it; commit() then writes the
// batch, as the server's timer writes the touches of a quarter second.
#include "bestreporter.h"
#include "livedirectory.h"
#include "support/postgresserver.h"
#include "yprequest.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace tunemark::server;

namespace {

// With one touch per station every 60 seconds, 100,000 stations need about 1,667 touches a second,
// the rate main() compares against.
constexpr int Stations = 100000;
constexpr int Batch = 64;
constexpr int TouchFreq = 60;

// One filled directory with its prepared touches. The position in the forms carries on from one
// repetition to the next instead of starting over.
struct Directory {
    std::unique_ptr<LiveDirectory> live;
    std::vector<QByteArray> forms;
    std::size_t next = 0;
};

// Fills the directory's database with the stations in one transaction, through a connection
// of its own, as if stream servers had announced them.
bool fill(const QString& location, QString& error) {
    const QString name = QStringLiteral("bench-fill");
    bool ok = false;
    {
        // The handle and the query live in this inner block because removeDatabase() below expects
        // no user of the connection to be left.
        QSqlDatabase db;
        if (location.startsWith(QLatin1String("postgresql://"))) {
            const QUrl url(location);
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(url.host());
            db.setPort(url.port(5432));
            // The URL's path is "/name", so its first character is cut to get the database name.
            db.setDatabaseName(url.path().mid(1));
            db.setUserName(url.userName());
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(location);
        }
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            // One transaction spares a commit for each of the 100,000 inserts. When an insert
            // fails, the loop ends and commit() is not reached, so no partly filled directory is
            // kept.
            db.transaction();
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "INSERT INTO yp_listing (sid, uuid, announcer, name, genre, description, url,"
                " listen_url, content_type, codec, song, bitrate, channels, samplerate, listeners,"
                " max_listeners, added_ms, touched_ms) VALUES (?, ?, ?, ?, 'Jazz', '', '', ?,"
                " 'audio/mpeg', 'MP3', '', 128, 2, 44100, 0, 100, ?, ?)"));
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            ok = true;
            for (int i = 0; i < Stations && ok; ++i) {
                // The sid is the station's number as 32 hexadecimal digits: station 255 ends in
                // "0ff" after zeros. open() writes the same form into its touches, and a change in
                // one place only would make them name stations that do not exist.
                q.addBindValue(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
                q.addBindValue(QStringLiteral("uuid-%1").arg(i));
                // Station 12345 gets 10.49.95.1. The addresses repeat after 62,500 stations, so it
                // is the sid and the uuid that tell stations apart.
                q.addBindValue(QStringLiteral("10.%1.%2.1").arg(i / 250 % 250).arg(i % 250));
                q.addBindValue(QStringLiteral("Station %1").arg(i));
                q.addBindValue(QStringLiteral("http://10.%1.%2.1:8000/stream")
                                   .arg(i / 250 % 250)
                                   .arg(i % 250));
                q.addBindValue(now);
                q.addBindValue(now);
                ok = q.exec();
                if (!ok)
                    error = q.lastError().text();
            }
            ok = ok && db.commit();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Opens the live directory, fills it and prepares the touches; null with the error set when a step
// fails. The live directory opens first because fill() inserts into a table it does not create.
std::unique_ptr<Directory> open(const QString& location, QString& error) {
    DirectorySettings settings;
    settings.location = location;
    settings.touchFreqSeconds = TouchFreq;
    settings.maxListings = Stations;
    auto d = std::make_unique<Directory>();
    d->live = std::make_unique<LiveDirectory>(settings);
    if (!d->live->open(error) || !fill(location, error))
        return nullptr;
    // The fixed seed picks the same stations in the same order for both databases and on every
    // run. The 4,096 forms are built here, outside the timed loop, and last for 64 batches before
    // they come round again.
    std::mt19937 random(7);
    for (int i = 0; i < 4096; ++i) {
        const int station = int(random() % Stations);
        d->forms.push_back("action=touch&sid=" +
                           QStringLiteral("%1").arg(station, 32, 16, QLatin1Char('0')).toLatin1() +
                           "&st=Artist+" + QByteArray::number(i) + "+-+Title&listeners=" +
                           QByteArray::number(i % 50) + "&max_listeners=100&stype=MP3\r\n");
    }
    return d;
}

// The timed body both databases share. A null directory marks the benchmark as failed, which makes
// the reporter give 0 as its best time.
void touchBatches(benchmark::State& state, Directory* d) {
    if (!d) {
        state.SkipWithError("no directory");
        return;
    }
    for (auto _ : state) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < Batch; ++i) {
            // Reading the form is part of the measured time; only building it is not.
            const YpRequest request = parseYpRequest(d->forms[d->next++ % d->forms.size()]);
            const YpAnswer answer =
                d->live->handle(request, QHostAddress(QStringLiteral("10.0.0.1")), now);
            if (!answer.ok) {
                state.SkipWithError(qPrintable(answer.message));
                return;
            }
        }
        // The write is timed with its batch, so one iteration is 64 touches handled and one
        // commit.
        d->live->commit();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}

// Set by main() before the benchmarks run and owned by its unique pointers. Null means that
// database could not be prepared.
Directory* sqlite = nullptr;
Directory* postgres = nullptr;

void BM_TouchSqlite(benchmark::State& state) {
    touchBatches(state, sqlite);
}
// The fixed count makes 96,000 touches in each repetition; the PostgreSQL benchmark below makes
// 19,200.
BENCHMARK(BM_TouchSqlite)->Unit(benchmark::kMicrosecond)->Iterations(1500)->Repetitions(3);

void BM_TouchPostgres(benchmark::State& state) {
    touchBatches(state, postgres);
}
BENCHMARK(BM_TouchPostgres)->Unit(benchmark::kMicrosecond)->Iterations(300)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<Directory> s = open(dir.filePath(QStringLiteral("directory.sqlite")), error);
    if (!s) {
        std::fprintf(stderr, "cannot fill the SQLite directory: %s\n", qPrintable(error));
        return 1;
    }
    sqlite = s.get();
    // A server that syncs its commits to disk, as a real deployment's does.
    tunemark::test::PostgresServer server(QStringLiteral("127.0.6.2"), 5440);
    server.setDurable(true);
    std::unique_ptr<Directory> p;
    if (!server.start())
        std::fprintf(stderr, "PostgreSQL not measured: %s\n", qPrintable(server.errorString()));
    else if (!(p = open(server.url(), error)))
        std::fprintf(stderr, "cannot fill the PostgreSQL directory: %s\n", qPrintable(error));
    // Still null when the server did not start or the fill failed. The PostgreSQL benchmark then
    // reports an error, its figure is left out, and the program returns 1 at the end, while SQLite
    // is measured all the same.
    postgres = p.get();

    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double needed = double(Stations) / TouchFreq;
    const double sqliteUs = reporter.best("BM_TouchSqlite");
    const double postgresUs = reporter.best("BM_TouchPostgres");
    if (sqliteUs <= 0) {
        std::fprintf(stderr, "the SQLite benchmark did not run\n");
        return 1;
    }
    std::printf("directory touches/s needed at %d stations (touch every %d s): %.0f\n", Stations,
                TouchFreq, needed);
    // The best time is for a whole batch, in the microseconds the benchmark was registered with. A
    // batch of 3,200 µs gives 64 * 1e6 / 3200 = 20,000 touches a second, 12 times the need.
    // Another display unit would need another factor here.
    const double sqliteRate = Batch * 1e6 / sqliteUs;
    std::printf("directory touches/s at %d stations, SQLite: %.0f (%.1fx needed)\n", Stations,
                sqliteRate, sqliteRate / needed);
    if (postgresUs > 0) {
        const double postgresRate = Batch * 1e6 / postgresUs;
        std::printf("directory touches/s at %d stations, PostgreSQL: %.0f (%.1fx needed)\n",
                    Stations, postgresRate, postgresRate / needed);
    }
    // Both directories close before the PostgreSQL server stops, so that its client is gone while
    // it still runs.
    s.reset();
    p.reset();
    server.stop();
    return postgresUs > 0 ? 0 : 1;
}

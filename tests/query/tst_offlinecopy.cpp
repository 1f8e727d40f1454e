// The offline copies of the lists: a genre's last list kept in the cache folder, shown at once
// when the genre is opened again, standing in for the list while tunemark-server is down, and
// replaced by the fresh list once it is up; the folder's bounds; damaged copies refused.
#include "model/favouritelist.h"
#include "model/settings.h"
#include "query/listcopies.h"
#include "query/listformat.h"
#include "query/listsource.h"
#include "query/listwriter.h"
#include "support/companionserver.h"
#include "support/enginesupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// This test's list server; nothing listens on the second.
const QByteArray ListServer = "127.0.83.1";
const QByteArray NoServer = "127.0.83.2";
constexpr int Ping = 7;

ScriptedEchoNetwork::Answer answerAfter(int ms) {
    return [ms](const QByteArray&, int) { return std::optional<int>(ms); };
}

QString copyPath(int genre) {
    return ListCopies::defaultFolder() + QLatin1Char('/') +
           listCopyName(ListSource::ListServers, genre) + QStringLiteral(".list");
}

QList<QByteArray> keysIn(const StationGridModel& grid) {
    QList<QByteArray> keys;
    for (int r = 0; r < grid.rowCount(); ++r)
        keys.append(grid.cellText(r, ColAddress));
    return keys;
}

// The grid's rows in its own order, as "key name".
QStringList rowsIn(const StationGridModel& grid) {
    QStringList rows;
    for (int r = 0; r < grid.rowCount(); ++r)
        rows.append(QString::fromUtf8(grid.cellText(r, ColAddress) + ' ' +
                                      grid.cellText(r, ColName)));
    return rows;
}

Station station(const QByteArray& name, const QByteArray& address, int listeners = 0) {
    Station s;
    s.address = address;
    s.port = "8000";
    s.name = name;
    s.listeners = listeners;
    s.maxListeners = 50;
    s.bitrate = 128;
    return s;
}

// A list of `count` stations whose names are `bytes` long.
std::unique_ptr<StationList> listOf(int count, int bytes, const QByteArray& prefix = "s") {
    std::vector<Station> stations;
    for (int i = 0; i < count; ++i)
        stations.push_back(station((prefix + QByteArray::number(i)).leftJustified(bytes, 'x'),
                                   "10.0.0." + QByteArray::number(i)));
    auto list = std::make_unique<StationList>();
    parseStationList(writeStationList(stations), *list);
    return list;
}

void age(const QString& path, int hours) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * hours),
                             QFileDevice::FileModificationTime));
}

} // namespace

class TestOfflineCopy : public QObject {
    Q_OBJECT
private slots:
    void copyStandsInWhileTheServerIsDownAndTheFreshListReplacesIt();
    void copyShowsAtOnceWhileTheFreshListLoads();
    void unusableCopyIsRefusedQuietly_data();
    void unusableCopyIsRefusedQuietly();
    void copyKeepsWhatTheGridShows();
    void folderKeepsItsBounds();
    void copyBelongsToTheServersItCameFrom();
};

void TestOfflineCopy::copyStandsInWhileTheServerIsDownAndTheFreshListReplacesIt() {
    ScriptedEchoNetwork net(answerAfter(Ping));
    EngineRig rig(ListServer, NoServer);
    auto server = std::make_unique<CompanionServer>(rig.serverArguments(ListServer));
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    QVERIFY(rig.refresh());
    QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
    const int n = rig.engine->stationCount();
    QVERIFY(n > 10);
    const QString totals = rig.totals;
    const QStringList fresh = rowsIn(rig.grid);
    // Written on the copies' worker once the pass is over.
    QTRY_VERIFY(QFileInfo::exists(copyPath(1)));

    // Sorted by name, with a favourite ticked, when the server goes away.
    rig.grid.sort(ColName, Qt::DescendingOrder);
    const QByteArray favourite = rig.grid.cellText(n / 2, ColAddress);
    rig.favourites->list().add(favourite);
    server.reset();
    const QDateTime written = QFileInfo(copyPath(1)).lastModified();

    QVERIFY(rig.refresh());
    // The error is said in the status line, not in a box over the stations.
    QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
    QCOMPARE(rig.passesEnded.last(), false);
    QCOMPARE(rig.grid.rowCount(), n);
    QCOMPARE(rig.status->shown.size(), 1);
    const QString notice = rig.status->shown.first();
    const QString expected = QStringLiteral("Offline copy from ") +
                             QLocale().toString(written, QLocale::ShortFormat);
    QVERIFY2(notice.startsWith(expected + QStringLiteral(". The station list could not be "
                                                         "fetched from the list servers ")),
             qPrintable(notice));
    QVERIFY2(notice.contains(QString::fromLatin1(ListServer + ":8000 (Connection refused)")),
             qPrintable(notice));
    QCOMPARE(rig.totals, totals);
    // The copy's stations went through the pass: measured, ticked and in the person's order.
    QStringList shown = rowsIn(rig.grid);
    QStringList byName = fresh;
    std::sort(byName.begin(), byName.end());
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, byName);
    QCOMPARE(rig.grid.sortColumn(), int(ColName));
    for (int r = 1; r < n; ++r)
        QVERIFY(rig.grid.cellText(r - 1, ColName).toLower() >=
                rig.grid.cellText(r, ColName).toLower());
    for (int r = 0; r < n; ++r) {
        QCOMPARE(rig.grid.row(r).ping(), Ping);
        QCOMPARE(rig.grid.row(r).favourite, rig.grid.cellText(r, ColAddress) == favourite);
    }
    // A copy is no fresh list: it is not written again.
    QCOMPARE(QFileInfo(copyPath(1)).lastModified(), written);

    // With the server up again, the fresh list replaces the copy and the notice goes.
    server = std::make_unique<CompanionServer>(rig.serverArguments(ListServer));
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    QVERIFY(rig.refresh());
    QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
    QVERIFY2(rig.status->shown.isEmpty(), qPrintable(rig.status->shown.join('\n')));
    QCOMPARE(rig.grid.rowCount(), n);
    const QList<QByteArray> keys = keysIn(rig.grid);
    QCOMPARE(QSet<QByteArray>(keys.begin(), keys.end()).size(), n);
    QTRY_VERIFY(QFileInfo(copyPath(1)).lastModified() > written);
}

void TestOfflineCopy::copyShowsAtOnceWhileTheFreshListLoads() {
    ScriptedEchoNetwork net(answerAfter(Ping));
    EngineRig rig(ListServer, NoServer);
    rig.genre = 11;
    {
        CompanionServer server(rig.serverArguments(ListServer));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(rig.refresh());
    }
    const QStringList measured = rowsIn(rig.grid);
    const int n = rig.grid.rowCount();
    QVERIFY(n > 3);

    // The server answers only after a second; the copy is in the grid long before.
    CompanionServer slow(rig.serverArguments(ListServer) +
                         QStringList{QStringLiteral("--delay"), QStringLiteral("1000")});
    QVERIFY2(slow.start(), qPrintable(slow.errorString()));
    QSignalSpy ended(rig.engine.get(), &StationDirectory::finished);
    rig.engine->refresh(rig.genre);
    QTRY_COMPARE_WITH_TIMEOUT(rig.grid.rowCount(), n, 500);
    QVERIFY(ended.isEmpty());
    QVERIFY(rig.status->shown.contains(QStringLiteral("Querying Servers")));
    QCOMPARE(rowsIn(rig.grid), measured);
    for (int r = 0; r < n; ++r) {
        // Shown as listed, not yet measured.
        QCOMPARE(rig.grid.row(r).ping(), NoPing);
        QVERIFY(!rig.grid.cellText(r, ColListeners).isEmpty());
    }
    QVERIFY(ended.wait(30000));
    QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
    QCOMPARE(rowsIn(rig.grid), measured);
    for (int r = 0; r < n; ++r)
        QCOMPARE(rig.grid.row(r).ping(), Ping);
}

void TestOfflineCopy::unusableCopyIsRefusedQuietly_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("not a list") << QByteArray("<html>\x01\x02 garbage") << true;
    QTest::newRow("no fields") << QByteArray("\\fieldcount\\0\\ip\\1.2.3.4:8000") << true;
    // Past the bound of a list: not even read.
    QByteArray huge = "\\fieldcount\\2\\ip\\hostname";
    while (huge.size() <= ListCopies::Bounds().perList)
        huge += "\\10.0.0.1:8000\\" + QByteArray(1000, 'n');
    QTest::newRow("too large") << huge << false;
}

void TestOfflineCopy::unusableCopyIsRefusedQuietly() {
    QFETCH(QByteArray, content);
    QFETCH(bool, dropped);
    ScriptedEchoNetwork net(answerAfter(Ping));
    EngineRig rig(ListServer, NoServer);
    QVERIFY(QDir().mkpath(ListCopies::defaultFolder()));
    QFile file(copyPath(1));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();

    // No server: the pass ends as it did before there were copies, with the one message.
    QVERIFY(rig.refresh());
    const QStringList messages = rig.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(QStringLiteral("Error: GET Failed !")),
             qPrintable(messages.first()));
    QCOMPARE(rig.grid.cellText(0, ColAddress), QByteArray());
    for (const QString& text : rig.status->pushed)
        QVERIFY2(!text.startsWith(QStringLiteral("Offline")), qPrintable(text));
    QCOMPARE(QFileInfo::exists(copyPath(1)), !dropped);
}

// Written and read back, a station keeps what its row shows and how it plays: the full stream
// address of a mount path over https, the picture, the numbers.
void TestOfflineCopy::copyKeepsWhatTheGridShows() {
    TemporaryHome home;
    Station plain = station("Plain FM", "10.1.0.1", 12);
    plain.uptime = "2D 3H 4M";
    plain.url = "http://plain.example/";
    plain.logo = "https://plain.example/logo.png";
    Station mounted = station("Mounted \xc3\xa9", "stream.example", 3);
    QByteArray document;
    appendStreamListHeader(document);
    appendStreamListStation(document, plain, {});
    appendStreamListStation(document, mounted,
                            {"https://stream.example:8443/live.mp3", "jazz", "A song"});
    StationList list;
    QCOMPARE(parseStationList(document, list).stationCount, 2);

    ListCopies copies;
    QVERIFY(copies.keep(QStringLiteral("round"), list));
    const std::optional<ListCopies::Copy> copy = copies.read(QStringLiteral("round"));
    QVERIFY(copy);
    QVERIFY(qAbs(copy->written.secsTo(QDateTime::currentDateTime())) < 60);
    StationList back;
    const ListParseResult parsed = parseList(copy->document, back);
    QVERIFY(!parsed.error);
    QCOMPARE(back.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Station a = list[i].toStation(), b = back[i].toStation();
        QCOMPARE(b.key(), a.key());
        QCOMPARE(b.name, a.name);
        QCOMPARE(back[i].stream(), list[i].stream());
        QCOMPARE(b.logo, a.logo);
        QCOMPARE(b.song, a.song);
        QCOMPARE(b.genre, a.genre);
        QCOMPARE(b.uptime, a.uptime);
        QCOMPARE(b.url, a.url);
        QCOMPARE(b.listeners, a.listeners);
        QCOMPARE(b.maxListeners, a.maxListeners);
        QCOMPARE(b.bitrate, a.bitrate);
    }
    QCOMPARE(back[1].stream(), QByteArray("https://stream.example:8443/live.mp3"));
}

void TestOfflineCopy::folderKeepsItsBounds() {
    TemporaryHome home;
    const std::unique_ptr<StationList> made = listOf(30, 90);
    const StationList& thirty = *made;
    const qint64 size = ListCopies().document(thirty).size();
    QVERIFY(size > 2000);
    // Three such lists fit the folder, and one of a few more stations passes the bound of one.
    ListCopies::Bounds bounds;
    bounds.perList = size + size / 4;
    bounds.folder = 3 * size + size / 2;
    ListCopies copies(home.path() + QStringLiteral("/lists"), bounds);
    const auto path = [&copies](const char* name) {
        return copies.folder() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".list");
    };
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(copies.keep(QLatin1String(names[i]), thirty));
        age(path(names[i]), 5 - i);
    }
    for (const char* name : names)
        QVERIFY(QFileInfo::exists(path(name)));

    // A fourth passes the folder's bound: the oldest goes, whatever its name.
    QVERIFY(copies.keep(QStringLiteral("0"), thirty));
    QVERIFY(!QFileInfo::exists(path("a")));
    QVERIFY(QFileInfo::exists(path("b")));
    QVERIFY(QFileInfo::exists(path("c")));
    QVERIFY(QFileInfo::exists(path("0")));

    // Rewritten, the oldest copy is the newest: the next to go is another.
    age(path("b"), 20);
    age(path("0"), 10);
    QVERIFY(copies.keep(QStringLiteral("b"), thirty));
    QVERIFY(copies.keep(QStringLiteral("d"), thirty));
    QVERIFY(!QFileInfo::exists(path("0")));
    QVERIFY(QFileInfo::exists(path("b")));
    QVERIFY(QFileInfo::exists(path("c")));
    QVERIFY(QFileInfo::exists(path("d")));

    // A list past the bound of one copy is not kept, and the earlier copy of it stays.
    const QByteArray before = readAll(path("c"));
    QVERIFY(copies.document(*listOf(50, 90)).isEmpty());
    QVERIFY(!copies.keep(QStringLiteral("c"), *listOf(50, 90)));
    QCOMPARE(readAll(path("c")), before);
    QDir folder(copies.folder());
    qint64 total = 0;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files))
        total += file.size();
    QVERIFY(total <= bounds.folder);
    // Nothing but the copies is left behind by the writes.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// A copy is named after where its list came from: other list servers, another Radio Browser
// place or another Icecast directory never show it.
void TestOfflineCopy::copyBelongsToTheServersItCameFrom() {
    TemporaryHome home;
    QVERIFY(writeSetting(setting::ListServer1, "127.0.83.1"));
    const QString lists = listCopyName(ListSource::ListServers, 11);
    const QString radio = listCopyName(ListSource::RadioBrowser, 11);
    const QString icecast = listCopyName(ListSource::IcecastDirectory, 11);
    QCOMPARE(QSet<QString>({lists, radio, icecast, listCopyName(ListSource::ListServers, 10)})
                 .size(),
             4);
    QCOMPARE(listCopyName(ListSource::ListServers, 11), lists);
    QVERIFY(writeSetting(setting::ListServer1, "127.0.83.9"));
    QVERIFY(listCopyName(ListSource::ListServers, 11) != lists);
    QVERIFY(writeSetting(setting::RadioBrowserCountry, "IS"));
    QVERIFY(listCopyName(ListSource::RadioBrowser, 11) != radio);
    QVERIFY(writeSetting(setting::IcecastDirectory, "http://127.0.83.3/yp.xml"));
    QVERIFY(listCopyName(ListSource::IcecastDirectory, 11) != icecast);
    // Safe as a file name whatever the settings hold.
    QVERIFY(writeSetting(setting::ListServer1, "../../etc/x"));
    QVERIFY(!listCopyName(ListSource::ListServers, 11).contains(QLatin1Char('/')));
}

QTEST_GUILESS_MAIN(TestOfflineCopy)
#include "tst_offlinecopy.moc"

// Votes for Radio Browser stations, through the program without its window, against
// tunemark-server's Radio Browser JSON: a vote goes to the server the list came from and counts
// in the grid and in the server's next answer; a second vote within ten minutes is refused here,
// also after a restart, and nothing is sent for it; once the ten minutes are over a vote goes out
// again. A directory that takes no votes offers none.
#include "app/application.h"
#include "model/settings.h"
#include "query/stationvoter.h"
#include "support/companionserver.h"
#include "support/recordingseams.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

const QString Server = QStringLiteral("127.0.71.1");

quint16 refusingPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

bool pass(Application& app, int genre) {
    QSignalSpy finished(&app, &Application::passFinished);
    app.selectGenre(genre);
    return finished.wait(30000);
}

// The row of the station of that name.
int rowNamed(Application& app, const QByteArray& name) {
    StationGridModel& grid = app.stations();
    for (int r = 0; r < grid.rowCount(); ++r) {
        if (grid.cellText(r, ColName) == name)
            return r;
    }
    return -1;
}

} // namespace

class TestStationVotes : public QObject {
    Q_OBJECT
private slots:
    void init() {
        home_ = std::make_unique<TemporaryHome>();
        seams_ = std::make_unique<ScopedSeams>();
        data_ = std::make_unique<QTemporaryDir>();
        server_ = std::make_unique<CompanionServer>(
            QStringList{"--listen", Server, "--udp-port", "0", "--motd-log",
                        data_->filePath(QStringLiteral("motd.log"))});
        QVERIFY2(server_->start(), qPrintable(server_->errorString()));
        QVERIFY(
            writeSettingByName("chatserver", "127.0.0.1:" + QByteArray::number(refusingPort())));
        QVERIFY(writeSettingByName("listsource", "radiobrowser"));
        QVERIFY(writeSettingByName("radiobrowser", "http://" + Server.toLatin1() + ":8000"));
        // The catalogue says nothing of countries and languages.
        QVERIFY(writeSetting(setting::RadioBrowserEverywhere, true));
    }
    void cleanup() {
        server_.reset();
        seams_.reset();
        home_.reset();
        data_.reset();
    }

    void voteCountsOnceInTenMinutes();
    void directoryWithoutVotesOffersNone();

private:
    std::unique_ptr<Application> makeApplication() {
        return std::make_unique<Application>(Application::Options{
            data_->path(), QStringLiteral("null"), data_->filePath(QStringLiteral("logos"))});
    }
    // The vote requests the server has logged.
    int votesSent() { return int(server_->output().count("GET /json/vote/")); }
    // Votes for the row and returns what the person is told.
    QString vote(Application& app, int row) {
        QSignalSpy ended(&app, &Application::voteEnded);
        app.vote(row);
        if (!ended.wait(15000))
            return QStringLiteral("(no answer)");
        return ended.first().first().toString();
    }

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<CompanionServer> server_;
};

void TestStationVotes::voteCountsOnceInTenMinutes() {
    const QByteArray name = "Velvet Circle Talk #1";
    auto app = makeApplication();
    QVERIFY(pass(*app, 1));
    int row = rowNamed(*app, name);
    QVERIFY2(row >= 0, "the catalogue's station is in the list");
    QVERIFY(app->canVote(row));
    StationGridModel& grid = app->stations();
    QCOMPARE(grid.cellText(row, ColVotes), QByteArray("0"));

    QCOMPARE(vote(*app, row), QStringLiteral("Your vote for Velvet Circle Talk #1 was counted."));
    QCOMPARE(grid.cellText(row, ColVotes), QByteArray("1"));
    QTRY_COMPARE(votesSent(), 1);

    // Again at once: refused here, nothing sent, the column as it was.
    QCOMPARE(vote(*app, row),
             QStringLiteral("You voted for Velvet Circle Talk #1 less than ten minutes ago."));
    QCOMPARE(grid.cellText(row, ColVotes), QByteArray("1"));

    // The server counted the one vote: the next list says so.
    QVERIFY(pass(*app, 1));
    row = rowNamed(*app, name);
    QCOMPARE(grid.cellText(row, ColVotes), QByteArray("1"));

    // A restart keeps the wait.
    app.reset();
    app = makeApplication();
    QVERIFY(pass(*app, 1));
    row = rowNamed(*app, name);
    QCOMPARE(vote(*app, row),
             QStringLiteral("You voted for Velvet Circle Talk #1 less than ten minutes ago."));
    QCOMPARE(votesSent(), 1);

    // Ten minutes later (the vote's time put back) it goes out again.
    const QByteArray stored = readSetting(setting::Votes);
    const qsizetype eq = stored.indexOf('=');
    QVERIFY2(eq > 0 && !stored.contains(' '), stored.constData());
    const qint64 old = QDateTime::currentSecsSinceEpoch() - StationVoter::WaitSeconds - 1;
    QVERIFY(writeSetting(setting::Votes, stored.first(eq + 1) + QByteArray::number(old)));
    QVERIFY(!StationVoter::votedRecently(app->stations().row(row).sourceId()));
    QCOMPARE(app->stations().cellText(row, ColVotes), QByteArray("1"));
    QCOMPARE(vote(*app, row), QStringLiteral("Your vote for Velvet Circle Talk #1 was counted."));
    QCOMPARE(app->stations().cellText(row, ColVotes), QByteArray("2"));
    QTRY_COMPARE(votesSent(), 2);
    // The old vote was dropped from the setting, the new one kept.
    QCOMPARE(readSetting(setting::Votes).count('='), 1);
    QVERIFY(!readSetting(setting::Votes).endsWith("=" + QByteArray::number(old)));
}

void TestStationVotes::directoryWithoutVotesOffersNone() {
    QVERIFY(writeSettingByName("listsource", ""));
    QVERIFY(writeSettingByName("listserver1", Server.toLatin1()));
    QVERIFY(writeSettingByName("listserver2", Server.toLatin1()));
    auto app = makeApplication();
    QVERIFY(pass(*app, 1));
    QVERIFY(app->stations().rowCount() > 1);
    QVERIFY(!app->canVote(0));
    QSignalSpy ended(app.get(), &Application::voteEnded);
    app->vote(0);
    QVERIFY(!ended.wait(300));
    QCOMPARE(votesSent(), 0);
}

QTEST_GUILESS_MAIN(TestStationVotes)
#include "tst_stationvotes.moc"

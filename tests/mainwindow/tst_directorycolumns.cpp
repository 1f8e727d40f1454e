// The list source chosen in Configure, as the window shows it: the columns only some
// directories fill (codec, country, votes) appear for those directories, before the wide uptime
// column, and stay hidden for the others.
#include "config/settingsdialog.h"
#include "model/settings.h"
#include "query/listsource.h"
#include "support/answeringdialogrunner.h"
#include "support/directoryfixture.h"
#include "support/recordingseams.h"
#include "support/windowrig.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Listening on port 0 lets the system pick a free port. The probe closes as the function returns,
// so a later connection to that port is refused as long as nothing else takes it. If listening
// fails, port 1 is returned.
quint16 refusingPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

} // namespace

class TestDirectoryColumns : public QObject {
    Q_OBJECT
private slots:
    void columnsFollowTheSource();
};

// One window goes through all three sources in turn, so each step also checks that columns shown
// for the source before it are hidden again.
void TestDirectoryColumns::columnsFollowTheSource() {
    TemporaryHome home;
    ScopedSeams seams;
    AnsweringDialogRunner dialogs;
    QTemporaryDir data;
    DirectoryFixture fixture;
    QVERIFY(fixture.listen(QHostAddress(QStringLiteral("127.0.13.1"))));
    // The raw strings break off inside the JSON value of url_resolved: the quote before the first
    // closing parenthesis opens that value, and the one after /stream/j closes it. The record
    // fills codec, country and votes.
    fixture.setStationsForTag(
        "jazz", R"([{"stationuuid":"u","name":"J","url_resolved":")" + fixture.base() +
                    R"(/stream/j","codec":"AAC","country":"Chile","votes":4,"lastcheckok":1}])");
    // This entry has a server_type but no country or votes, so only the codec column is expected
    // for it.
    fixture.setYp("<directory><entry><server_name>Y</server_name><listen_url>" + fixture.base() +
                  "/stream/y</listen_url><server_type>audio/mpeg</server_type><genre>jazz</genre>"
                  "</entry></directory>");
    // Nothing answers at the list servers.
    QVERIFY(writeSettingByName("listserver1", "127.0.13.9"));
    QVERIFY(writeSettingByName("listserver2", "127.0.13.9"));
    QVERIFY(writeSettingByName("chatserver", "127.0.0.1:" + QByteArray::number(refusingPort())));
    WindowRig rig(data.path());
    StationGridView& grid = rig.grid();
    const auto shown = [&](int column) { return !grid.isColumnHidden(column); };
    QVERIFY(!shown(ColCodec) && !shown(ColCountry) && !shown(ColVotes));

    // Configure is where the source is chosen.
    const auto choose = [&](const char* button, const char* edit, const QByteArray& address) {
        // The lambda captures the parameters of choose by reference, so onShow is cleared before
        // choose returns.
        dialogs.onShow = [&](QDialog& dialog) {
            dialog.findChild<QRadioButton*>(QLatin1String(button))->click();
            // The list servers are chosen with a null edit, as no address is typed for them.
            if (edit)
                dialog.findChild<QLineEdit*>(QLatin1String(edit))
                    ->setText(QString::fromUtf8(address));
        };
        dialogs.answers = {QDialog::Accepted};
        rig.button("settingsButton").click();
        dialogs.onShow = nullptr;
    };
    const auto pass = [&] {
        // The spy has to exist before the click, and wait() counts only signals that arrive after
        // it is called.
        QSignalSpy finished(&rig.app, &Application::passFinished);
        rig.genreButton(11)->click();
        return finished.wait(20000);
    };

    choose("radioBrowserButton", "radioBrowserEdit", fixture.base());
    QCOMPARE(readListSource(), ListSource::RadioBrowser);
    QCOMPARE(readSettingByName("radiobrowser"), fixture.base());
    QVERIFY(pass());
    QCOMPARE(rig.app.stations().cellText(0, ColCountry), QByteArray("Chile"));
    QVERIFY(shown(ColCodec) && shown(ColCountry) && shown(ColVotes));
    // Where the person can see them: before the uptime column, which reaches past the edge.
    const QHeaderView& header = *grid.horizontalHeader();
    // Column constants are logical indexes; visualIndex gives the place on screen, which can
    // differ.
    for (const int column : {ColCodec, ColCountry, ColVotes})
        QVERIFY(header.visualIndex(column) < header.visualIndex(ColUptime));

    choose("icecastButton", "icecastEdit", fixture.base() + "/yp.xml");
    QCOMPARE(readListSource(), ListSource::IcecastDirectory);
    QVERIFY(pass());
    QCOMPARE(rig.app.stations().cellText(0, ColName), QByteArray("Y"));
    QVERIFY(shown(ColCodec) && !shown(ColCountry) && !shown(ColVotes));

    // The pass ends without an answer from the list servers, so the codec column must go because
    // of the source, not because of new rows.
    choose("listServersButton", nullptr, {});
    QCOMPARE(readListSource(), ListSource::ListServers);
    QVERIFY(pass());
    QVERIFY(!shown(ColCodec) && !shown(ColCountry) && !shown(ColVotes));
}

QTEST_MAIN(TestDirectoryColumns)
#include "tst_directorycolumns.moc"

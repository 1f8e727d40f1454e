// Stations' pictures as the window shows them: a Radio Browser list whose stations' favicons
// are tunemark-server's pictures (127.0.52.1), only the rows on screen fetched, each shown small
// before the name or, without one, the station's drawn cover; the playing station's picture in
// the strip and for the desktop.
#include "artwork/artwork.h"
#include "logos/logostore.h"
#include "mainwindow/stationgridview.h"
#include "model/settings.h"
#include "model/stationgridmodel.h"
#include "playback/mprisservice.h"
#include "playback/playerstrip.h"
#include "playback/stationplayer.h"
#include "query/listsource.h"
#include "support/answeringdialogrunner.h"
#include "support/companionserver.h"
#include "support/directoryfixture.h"
#include "support/recordingseams.h"
#include "support/windowrig.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace tunemark;
using namespace tunemark::test;

namespace {

quint16 refusingPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

// The colour in the middle of a picture, where the server's picture has its warm disc.
QColor middle(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool warm(const QColor& c) {
    return std::abs(c.red() - 232) < 24 && std::abs(c.green() - 158) < 24 &&
           std::abs(c.blue() - 58) < 24;
}

} // namespace

class TestStationLogos : public QObject {
    Q_OBJECT
private slots:
    void onlyRowsOnScreenAndThePlayingStation();
};

void TestStationLogos::onlyRowsOnScreenAndThePlayingStation() {
    TemporaryHome home;
    ScopedSeams seams;
    AnsweringDialogRunner dialogs;
    QTemporaryDir data;
    CompanionServer pictures({"--listen", "127.0.52.1", "--http-port", "0", "--udp-port", "0",
                              "--motd-log", data.filePath(QStringLiteral("motd.log"))});
    QVERIFY2(pictures.start(), qPrintable(pictures.errorString()));
    const QByteArray picturesBase =
        "http://127.0.52.1:" +
        QByteArray::number(pictures.port(QStringLiteral("http"), QStringLiteral("127.0.52.1")));
    DirectoryFixture fixture;
    QVERIFY(fixture.listen(QHostAddress(QStringLiteral("127.0.52.2"))));
    // 300 stations; every even one has a picture.
    QByteArray json = "[";
    for (int i = 0; i < 300; ++i) {
        if (i)
            json += ',';
        json += R"({"stationuuid":"u)" + QByteArray::number(i) + R"(","name":"Station )" +
                QByteArray::number(1000 + i) + R"(","url_resolved":")" + fixture.base() +
                "/stream/" + QByteArray::number(i) + R"(","votes":)" + QByteArray::number(i) +
                R"(,"favicon":")" +
                (i % 2 ? QByteArray() : picturesBase + "/logos/" + QByteArray::number(i) + ".png") +
                R"(","lastcheckok":1})";
    }
    fixture.setStationsForTag("jazz", json + "]");
    QVERIFY(writeSettingByName("listserver1", "127.0.52.9"));
    QVERIFY(writeSettingByName("listserver2", "127.0.52.9"));
    QVERIFY(writeSettingByName("chatserver", "127.0.0.1:" + QByteArray::number(refusingPort())));
    QVERIFY(writeSetting(setting::RadioBrowserServer, fixture.base()));
    QVERIFY(writeListSource(ListSource::RadioBrowser));
    WindowRig rig(data.path());
    rig.window.resize(900, 600);
    rig.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
    StationGridView& grid = rig.grid();
    LogoStore& logos = rig.app.logos();

    QSignalSpy finished(&rig.app, &Application::passFinished);
    rig.genreButton(11)->click();
    QVERIFY(finished.wait(20000));
    QCOMPARE(rig.app.stations().rowCount(), 300);
    QTRY_VERIFY(!grid.logosOnScreen().isEmpty());
    QTRY_VERIFY(logos.busy() == 0);

    // What was asked for is what stands on screen, no more.
    const int first = grid.rowAt(0), last = grid.rowAt(grid.viewport()->height() - 1);
    QVERIFY(first >= 0 && last > first && last - first < 100);
    QList<QByteArray> onScreen;
    for (int r = first; r <= last; ++r) {
        const QByteArray logo =
            grid.model()->index(r, ColName).data(StationGridModel::LogoRole).toByteArray();
        if (!logo.isEmpty())
            onScreen.append(logo);
    }
    QCOMPARE(grid.logosOnScreen(), onScreen);
    QTest::qWait(100);
    QCOMPARE(int(pictures.output().count("\"GET /logos/")), onScreen.size());
    // A row with a picture shows it; one without, its cover.
    for (int r = first; r <= last; ++r) {
        const QModelIndex name = grid.model()->index(r, ColName);
        const QPixmap picture = grid.namePicture(name, 1);
        QVERIFY(!picture.isNull());
        if (name.data(StationGridModel::LogoRole).toByteArray().isEmpty()) {
            const QColor edge = picture.toImage().pixelColor(1, 7);
            QVERIFY2(std::abs(edge.hsvHue() -
                              artwork::stationColour(name.data().toString()).hsvHue()) < 12,
                     qPrintable(name.data().toString()));
        } else {
            QVERIFY2(warm(middle(picture)), qPrintable(middle(picture).name()));
        }
    }

    // Scrolled to the end, the rows there are fetched, and the loop never stood still long.
    QElapsedTimer clock;
    qint64 longest = 0;
    QTimer tick;
    clock.start();
    connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, clock.restart()); });
    tick.start(2);
    for (int step = 0; step < 20; ++step) {
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() * (step + 1) / 20);
        QTest::qWait(30);
    }
    QTRY_VERIFY(logos.busy() == 0);
    QVERIFY2(longest < 200, qPrintable(QString::number(longest)));
    const QByteArray lastLogo = grid.logosOnScreen().last();
    QVERIFY(!logos.logo(lastLogo).isNull());
    QVERIFY(pictures.output().count("\"GET /logos/") < 150);

    // The playing station's picture: in the strip, and as a file for the desktop.
    int row = -1;
    for (int r = 0; r < rig.app.stations().rowCount() && row < 0; ++r) {
        if (rig.app.stations().row(r).logo() == lastLogo)
            row = r;
    }
    QVERIFY(row >= 0);
    rig.app.play(row);
    const PlayerStrip& strip = *rig.window.findChild<PlayerStrip*>();
    QTRY_VERIFY(!strip.logoPicture().isNull());
    QVERIFY2(warm(middle(strip.logoPicture())), qPrintable(middle(strip.logoPicture()).name()));
    QCOMPARE(rig.app.mpris().artUrl(), QUrl::fromLocalFile(logos.fileOf(lastLogo)).toString());
    QVERIFY(logos.fileOf(lastLogo).startsWith(data.filePath(QStringLiteral("logos"))));
    QVERIFY(rig.app.mpris()
                .metadata()
                .value(QStringLiteral("mpris:artUrl"))
                .toString()
                .startsWith(QStringLiteral("file://")));
    rig.app.player().stop();
}

QTEST_MAIN(TestStationLogos)
#include "tst_stationlogos.moc"

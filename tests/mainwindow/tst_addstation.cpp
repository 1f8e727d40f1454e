// "Add a station..." in the window: the search strip's button and Ctrl+N open the dialog through
// the dialog seam; an address that is not http or https keeps it open with the reason and starts
// nothing; what the lookup finds shows as the window's answer: a message for a failure, the
// station ticked in the grid (and in the favourites view) for a success. tunemark-server on
// 127.0.87.1 streams one station on 127.0.87.2:8000.
#include "model/favouritesstore.h"
#include "model/settings.h"
#include "mainwindow/addstationdialog.h"
#include "support/answeringdialogrunner.h"
#include "support/companionserver.h"
#include "support/freeport.h"
#include "support/recordingseams.h"
#include "support/windowrig.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Nothing answers lists here: passes end at once without rows.
const QByteArray ListServer = "127.0.87.9";

} // namespace

class TestAddStation : public QObject {
    Q_OBJECT
private slots:
    // One window for every test: each leaves it as it found it, but for the last.
    void initTestCase() {
        home_ = std::make_unique<TemporaryHome>();
        seams_ = std::make_unique<ScopedSeams>();
        dialogs_ = std::make_unique<AnsweringDialogRunner>();
        data_ = std::make_unique<QTemporaryDir>();
        QVERIFY(writeSettingByName("listserver1", ListServer));
        QVERIFY(writeSettingByName("listserver2", ListServer));
        QVERIFY(writeSettingByName("showtips", "X"));
        QVERIFY(
            writeSettingByName("chatserver", "127.0.0.1:" + QByteArray::number(freePort())));
        window_ = std::make_unique<WindowRig>(data_->path());
        window_->window.show();
        // The settings dialog of a first start.
        QTRY_COMPARE(dialogs_->shown.size(), 1);
        dialogs_->shown.clear();
        window_->splash().hide();
        window_->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window_->window));
    }
    void init() {
        dialogs_->shown.clear();
        dialogs_->onShow = nullptr;
        seams_->ui.messages.clear();
    }
    void cleanupTestCase() {
        window_.reset();
        server_.reset();
        dialogs_.reset();
        seams_.reset();
        home_.reset();
        data_.reset();
    }

    void refusesWhatIsNotHttp_data();
    void refusesWhatIsNotHttp();
    void failureIsShownAsAMessage();
    void addedStationShowsTicked();

private:
    // Ctrl+N wherever the keyboard is in the window; here the grid has it.
    bool pressAddStationKey() {
        StationGridView& grid = window_->grid();
        window_->window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window_->window))
            return false;
        grid.setFocus();
        if (!QTest::qWaitFor([&] { return grid.hasFocus(); }))
            return false;
        QTest::keyClick(&grid, Qt::Key_N, Qt::ControlModifier);
        return true;
    }
    // Opens the dialog with Ctrl+N, types the address and name and presses OK; `stays` is set
    // when the dialog was still open after OK, `problem` to what it said then.
    void answer(const QString& address, const QString& name, bool* stays, QString* problem) {
        dialogs_->onShow = [=](QDialog& dialog) {
            auto& add = static_cast<AddStationDialog&>(dialog);
            QTest::keyClicks(&add.addressField(), address);
            add.nameField().setText(name);
            add.buttons().button(QDialogButtonBox::Ok)->click();
            *stays = add.isVisible();
            *problem = add.problemLabel().isVisible() ? add.problemLabel().text() : QString();
        };
    }

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<AnsweringDialogRunner> dialogs_;
    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<CompanionServer> server_;
    std::unique_ptr<WindowRig> window_;
};

void TestAddStation::refusesWhatIsNotHttp_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("problem");
    const QString notAStream = QStringLiteral("That address is not a stream Tunemark can play.");
    const QString empty = QStringLiteral("Type the address of the station's stream or playlist.");
    QTest::newRow("file") << QStringLiteral("file:///home/me/music.mp3") << notAStream;
    QTest::newRow("ftp") << QStringLiteral("ftp://radio.example.org/live.mp3") << notAStream;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << notAStream;
    QTest::newRow("no scheme") << QStringLiteral("radio.example.org:8000/live") << notAStream;
    QTest::newRow("user in it") << QStringLiteral("http://me:pw@radio.example.org/") << notAStream;
    QTest::newRow("empty") << QString() << empty;
    QTest::newRow("spaces") << QStringLiteral("   ") << empty;
}

void TestAddStation::refusesWhatIsNotHttp() {
    QFETCH(QString, address);
    QFETCH(QString, problem);
    bool stays = false;
    QString said;
    answer(address, QStringLiteral("Mine"), &stays, &said);
    QVERIFY(pressAddStationKey());
    QCOMPARE(dialogs_->shown, QStringList{"addStationDialog"});
    QVERIFY(stays);
    QCOMPARE(said, problem);
    QVERIFY(!window_->app.addingOwnStation());
    QVERIFY(window_->app.favourites().list().isEmpty());
    QVERIFY(seams_->ui.messages.isEmpty());
}

// The strip's button opens the same dialog; the lookup's failure is the window's message.
void TestAddStation::failureIsShownAsAMessage() {
    bool stays = true;
    QString said;
    const QString address =
        QStringLiteral("http://127.0.87.2:%1/live").arg(freePort());
    answer(address, QStringLiteral("Mine"), &stays, &said);
    window_->searchBar().addStationButton().click();
    QCOMPARE(dialogs_->shown, QStringList{"addStationDialog"});
    QVERIFY(!stays);
    QVERIFY(window_->app.addingOwnStation());
    QTRY_COMPARE_WITH_TIMEOUT(seams_->ui.messages.size(), 1, 20000);
    QCOMPARE(seams_->ui.messages[0].caption, QStringLiteral("Add a station"));
    QVERIFY2(seams_->ui.messages[0].text.startsWith(
                 QStringLiteral("Tunemark could not reach that address")),
             qPrintable(seams_->ui.messages[0].text));
    QVERIFY(window_->app.favourites().list().isEmpty());
}

void TestAddStation::addedStationShowsTicked() {
    const QString catalogue = data_->filePath(QStringLiteral("catalogue.txt"));
    QFile file(catalogue);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Jazz | Night Owl Jazz | 127.0.87.2:8000 | 3 | 10 | 352 | 20 | 1H | \n");
    file.close();
    server_ = std::make_unique<CompanionServer>(
        QStringList{"--listen", "127.0.87.1", "--udp-port", "0", "--streams", "--catalogue",
                    catalogue, "--motd-log", data_->filePath(QStringLiteral("motd.log"))});
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));

    // The favourites view is on: the new station joins it.
    window_->button("favouritesButton").click();
    bool stays = true;
    QString said;
    answer(QStringLiteral("http://127.0.87.1:8000/playlists/Jazz.m3u"), QString(), &stays, &said);
    QVERIFY(pressAddStationKey());
    QVERIFY(!stays);
    QTRY_VERIFY_WITH_TIMEOUT(window_->app.favourites().contains("127.0.87.2:8000"), 20000);
    QVERIFY(seams_->ui.messages.isEmpty());
    const QModelIndex current = window_->grid().currentIndex();
    QVERIFY(current.isValid());
    const int row = window_->shown().mapToSource(current).row();
    QCOMPARE(window_->app.stations().cellText(row, ColName), QByteArray("Night Owl Jazz"));
    QVERIFY(window_->app.stations().row(row).favourite);
    QCOMPARE(window_->statusPanelText(MainWindow::MessagePanel), QStringLiteral("Night Owl Jazz is one of your favorites now."));
}

QTEST_MAIN(TestAddStation)
#include "tst_addstation.moc"

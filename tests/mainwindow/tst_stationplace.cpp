// The country and language of Radio Browser's lists, chosen above the grid, against
// tunemark-server's Radio Browser JSON of a small catalogue: the choice is shown only while the
// lists come from Radio Browser, reached with Alt+N, narrows the genre's list at once,
// "Everywhere" lifts it, and the strip and Configure show and change the same settings.
#include "config/settingsdialog.h"
#include "model/settings.h"
#include "query/listsource.h"
#include "support/answeringdialogrunner.h"
#include "support/companionserver.h"
#include "support/freeport.h"
#include "support/recordingseams.h"
#include "support/windowrig.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

const QString Server = QStringLiteral("127.0.139.1");

// Rock/Alt. asks for the tags rock and alternative.
constexpr int RockAlt = 7;

const QByteArray Catalogue =
    "Rock | Berlin Rock | 127.0.139.10:8000 | 1 | 10 | 128 | 1 | 1H | | DE | german\n"
    "Rock | Berlin English | 127.0.139.11:8000 | 1 | 10 | 128 | 1 | 1H | | DE | english,german\n"
    "Rock | Paris Rock | 127.0.139.12:8000 | 1 | 10 | 128 | 1 | 1H | | FR | french\n"
    "Rock | Nowhere Rock | 127.0.139.13:8000 | 1 | 10 | 128 | 1 | 1H | \n"
    "Jazz | Paris Jazz | 127.0.139.14:8000 | 1 | 10 | 128 | 1 | 1H | | FR | french\n";

const QList<QByteArray> Everything = {"Berlin English", "Berlin Rock", "Nowhere Rock",
                                      "Paris Rock"};

} // namespace

class TestStationPlace : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { server_.reset(); }
    void init();
    void cleanup();

    void shownForRadioBrowserOnly();
    void choosingNarrowsAndConfigureAgrees();

private:
    // Waits for the pass the action starts and returns the names it listed, sorted.
    QList<QByteArray> namesAfter(const std::function<void()>& action);
    // Opens Configure, lets `act` work on it, and answers it.
    void configure(const std::function<void(QDialog&)>& act, QDialog::DialogCode answer);

    QTemporaryDir dir_;
    std::unique_ptr<CompanionServer> server_;
    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<AnsweringDialogRunner> dialogs_;
    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<WindowRig> rig_;
};

void TestStationPlace::initTestCase() {
    QVERIFY(dir_.isValid());
    QFile file(dir_.filePath(QStringLiteral("catalogue.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Catalogue);
    file.close();
    server_ = std::make_unique<CompanionServer>(
        QStringList{"--listen", Server, "--udp-port", "0", "--catalogue", file.fileName(),
                    "--motd-log", dir_.filePath(QStringLiteral("motd.log"))});
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

void TestStationPlace::init() {
    home_ = std::make_unique<TemporaryHome>();
    seams_ = std::make_unique<ScopedSeams>();
    dialogs_ = std::make_unique<AnsweringDialogRunner>();
    data_ = std::make_unique<QTemporaryDir>();
    QVERIFY(writeSettingByName("chatserver", "127.0.0.1:" + QByteArray::number(freePort())));
    QVERIFY(writeSetting(setting::RadioBrowserServer, "http://" + Server.toLatin1() + ":8000"));
    // The tips window would take the keyboard from the main window.
    QVERIFY(writeSettingByName("showtips", "X"));
}

void TestStationPlace::cleanup() {
    rig_.reset();
    data_.reset();
    dialogs_.reset();
    seams_.reset();
    home_.reset();
}

QList<QByteArray> TestStationPlace::namesAfter(const std::function<void()>& action) {
    QSignalSpy finished(&rig_->app, &Application::passFinished);
    action();
    if (!finished.wait(20000))
        return {"no pass ended"};
    QList<QByteArray> names;
    for (int r = 0; r < rig_->app.stations().rowCount(); ++r) {
        if (const QByteArray name = rig_->app.stations().cellText(r, ColName); !name.isEmpty())
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void TestStationPlace::configure(const std::function<void(QDialog&)>& act,
                                 QDialog::DialogCode answer) {
    dialogs_->onShow = act;
    dialogs_->answers = {answer};
    rig_->button("settingsButton").click();
    dialogs_->onShow = nullptr;
}

void TestStationPlace::shownForRadioBrowserOnly() {
    rig_ = std::make_unique<WindowRig>(data_->path());
    rig_->window.show();
    QTRY_COMPARE(dialogs_->shown.size(), 1);
    StationSearchBar& strip = rig_->searchBar();
    QVERIFY(!strip.countryBox().isVisible());
    QVERIFY(!strip.everywhereBox().isVisible());
    rig_->window.resize(1, 1);
    QTRY_COMPARE(rig_->window.size(), rig_->window.minimumSize());
    const int fieldWidth = strip.field().width();
    QVERIFY(fieldWidth > 0);

    configure(
        [](QDialog& dialog) {
            dialog.findChild<QRadioButton*>(QStringLiteral("radioBrowserButton"))->click();
        },
        QDialog::Accepted);
    QVERIFY(strip.countryBox().isVisible());
    QVERIFY(strip.languageBox().isVisible());
    QVERIFY(strip.everywhereBox().isVisible());
    // The system locale's place (de_DE, main below) until the person chooses another.
    QCOMPARE(strip.place(), (RadioBrowserPlace{QStringLiteral("DE"), QStringLiteral("german")}));
    QCOMPARE(strip.countryBox().currentText(), QStringLiteral("Germany"));
    // At the smallest size the place has a row of its own: the search field keeps its room
    // and nothing reaches past the strip.
    QTRY_COMPARE(strip.field().width(), fieldWidth);
    const QRect everywhere(strip.everywhereBox().mapTo(&strip, QPoint()),
                           strip.everywhereBox().size());
    QVERIFY2(strip.rect().contains(everywhere),
             qPrintable(QStringLiteral("%1 past %2").arg(everywhere.right()).arg(strip.width())));

    configure(
        [](QDialog& dialog) {
            dialog.findChild<QRadioButton*>(QStringLiteral("icecastButton"))->click();
        },
        QDialog::Accepted);
    QVERIFY(!strip.countryBox().isVisible());
}

void TestStationPlace::choosingNarrowsAndConfigureAgrees() {
    QVERIFY(writeSettingByName("listsource", "radiobrowser"));
    // A language typed in Configure that no locale names is kept and shown as typed.
    QVERIFY(writeSetting(setting::RadioBrowserLanguage, "plattdeutsch"));
    rig_ = std::make_unique<WindowRig>(data_->path());
    rig_->window.show();
    QTRY_COMPARE(dialogs_->shown.size(), 1);
    rig_->splash().hide();
    rig_->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig_->window));
    StationSearchBar& strip = rig_->searchBar();
    QCOMPARE(strip.languageBox().currentText(), QStringLiteral("plattdeutsch"));
    QCOMPARE(namesAfter([&] { rig_->genreButton(RockAlt)->click(); }), QList<QByteArray>{});

    // Alt+N reaches the country; letters typed there choose one, which fetches the genre again.
    QTest::keyClick(&rig_->window, Qt::Key_N, Qt::AltModifier);
    QTRY_VERIFY(strip.countryBox().hasFocus());
    QCOMPARE(namesAfter([&] { QTest::keyClicks(&strip.countryBox(), QStringLiteral("France")); }),
             QList<QByteArray>{});
    QCOMPARE(strip.countryBox().currentText(), QStringLiteral("France"));
    QTest::keyClick(&strip.countryBox(), Qt::Key_Tab);
    QTRY_VERIFY(strip.languageBox().hasFocus());
    QCOMPARE(namesAfter([&] { QTest::keyClicks(&strip.languageBox(), QStringLiteral("French")); }),
             QList<QByteArray>{"Paris Rock"});
    QCOMPARE(readSetting(setting::RadioBrowserCountry), QByteArray("FR"));
    QCOMPARE(readSetting(setting::RadioBrowserLanguage), QByteArray("french"));

    // "Any language" is the first choice: the country alone narrows.
    QCOMPARE(namesAfter([&] { QTest::keyClick(&strip.languageBox(), Qt::Key_Home); }),
             QList<QByteArray>{"Paris Rock"});
    QCOMPARE(readSetting(setting::RadioBrowserLanguage), QByteArray("*"));

    // Configure shows what the strip chose; "Everywhere" there lifts it here too.
    QString dialogCountry;
    bool dialogEverywhere = true;
    QCOMPARE(namesAfter([&] {
                 configure(
                     [&](QDialog& dialog) {
                         dialogCountry =
                             dialog.findChild<QLineEdit*>(QStringLiteral("countryEdit"))->text();
                         auto* everywhere =
                             dialog.findChild<QCheckBox*>(QStringLiteral("everywhereBox"));
                         dialogEverywhere = everywhere->isChecked();
                         everywhere->click();
                     },
                     QDialog::Accepted);
             }),
             Everything);
    QCOMPARE(dialogCountry, QStringLiteral("FR"));
    QVERIFY(!dialogEverywhere);
    QVERIFY(strip.everywhereBox().isChecked());
    QVERIFY(!strip.countryBox().isEnabled());

    // Alt+E in the strip narrows to France again. (The offscreen platform leaves the closed
    // dialog the active window.)
    QApplication::setActiveWindow(&rig_->window);
    QCOMPARE(namesAfter([&] { QTest::keyClick(&rig_->window, Qt::Key_E, Qt::AltModifier); }),
             QList<QByteArray>{"Paris Rock"});
    QVERIFY(!readSetting(setting::RadioBrowserEverywhere));

    // A country typed in Configure shows in the strip and fetches its stations.
    QCOMPARE(namesAfter([&] {
                 configure(
                     [](QDialog& dialog) {
                         dialog.findChild<QLineEdit*>(QStringLiteral("countryEdit"))
                             ->setText(QStringLiteral("de"));
                     },
                     QDialog::Accepted);
             }),
             (QList<QByteArray>{"Berlin English", "Berlin Rock"}));
    QCOMPARE(strip.countryBox().currentText(), QStringLiteral("Germany"));

    // Configure closed without a change fetches nothing.
    QSignalSpy started(&rig_->app, &Application::passStarted);
    configure([](QDialog&) {}, QDialog::Accepted);
    QTest::qWait(200);
    QCOMPARE(started.size(), 0);
}

int main(int argc, char** argv) {
    // The system locale the lists keep to when nothing is chosen: Germany, German.
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    QApplication app(argc, argv);
    TestStationPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stationplace.moc"

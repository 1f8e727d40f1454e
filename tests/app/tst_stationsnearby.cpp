// Radio Browser's lists narrowed to a country and a language, through the program without its
// window, against tunemark-server's Radio Browser JSON of a small catalogue: the settings narrow
// every tag of a genre, each may be lifted alone ("*"), "Everywhere" lifts both, and with
// nothing set the system locale's country and language apply.
#include "app/application.h"
#include "model/settings.h"
#include "query/listsource.h"
#include "support/companionserver.h"
#include "support/recordingseams.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// The Radio Browser address setting is built from this with port 8000.
const QString Server = QStringLiteral("127.0.72.1");

// Rock/Alt. asks for the tags rock and alternative.
constexpr int RockAlt = 7;

// The last two fields are country and language. The rows cover a country code in small letters, a
// station with two languages, and one with neither. Berlin Jazz fits the German place but not the
// genre, so it would show up if a search lost its tag.
const QByteArray Catalogue =
    "Rock | Berlin Rock | 127.0.72.10:8000 | 1 | 10 | 128 | 1 | 1H | | de | german\n"
    "Rock | Berlin English | 127.0.72.11:8000 | 1 | 10 | 128 | 1 | 1H | | DE | english,german\n"
    "Rock | Paris Rock | 127.0.72.12:8000 | 1 | 10 | 128 | 1 | 1H | | FR | french\n"
    "Rock | Nowhere Rock | 127.0.72.13:8000 | 1 | 10 | 128 | 1 | 1H | \n"
    "Jazz | Berlin Jazz | 127.0.72.14:8000 | 1 | 10 | 128 | 1 | 1H | | DE | german\n";

// Lets the system choose a free port and returns its number. The probe closes on return, so
// nothing listens there and a connection is refused. If listening fails, port 1 is used.
quint16 refusingPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

} // namespace

// One server serves all rows, since the tests only read from it; settings and data folder are made
// anew for each row instead.
class TestStationsNearby : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QFile file(dir_.filePath(QStringLiteral("catalogue.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Catalogue);
        // Flushes the catalogue to disk before the server is started on it.
        file.close();
        server_ = std::make_unique<CompanionServer>(
            QStringList{"--listen", Server, "--udp-port", "0", "--catalogue", file.fileName(),
                        "--motd-log", dir_.filePath(QStringLiteral("motd.log"))});
        QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    }
    // Stops the server while dir_, which holds its catalogue and log, still exists.
    void cleanupTestCase() { server_.reset(); }

    void placeNarrowsTheLists_data();
    void placeNarrowsTheLists();
    void placeOfTheLocale_data();
    void placeOfTheLocale();

private:
    QTemporaryDir dir_;
    std::unique_ptr<CompanionServer> server_;
};

// The expected names must be in sorted order, because the test sorts what it finds before
// comparing.
void TestStationsNearby::placeNarrowsTheLists_data() {
    QTest::addColumn<QByteArray>("country");
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<bool>("everywhere");
    QTest::addColumn<QList<QByteArray>>("names");
    // The test's system locale is de_DE (main below).
    QTest::newRow("the locale's") << QByteArray() << QByteArray() << false
                                  << QList<QByteArray>{"Berlin English", "Berlin Rock"};
    // Both values differ in case from the catalogue's FR and french, and must match all the same.
    QTest::newRow("country and language")
        << QByteArray("fr") << QByteArray("French") << false << QList<QByteArray>{"Paris Rock"};
    QTest::newRow("a country, any language") << QByteArray("DE") << QByteArray("*") << false
                                             << QList<QByteArray>{"Berlin English", "Berlin Rock"};
    // Berlin English matches through one of its two languages; Nowhere Rock names none and stays
    // out.
    QTest::newRow("a language, any country")
        << QByteArray("*") << QByteArray("english") << false << QList<QByteArray>{"Berlin English"};
    // Finding nothing must still end the pass, or the wait for passFinished would time out.
    QTest::newRow("nowhere that has stations")
        << QByteArray("IS") << QByteArray("*") << false << QList<QByteArray>{};
    // Country and language are set here but must have no effect. Nowhere Rock, which has neither,
    // shows in this row alone.
    QTest::newRow("everywhere") << QByteArray("DE") << QByteArray("german") << true
                                << QList<QByteArray>{"Berlin English", "Berlin Rock",
                                                     "Nowhere Rock", "Paris Rock"};
}

void TestStationsNearby::placeNarrowsTheLists() {
    QFETCH(QByteArray, country);
    QFETCH(QByteArray, language);
    QFETCH(bool, everywhere);
    QFETCH(QList<QByteArray>, names);
    // The order matters: these come before the settings are written, and the settings before the
    // Application that reads them. The Application is declared after all three, so it is destroyed
    // first.
    TemporaryHome home;
    ScopedSeams seams;
    QTemporaryDir data;
    QVERIFY(writeSettingByName("chatserver", "127.0.0.1:" + QByteArray::number(refusingPort())));
    QVERIFY(writeSettingByName("listsource", "radiobrowser"));
    QVERIFY(writeSetting(setting::RadioBrowserServer, "http://" + Server.toLatin1() + ":8000"));
    QVERIFY(writeSetting(setting::RadioBrowserCountry, country));
    QVERIFY(writeSetting(setting::RadioBrowserLanguage, language));
    QVERIFY(writeSetting(setting::RadioBrowserEverywhere, everywhere));

    Application app(Application::Options{data.path(), QStringLiteral("null"),
                                         data.filePath(QStringLiteral("logos"))});
    QSignalSpy finished(&app, &Application::passFinished);
    app.selectGenre(RockAlt);
    QVERIFY(finished.wait(30000));
    QList<QByteArray> shown;
    for (int r = 0; r < app.stations().rowCount(); ++r) {
        // Rows without a name are passed over. Repeated names are kept, so a station that the
        // searches for both tags put into the grid twice would fail the comparison.
        if (const QByteArray name = app.stations().cellText(r, ColName); !name.isEmpty())
            shown.append(name);
    }
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, names);
}

void TestStationsNearby::placeOfTheLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("language");
    QTest::newRow("de_DE") << "de_DE"
                           << "DE"
                           << "german";
    QTest::newRow("pt_BR") << "pt_BR"
                           << "BR"
                           << "portuguese";
    // This locale names no place, so neither value may be filled in.
    QTest::newRow("C") << "C" << QString() << QString();
}

void TestStationsNearby::placeOfTheLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, country);
    QFETCH(QString, language);
    // The locale is passed in directly, so the result does not depend on the one main() sets.
    const RadioBrowserPlace place = placeOfLocale(QLocale(locale));
    QCOMPARE(place.countryCode, country);
    QCOMPARE(place.language, language);
    // The search asks for it after everything else, each value escaped.
    const QString address =
        radioBrowserSearchAddress(QStringLiteral("http://h"), QStringLiteral("rock"), place);
    // The beginning ends with an ampersand, so another parameter has to follow even when the place
    // is empty.
    QVERIFY2(address.startsWith(QStringLiteral(
                 "http://h/json/stations/search?tag=rock&hidebroken=true&order=clickcount&")),
             qPrintable(address));
    // Works in both directions: for de_DE the address must contain &countrycode=DE, while for C
    // the country is empty and the parameter must be missing altogether. The language is checked
    // the same way.
    QCOMPARE(address.contains(QStringLiteral("&countrycode=") + country), !country.isEmpty());
    QCOMPARE(address.contains(QStringLiteral("&language=") + language), !language.isEmpty());
}

// Written out instead of using Qt Test's macro, because the environment has to be set before the
// QCoreApplication exists and the system locale is first read. LC_ALL takes precedence over LANG
// and the other locale variables.
int main(int argc, char** argv) {
    // The system locale the lists are narrowed to when nothing is set: Germany, German.
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    QCoreApplication app(argc, argv);
    TestStationsNearby test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stationsnearby.moc"

// What a recording is called: the station's name (or a track's title) made safe as a file
// name, the time, and the file type of the stream's codec.
#include "playback/recordingname.h"

#include <QTest>

using namespace tunemark;

// Compares the names built by recordingFileName, trackFileName and recordingExtension with exact
// expected strings. Each _data slot fills a table, and Qt Test runs the slot of the same name once
// per row, where QFETCH finds a column by the name given to addColumn, so the two must match. The
// long name stands apart, since it is held to limits in bytes and not to a fixed text. The tests
// share no state and can run in any order.
class TestRecordingName : public QObject {
    Q_OBJECT
private slots:
    void fileName_data();
    void fileName();
    void trackName_data();
    void trackName();
    void longNameFitsFileSystems();
    void extension_data();
    void extension();
};

void TestRecordingName::fileName_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("name");
    // Must agree with the start time built in fileName(). The time is written 21-04-09 because
    // Windows refuses colons in file names.
    const QString at = QStringLiteral(" 2024-05-01 21-04-09.mp3");
    QTest::newRow("plain") << QStringLiteral("Late Owl Jazz") << "Late Owl Jazz" + at;
    // Each slash turns into a space, and the dots and spaces then left in front are dropped, so
    // only "etc passwd" remains.
    QTest::newRow("path separators cannot leave the folder")
        << QStringLiteral("../../etc/passwd") << "etc passwd" + at;
    // A run of refused characters and spaces shrinks to one space: the colon, space and quote
    // after "Rock" leave a single gap.
    QTest::newRow("characters Windows refuses")
        << QStringLiteral("Rock: \"Live\" <24/7> | A*B? C\\D") << "Rock Live 24 7 A B C D" + at;
    QTest::newRow("control characters and line breaks")
        << QStringLiteral("Radio\r\nOne\tTwo\u0007") << "Radio One Two" + at;
    QTest::newRow("no hidden file") << QStringLiteral("...hidden.") << "hidden" + at;
    QTest::newRow("accents kept") << QStringLiteral("Radio Zürich · Café")
                                  << QStringLiteral("Radio Zürich · Café") + at;
    QTest::newRow("nothing left") << QStringLiteral("/:*?") << "Station" + at;
    QTest::newRow("empty") << QString() << "Station" + at;
}

void TestRecordingName::fileName() {
    QFETCH(QString, station);
    QFETCH(QString, name);
    const QDateTime started(QDate(2024, 5, 1), QTime(21, 4, 9));
    QCOMPARE(recordingFileName(station, started, QStringLiteral("mp3")), name);
}

// A track's file is named by its title alone, made safe the same way.
void TestRecordingName::trackName_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("artist and title")
        << QStringLiteral("Miles Davis - So What") << QStringLiteral("Miles Davis - So What.mp3");
    // Dots are trimmed at the ends only. The ".." in the middle stays, while the last dot of
    // "T.N.T." goes before ".mp3" is added.
    QTest::newRow("a path in the title")
        << QStringLiteral("AC/DC - ../T.N.T.") << QStringLiteral("AC DC - .. T.N.T.mp3");
    QTest::newRow("a hidden file") << QStringLiteral(".profile") << QStringLiteral("profile.mp3");
    QTest::newRow("nothing left") << QStringLiteral("<|>") << QStringLiteral("Track.mp3");
}

void TestRecordingName::trackName() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(trackFileName(title, QStringLiteral("mp3")), name);
}

void TestRecordingName::longNameFitsFileSystems() {
    // Two bytes of UTF-8 each, and a character outside the basic plane at the cut.
    const QString station =
        QString(59, QChar(0x00FC)) + QStringLiteral("\U0001F3B5") + QString(300, QLatin1Char('a'));
    const QString name = recordingFileName(station, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)),
                                           QStringLiteral("ogg"));
    // Cuts off the time and the file type, leaving the part that the byte limit applies to.
    const QString kept = name.first(name.indexOf(QStringLiteral(" 2024-01-02")));
    QVERIFY(kept.toUtf8().size() <= MaxRecordingNameBytes);
    // Guards against cutting too much. A character takes at most four bytes in UTF-8, so leaving
    // out one that does not fit wastes three at most.
    QVERIFY(kept.toUtf8().size() >= MaxRecordingNameBytes - 4);
    QVERIFY(!kept.back().isHighSurrogate());
    QVERIFY(name.toUtf8().size() < 255); // a file name of any common file system
    // Half a surrogate pair has no UTF-8 form and would come back as a different character.
    QCOMPARE(QString::fromUtf8(kept.toUtf8()), kept);
}

void TestRecordingName::extension_data() {
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("extension");
    QTest::newRow("mp3") << "mp3"
                         << "mp3";
    QTest::newRow("mp3 float decoder") << "mp3float"
                                       << "mp3";
    QTest::newRow("aac") << "aac"
                         << "aac";
    QTest::newRow("vorbis") << "vorbis"
                            << "ogg";
    QTest::newRow("opus") << "opus"
                          << "opus";
    QTest::newRow("flac") << "flac"
                          << "flac";
    QTest::newRow("wav") << "pcm_s16le"
                         << "wav";
    QTest::newRow("anything else") << "wmav2"
                                   << "mka";
    QTest::newRow("not known yet") << ""
                                   << "mka";
}

void TestRecordingName::extension() {
    QFETCH(QString, codec);
    QFETCH(QString, extension);
    QCOMPARE(recordingExtension(codec), extension);
}

QTEST_GUILESS_MAIN(TestRecordingName)
#include "tst_recordingname.moc"

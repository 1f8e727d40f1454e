#include "model/config.h"
#include "model/settingsstore.h"
#include "support/recordingseams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace tunemark;
using tunemark::test::TemporaryHome;

class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    void firstStartReadsEmptyAndCreatesNothing();
    void valuesKeepTheirType();
    void namesAndKeysIgnoreCase_data();
    void namesAndKeysIgnoreCase();
    void anyBytesSurvive_data();
    void anyBytesSurvive();
    void flagClearedStaysPresentAndEmpty();
    void fileIsOwnerOnly();
    void failedWriteKeepsPreviousFile();
    void writesAreVisibleAtOnceAcrossStores();
    void parentKeysExistWithChild();
    void garbageFileReadsAsEmpty();
    void configRoundTrip();
    void configMissingKeyAndUnreadableValues_data();
    void configMissingKeyAndUnreadableValues();
    void productValues();
    void windowPlacementRoundTrip();
    void serverSettingsDefaultToLoopback();
};

void TestSettingsStore::firstStartReadsEmptyAndCreatesNothing() {
    TemporaryHome home;
    QCOMPARE(readSetting("genre"), QByteArray());
    QVERIFY(!settingsStore().keyExists(SettingsKey));
    PlayerConfig config;
    QCOMPARE(loadConfig(config), ConfigLoad::KeyMissing);
    QVERIFY(!QFile::exists(home.settingsFile()));
    QVERIFY(!QDir(home.path() + "/config/tunemark").exists());
}

void TestSettingsStore::valuesKeepTheirType() {
    TemporaryHome home;
    SettingsStore& s = settingsStore();
    QVERIFY(s.writeInt(SettingsKey, "genre", 7));
    // An integer where a text is expected reads as empty.
    QCOMPARE(readSetting("genre"), QByteArray());
    QCOMPARE(s.readInt(SettingsKey, "genre"), std::optional<std::int32_t>(7));
    QVERIFY(writeSetting("genre", "7"));
    QCOMPARE(readSetting("genre"), QByteArray("7"));
    QCOMPARE(s.readInt(SettingsKey, "genre"), std::nullopt);
    QVERIFY(s.writeInt(SettingsKey, "big", -2147483647 - 1));
    QCOMPARE(s.readInt(SettingsKey, "big"), std::optional<std::int32_t>(-2147483647 - 1));
}

void TestSettingsStore::namesAndKeysIgnoreCase_data() {
    QTest::addColumn<QByteArray>("writeKey");
    QTest::addColumn<QByteArray>("writeName");
    QTest::addColumn<QByteArray>("readKey");
    QTest::addColumn<QByteArray>("readName");
    QTest::newRow("value name") << QByteArray(SettingsKey) << QByteArray("ShowTips")
                                << QByteArray(SettingsKey) << QByteArray("showtips");
    QTest::newRow("lower-case product spelling")
        << QByteArray("Software\\Corvane\\tunemark\\cv_form") << QByteArray("NormPos")
        << QByteArray("SOFTWARE\\CORVANE\\TUNEMARK\\CV_FORM") << QByteArray("normpos");
    QTest::newRow("leading backslash")
        << QByteArray("\\Software\\Corvane\\tunemark") << QByteArray("code")
        << QByteArray(ProductKey) << QByteArray("CODE");
}

void TestSettingsStore::namesAndKeysIgnoreCase() {
    QFETCH(QByteArray, writeKey);
    QFETCH(QByteArray, writeName);
    QFETCH(QByteArray, readKey);
    QFETCH(QByteArray, readName);
    TemporaryHome home;
    QVERIFY(settingsStore().writeString(writeKey, writeName, "v1"));
    QCOMPARE(settingsStore().readString(readKey, readName), QByteArray("v1"));
    // Writing through the other spelling replaces the same value.
    QVERIFY(settingsStore().writeString(readKey, readName, "v2"));
    QCOMPARE(settingsStore().readString(writeKey, writeName), QByteArray("v2"));
}

void TestSettingsStore::anyBytesSurvive_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("line ends") << QByteArray("realname") << QByteArray("a\r\nb\n[x]");
    QTest::newRow("equals and percent") << QByteArray("a=b%") << QByteArray("=%41%");
    QTest::newRow("high bytes") << QByteArray("zip") << QByteArray("\xe9\xff\x80");
    QTest::newRow("empty") << QByteArray("age") << QByteArray();
    QTest::newRow("backslashes") << QByteArray("gamedir") << QByteArray("C:\\Player\\");
}

void TestSettingsStore::anyBytesSurvive() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    TemporaryHome home;
    QVERIFY(writeSetting("other", "before"));
    QVERIFY(writeSetting(name, value));
    QVERIFY(writeSetting("after", "x"));
    QCOMPARE(readSetting(name), value);
    QCOMPARE(readSetting("other"), QByteArray("before"));
    QCOMPARE(readSetting("after"), QByteArray("x"));
    QVERIFY(settingsStore().value(SettingsKey, name).has_value());
}

void TestSettingsStore::flagClearedStaysPresentAndEmpty() {
    TemporaryHome home;
    QVERIFY(writeSetting("showtips", "X"));
    QVERIFY(settingFlag("showtips"));
    QVERIFY(writeSetting("showtips", ""));
    QVERIFY(!settingFlag("showtips"));
    QVERIFY(settingsStore().value(SettingsKey, "showtips").has_value());
}

void TestSettingsStore::fileIsOwnerOnly() {
    TemporaryHome home;
    const mode_t old = umask(0);
    const bool written = writeSetting("proxypass", "secret");
    umask(old);
    QVERIFY(written);
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(home.settingsFile()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(stat(QFile::encodeName(home.path() + "/config/tunemark").constData(), &st), 0);
    QCOMPARE(st.st_mode & 0077, mode_t(0));
}

void TestSettingsStore::failedWriteKeepsPreviousFile() {
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders");
    TemporaryHome home;
    QVERIFY(writeSetting("genre", "3"));
    const QString dir = home.path() + "/config/tunemark";
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QVERIFY(!writeSetting("genre", "4"));
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner));
    QCOMPARE(readSetting("genre"), QByteArray("3"));
}

void TestSettingsStore::writesAreVisibleAtOnceAcrossStores() {
    TemporaryHome home;
    SettingsStore other(home.settingsFile());
    QVERIFY(writeSetting("bannerinterval", "60000"));
    QCOMPARE(other.readString(SettingsKey, "bannerinterval"), QByteArray("60000"));
    QVERIFY(other.writeString(SettingsKey, "bannerinterval", "5"));
    QCOMPARE(readSetting("bannerinterval"), QByteArray("5"));
}

void TestSettingsStore::parentKeysExistWithChild() {
    TemporaryHome home;
    QVERIFY(writeSetting("genre", "2"));
    QVERIFY(settingsStore().keyExists(SettingsKey));
    QVERIFY(settingsStore().keyExists(ProductKey));
    QVERIFY(settingsStore().keyExists("Software\\Corvane"));
    QVERIFY(!settingsStore().keyExists(PlacementKey));
}

void TestSettingsStore::garbageFileReadsAsEmpty() {
    TemporaryHome home;
    QVERIFY(QDir().mkpath(home.path() + "/config/tunemark"));
    QFile file(home.settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("sz orphan=1\n[Software\\Corvane\\Tunemark\\mp3]\nbogus line\ndword hand=abc\n"
               "sz genre=5\n\x01\x02\xff");
    file.close();
    QCOMPARE(readSetting("genre"), QByteArray("5"));
    QCOMPARE(readSetting("orphan"), QByteArray());
    QCOMPARE(settingsStore().readInt(SettingsKey, "hand"), std::nullopt);
}

void TestSettingsStore::configRoundTrip() {
    TemporaryHome home;
    PlayerConfig saved;
    saved.playerFolder = "/opt/player/";
    saved.playerName = "dj";
    saved.customConfig = "c.cfg";
    saved.playerProgram = "audacious";
    saved.model = "m";
    saved.skin = "s";
    saved.hand = 3;
    saved.masterServer = DefaultMasterServer;
    saved.hideMotd = 1;
    QVERIFY(saveConfig(saved));
    PlayerConfig loaded;
    QCOMPARE(loadConfig(loaded), ConfigLoad::Loaded);
    QCOMPARE(loaded.playerFolder, saved.playerFolder);
    QCOMPARE(loaded.playerName, saved.playerName);
    QCOMPARE(loaded.customConfig, saved.customConfig);
    QCOMPARE(loaded.playerProgram, saved.playerProgram);
    QCOMPARE(loaded.model, saved.model);
    QCOMPARE(loaded.skin, saved.skin);
    QCOMPARE(loaded.hand, 3);
    QCOMPARE(loaded.masterServer, saved.masterServer);
    QCOMPARE(loaded.hideMotd, 1);
    // Integers are stored as integers, texts as texts.
    QCOMPARE(settingsStore().readInt(SettingsKey, "hidemotd"), std::optional<std::int32_t>(1));
    QCOMPARE(readSetting("hand"), QByteArray());
}

// Each row prepares the store by a list of writes; then the load result and which fields
// took new values.
void TestSettingsStore::configMissingKeyAndUnreadableValues_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("playerName");
    QTest::addColumn<int>("hand");
    QTest::addColumn<QByteArray>("gameExe");
    QTest::newRow("only an unrelated value: integers missing")
        << "genre" << int(ConfigLoad::Unreadable) << QByteArray() << -1 << QByteArray("old");
    QTest::newRow("text stored as integer stops at once")
        << "playername=int" << int(ConfigLoad::Unreadable) << QByteArray("old") << -1
        << QByteArray("old");
    QTest::newRow("integer stored as text stops after the texts")
        << "playername,hand=text,hidemotd" << int(ConfigLoad::Unreadable) << QByteArray("p") << -1
        << QByteArray("old");
    QTest::newRow("everything readable")
        << "playername,hand,hidemotd,gameexe" << int(ConfigLoad::Loaded) << QByteArray("p") << 4
        << QByteArray("exe");
}

void TestSettingsStore::configMissingKeyAndUnreadableValues() {
    QFETCH(QString, setup);
    QFETCH(int, result);
    QFETCH(QByteArray, playerName);
    QFETCH(int, hand);
    QFETCH(QByteArray, gameExe);
    TemporaryHome home;
    SettingsStore& s = settingsStore();
    for (const QString& item : setup.split(',')) {
        const QByteArray name = item.section('=', 0, 0).toLatin1();
        const QString kind = item.section('=', 1, 1);
        if (name == "hand" || name == "hidemotd")
            QVERIFY(kind == "text" ? s.writeString(SettingsKey, name, "4")
                                   : s.writeInt(SettingsKey, name, 4));
        else if (name == "playername")
            QVERIFY(kind == "int" ? s.writeInt(SettingsKey, name, 1)
                                  : s.writeString(SettingsKey, name, "p"));
        else if (name == "gameexe")
            QVERIFY(s.writeString(SettingsKey, name, "exe"));
        else
            QVERIFY(s.writeString(SettingsKey, name, "1"));
    }
    PlayerConfig c;
    c.playerName = "old";
    c.hand = -1;
    c.playerProgram = "old";
    QCOMPARE(int(loadConfig(c)), result);
    QCOMPARE(c.playerName, playerName);
    QCOMPARE(c.hand, hand);
    QCOMPARE(c.playerProgram, gameExe);
}

void TestSettingsStore::productValues() {
    TemporaryHome home;
    QCOMPARE(readInstallationCode(), QByteArray());
    QCOMPARE(readMotdChecksum(), 0);
    QVERIFY(writeInstallationCode("abcd-EFGH-1234-wxyz"));
    QVERIFY(writeMotdChecksum(-12345));
    QCOMPARE(readInstallationCode(), QByteArray("abcd-EFGH-1234-wxyz"));
    QCOMPARE(readMotdChecksum(), -12345);
    // A checksum stored as text is of the wrong type and reads as 0.
    QVERIFY(settingsStore().writeString(ProductKey, "motdck", "77"));
    QCOMPARE(readMotdChecksum(), 0);
    // They live in the product key, not in the settings key.
    QCOMPARE(readSetting("code"), QByteArray());
}

void TestSettingsStore::windowPlacementRoundTrip() {
    TemporaryHome home;
    QCOMPARE(loadWindowPlacement(), std::nullopt);
    const QRect frame(40, 30, 799, 592);
    QVERIFY(saveWindowPlacement(frame, QSize(1920, 1080), 96));
    QCOMPARE(loadWindowPlacement(), std::optional<QRect>(frame));
    QCOMPARE(settingsStore().readString(PlacementKey, "NormPos"), QByteArray("40,30,839,622"));
    QCOMPARE(settingsStore().readString(PlacementKey, "NormPos(1920x1080)"),
             QByteArray("40,30,839,622"));
    // The placement key sits beside the settings key under the product key.
    QVERIFY(settingsStore().keyExists("Software\\Corvane\\Tunemark\\cv_form"));
    QVERIFY(settingsStore().writeString(PlacementKey, "NormPos", "1,2,x,4"));
    QCOMPARE(loadWindowPlacement(), std::nullopt);
}

void TestSettingsStore::serverSettingsDefaultToLoopback() {
    TemporaryHome home;
    QCOMPARE(serverSetting("listserver1"), QByteArray("127.0.0.1"));
    QCOMPARE(serverSetting("LISTSERVER2"), QByteArray("127.0.0.2"));
    QVERIFY(writeSetting("listserver1", "127.0.5.1"));
    QCOMPARE(serverSetting("listserver1"), QByteArray("127.0.5.1"));
    QVERIFY(!settingsStore().keyExists(PlacementKey));
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"

/*
 * Checks a persistent settings store, and the config, product, window placement and server helpers
 * on top of it, by writing values through one path and reading them back through another. Each
 * test first creates a TemporaryHome and only then touches the store, because its expectations
 * start from an empty one. The helpers and direct calls on settingsStore() share the same data, so
 * a test can write with a helper and inspect the stored type or key directly. A few tests go below
 * the store and work on the file itself, to check permissions, damaged content and failed writes.
 */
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

// Qt Test runs the private slots as tests in the order declared. A slot with the suffix _data
// fills the table for the slot of the same name, which then runs once per row, so the two names
// must be renamed together.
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

// Reading must have no side effects: after a lookup, a key query and a config load, neither the
// file nor its folder may exist. An absent key is also reported as KeyMissing, which differs from
// a key that exists but lacks values.
void TestSettingsStore::firstStartReadsEmptyAndCreatesNothing() {
    TemporaryHome home;
    QCOMPARE(ReadSetting("genre"), QByteArray());
    QVERIFY(!settingsStore().keyExists(SettingsKey));
    TConfig config;
    QCOMPARE(LoadConfig(config), ConfigLoad::KeyMissing);
    QVERIFY(!QFile::exists(home.settingsFile()));
    QVERIFY(!QDir(home.path() + "/config/tunemark").exists());
}

void TestSettingsStore::valuesKeepTheirType() {
    TemporaryHome home;
    SettingsStore& s = settingsStore();
    QVERIFY(s.writeInt(SettingsKey, "genre", 7));
    // An integer where a text is expected reads as empty.
    QCOMPARE(ReadSetting("genre"), QByteArray());
    QCOMPARE(s.readInt(SettingsKey, "genre"), std::optional<std::int32_t>(7));
    // Writing text under the same name replaces the integer together with its type, so readInt no
    // longer finds a number even though the text is "7".
    QVERIFY(WriteSetting("genre", "7"));
    QCOMPARE(ReadSetting("genre"), QByteArray("7"));
    QCOMPARE(s.readInt(SettingsKey, "genre"), std::nullopt);
    // The smallest 32-bit value is spelled as a subtraction because 2147483648 does not fit in an
    // int, and the minus sign is not part of the literal.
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
    // The file is made of lines with [key] headers, so a raw line end followed by [x] would read
    // back as a new section. The value has to be encoded on its way to disk.
    QTest::newRow("line ends") << QByteArray("realname") << QByteArray("a\r\nb\n[x]");
    // The name contains the separator itself, and the value contains %41, which a careless percent
    // decoder would turn into "A".
    QTest::newRow("equals and percent") << QByteArray("a=b%") << QByteArray("=%41%");
    // These bytes are not valid UTF-8, so a detour through QString could change them.
    QTest::newRow("high bytes") << QByteArray("zip") << QByteArray("\xe9\xff\x80");
    QTest::newRow("empty") << QByteArray("age") << QByteArray();
    QTest::newRow("backslashes") << QByteArray("gamedir") << QByteArray("C:\\Player\\");
}

void TestSettingsStore::anyBytesSurvive() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    TemporaryHome home;
    // Values written before and after the one under test show that odd bytes in it don't damage
    // its neighbours.
    QVERIFY(WriteSetting("other", "before"));
    QVERIFY(WriteSetting(name, value));
    QVERIFY(WriteSetting("after", "x"));
    QCOMPARE(ReadSetting(name), value);
    QCOMPARE(ReadSetting("other"), QByteArray("before"));
    QCOMPARE(ReadSetting("after"), QByteArray("x"));
    // A missing value also reads as an empty QByteArray, so for the "empty" row only this check
    // proves that something was stored.
    QVERIFY(settingsStore().value(SettingsKey, name).has_value());
}

void TestSettingsStore::flagClearedStaysPresentAndEmpty() {
    TemporaryHome home;
    QVERIFY(WriteSetting("showtips", "X"));
    QVERIFY(SettingFlag("showtips"));
    QVERIFY(WriteSetting("showtips", ""));
    QVERIFY(!SettingFlag("showtips"));
    QVERIFY(settingsStore().value(SettingsKey, "showtips").has_value());
}

void TestSettingsStore::fileIsOwnerOnly() {
    TemporaryHome home;
    // With the process mask cleared, the permission bits found later come from the store and not
    // from the user's umask. The mask is restored before QVERIFY, since a failing QVERIFY returns
    // from the function and would leave it at 0 for later tests.
    const mode_t old = umask(0);
    const bool written = WriteSetting("proxypass", "secret");
    umask(old);
    QVERIFY(written);
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(home.settingsFile()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(stat(QFile::encodeName(home.path() + "/config/tunemark").constData(), &st), 0);
    // Only group and other bits are tested on the folder, so the owner's bits are left open.
    QCOMPARE(st.st_mode & 0077, mode_t(0));
}

void TestSettingsStore::failedWriteKeepsPreviousFile() {
    // Root ignores folder permissions, so the write expected to fail would succeed.
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders");
    TemporaryHome home;
    QVERIFY(WriteSetting("genre", "3"));
    const QString dir = home.path() + "/config/tunemark";
    // Removing write permission from the folder blocks creating or renaming entries in it, but not
    // writing into an existing file. The write below can therefore fail only if the store needs a
    // new folder entry to save.
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QVERIFY(!WriteSetting("genre", "4"));
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner));
    QCOMPARE(ReadSetting("genre"), QByteArray("3"));
}

void TestSettingsStore::writesAreVisibleAtOnceAcrossStores() {
    TemporaryHome home;
    // This second store is built before the file exists, so it must not settle on the empty state
    // it started from.
    SettingsStore other(home.settingsFile());
    QVERIFY(WriteSetting("bannerinterval", "60000"));
    QCOMPARE(other.readString(SettingsKey, "bannerinterval"), QByteArray("60000"));
    QVERIFY(other.writeString(SettingsKey, "bannerinterval", "5"));
    // The global store wrote 60000 itself, so getting 5 shows that it doesn't answer from its own
    // last write.
    QCOMPARE(ReadSetting("bannerinterval"), QByteArray("5"));
}

void TestSettingsStore::parentKeysExistWithChild() {
    TemporaryHome home;
    QVERIFY(WriteSetting("genre", "2"));
    QVERIFY(settingsStore().keyExists(SettingsKey));
    QVERIFY(settingsStore().keyExists(ProductKey));
    QVERIFY(settingsStore().keyExists("Software\\Corvane"));
    // Parents exist through their children, but a sibling under the product key does not.
    QVERIFY(!settingsStore().keyExists(PlacementKey));
}

void TestSettingsStore::garbageFileReadsAsEmpty() {
    TemporaryHome home;
    // QFile::open does not create missing folders.
    QVERIFY(QDir().mkpath(home.path() + "/config/tunemark"));
    QFile file(home.settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One good line among bad ones: a value before any header, a line without a separator, a dword
    // that is not a number, then genre, then stray bytes. Bad lines are dropped one at a time, so
    // genre still reads as 5.
    file.write("sz orphan=1\n[Software\\Corvane\\Tunemark\\mp3]\nbogus line\ndword hand=abc\n"
               "sz genre=5\n\x01\x02\xff");
    // Closing flushes QFile's buffer, so the store sees the full content.
    file.close();
    QCOMPARE(ReadSetting("genre"), QByteArray("5"));
    QCOMPARE(ReadSetting("orphan"), QByteArray());
    QCOMPARE(settingsStore().readInt(SettingsKey, "hand"), std::nullopt);
}

void TestSettingsStore::configRoundTrip() {
    TemporaryHome home;
    TConfig saved;
    saved.GameDir = "/opt/player/";
    saved.PlayerName = "dj";
    saved.Config = "c.cfg";
    saved.GameExe = "audacious";
    saved.Model = "m";
    saved.Skin = "s";
    saved.Hand = 3;
    saved.MasterServer = DefaultMasterServer;
    saved.HideMotd = 1;
    QVERIFY(SaveConfig(saved));
    TConfig loaded;
    QCOMPARE(LoadConfig(loaded), ConfigLoad::Loaded);
    QCOMPARE(loaded.GameDir, saved.GameDir);
    QCOMPARE(loaded.PlayerName, saved.PlayerName);
    QCOMPARE(loaded.Config, saved.Config);
    QCOMPARE(loaded.GameExe, saved.GameExe);
    QCOMPARE(loaded.Model, saved.Model);
    QCOMPARE(loaded.Skin, saved.Skin);
    QCOMPARE(loaded.Hand, 3);
    QCOMPARE(loaded.MasterServer, saved.MasterServer);
    QCOMPARE(loaded.HideMotd, 1);
    // Integers are stored as integers, texts as texts.
    QCOMPARE(settingsStore().readInt(SettingsKey, "hidemotd"), std::optional<std::int32_t>(1));
    // The integer 3 was saved under this name, so a text read gives empty.
    QCOMPARE(ReadSetting("hand"), QByteArray());
}

// Each row prepares the store by a list of writes; then the load result and which fields
// took new values.
void TestSettingsStore::configMissingKeyAndUnreadableValues_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("playerName");
    QTest::addColumn<int>("hand");
    QTest::addColumn<QByteArray>("gameExe");
    // The key exists, so the result is not KeyMissing. The absent playername reads as empty and
    // replaces "old", then a missing integer ends the load. The game exe keeps "old" because it is
    // read after that point.
    QTest::newRow("only an unrelated value: integers missing")
        << "genre" << int(ConfigLoad::Unreadable) << QByteArray() << -1 << QByteArray("old");
    QTest::newRow("text stored as integer stops at once")
        << "playername=int" << int(ConfigLoad::Unreadable) << QByteArray("old") << -1
        << QByteArray("old");
    // The player name was already taken when hand failed, so a failed load leaves the config
    // partly updated.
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
    // Items are separated by commas, with an optional =kind that stores the value under the other
    // type. "hand=text" gives name "hand" and kind "text", so "4" is written as a string; plain
    // "hand" has an empty kind and is written as the integer 4.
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
    TConfig c;
    // These starting values differ from what the rows store, so a field that was never assigned
    // can be told from one that was.
    c.PlayerName = "old";
    c.Hand = -1;
    c.GameExe = "old";
    QCOMPARE(int(LoadConfig(c)), result);
    QCOMPARE(c.PlayerName, playerName);
    QCOMPARE(c.Hand, hand);
    QCOMPARE(c.GameExe, gameExe);
}

void TestSettingsStore::productValues() {
    TemporaryHome home;
    QCOMPARE(ReadInstallationCode(), QByteArray());
    QCOMPARE(ReadMotdChecksum(), 0);
    QVERIFY(WriteInstallationCode("abcd-EFGH-1234-wxyz"));
    QVERIFY(WriteMotdChecksum(-12345));
    QCOMPARE(ReadInstallationCode(), QByteArray("abcd-EFGH-1234-wxyz"));
    QCOMPARE(ReadMotdChecksum(), -12345);
    // A checksum stored as text is of the wrong type and reads as 0.
    QVERIFY(settingsStore().writeString(ProductKey, "motdck", "77"));
    QCOMPARE(ReadMotdChecksum(), 0);
    // They live in the product key, not in the settings key.
    QCOMPARE(ReadSetting("code"), QByteArray());
}

void TestSettingsStore::windowPlacementRoundTrip() {
    TemporaryHome home;
    QCOMPARE(LoadWindowPlacement(), std::nullopt);
    const QRect frame(40, 30, 799, 592);
    QVERIFY(SaveWindowPlacement(frame, QSize(1920, 1080), 96));
    QCOMPARE(LoadWindowPlacement(), std::optional<QRect>(frame));
    // The text holds left, top, right and bottom, with the far edges as position plus size: 40 +
    // 799 = 839 and 30 + 592 = 622. QRect::right() would give 838, one less, so it can't be used
    // to build or check this text.
    QCOMPARE(settingsStore().readString(PlacementKey, "NormPos"), QByteArray("40,30,839,622"));
    // The same placement is also stored under a name that carries the screen size passed to the
    // save.
    QCOMPARE(settingsStore().readString(PlacementKey, "NormPos(1920x1080)"),
             QByteArray("40,30,839,622"));
    // The placement key sits beside the settings key under the product key.
    QVERIFY(settingsStore().keyExists("Software\\Corvane\\Tunemark\\cv_form"));
    // Only the plain value is spoiled here. The one with the screen size is still intact, yet
    // loading returns nothing, so there is no fallback to it.
    QVERIFY(settingsStore().writeString(PlacementKey, "NormPos", "1,2,x,4"));
    QCOMPARE(LoadWindowPlacement(), std::nullopt);
}

void TestSettingsStore::serverSettingsDefaultToLoopback() {
    TemporaryHome home;
    QCOMPARE(ServerSetting("listserver1"), QByteArray("127.0.0.1"));
    // The built-in default is also found by a name in another case, just like a stored value.
    QCOMPARE(ServerSetting("LISTSERVER2"), QByteArray("127.0.0.2"));
    QVERIFY(WriteSetting("listserver1", "127.0.5.1"));
    QCOMPARE(ServerSetting("listserver1"), QByteArray("127.0.5.1"));
    QVERIFY(!settingsStore().keyExists(PlacementKey));
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"

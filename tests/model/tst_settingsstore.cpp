/*
 * Exercises the stored settings from the raw file up to the typed helpers: what bytes and types
 * survive, what a damaged, unreadable, locked or changed file does, and how configuration and
 * window placement are laid out in it. Tests that use settingsStore() first make a TemporaryHome,
 * whose settingsFile() they may also write or inspect directly, while a second SettingsStore on
 * the same path plays another running copy. Some cases need another process, so the program starts
 * itself again: as an unprivileged user, as concurrent writers, or inside a mount namespace. main
 * tells the writer roles from a test run by the arguments, and the children answer through exit
 * codes and printed results.
 */
#include "model/config.h"
#include "model/settings.h"
#include "support/conditionskip.h"
#include "support/recordingseams.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tunemark;
using tunemark::test::TemporaryHome;

namespace {

// Whether every user may pass through the folder and those above it.
bool searchableByAll(const QString& folder) {
    // Walks upward one parent at a time: for /home/u/build it looks at /home/u/build, /home/u,
    // /home and /, and one folder without the execute bit for others settles the answer as false.
    for (QDir dir(folder);;) {
        struct stat st {};
        // A folder that cannot be examined, such as a missing one, counts as closed, so the caller
        // then falls back to /tmp.
        if (::stat(QFile::encodeName(dir.absolutePath()).constData(), &st) != 0 ||
            !(st.st_mode & S_IXOTH))
            return false;
        // The test for the root comes after its mode was checked and before going up; at the root
        // cdUp() has nowhere to go and the loop would never end.
        if (dir.isRoot())
            return true;
        dir.cdUp();
    }
}

// Root reads and writes files whatever their modes, so a test about modes runs, as root, in a copy
// of this program as the user "nobody": `test` names the function, or "function:row". A copy,
// since the build folder may sit below one that nobody cannot enter (and so may TMPDIR, when
// /tmp then serves); its temporary files go to a folder of its own.
void runAsNobody(const QString& test) {
    // The record belongs to the C library: it is not freed, and its user and group ids are read
    // further down. The QVERIFY and QFAIL macros below return from this helper alone, so a caller
    // has to return right after calling it or it would go on after a failure.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        TUNEMARK_SKIP_CONDITION("root ignores file modes and there is no user \"nobody\"");
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        QFAIL("setpriv is missing: scripts/setup installs util-linux");
    QTemporaryDir dir(searchableByAll(QDir::tempPath()) ? QDir::tempPath() + "/tunemark-XXXXXX"
                                                        : QStringLiteral("/tmp/tunemark-XXXXXX"));
    QVERIFY(dir.isValid());
    // Mode 0755: others may enter the folder and run the program but not write to either.
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::ExeOther;
    // QTemporaryDir makes its folder for the owner alone, so without this the other user could not
    // even reach the program inside.
    QVERIFY(QFile::setPermissions(dir.path(), readable));
    const QString program =
        dir.path() + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(QFile::setPermissions(program, readable));
    // The outer folder stays root's and closed to writing by others, so the child needs a
    // subfolder that it owns. Changing the owner works because the callers come here only with
    // effective user id 0.
    const QString temporary = dir.path() + "/tmp";
    QVERIFY(QDir().mkdir(temporary));
    QCOMPARE(::chown(QFile::encodeName(temporary).constData(), nobody->pw_uid, nobody->pw_gid), 0);

    QProcess child;
    // Starts from the full environment so that things like PATH still hold, then redirects just
    // the two places where the child would write files; root's own home would normally be closed
    // to it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temporary);
    environment.insert("HOME", temporary);
    child.setProcessEnvironment(environment);
    // The current folder may be one that the other user cannot enter.
    child.setWorkingDirectory(temporary);
    // Both output channels end up in the one text that the checks below search and that a failure
    // prints.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv takes its own options first, then the program and its argument. Clearing the
    // supplementary groups matters as much as the ids, since root's groups could still grant
    // access. It then becomes the program, so the exit code read below is that of the test run.
    child.start("setpriv",
                {"--reuid=" + QString::number(nobody->pw_uid),
                 "--regid=" + QString::number(nobody->pw_gid), "--clear-groups", program, test});
    QVERIFY2(child.waitForFinished(60000), qPrintable(test));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
    // It really ran there: passed, not skipped.
    const QString function = test.section(':', 0, 0);
    // For "unreadableFileRefusesWrites:owner may not read it" the function is the part before the
    // colon and the row is "owner may not read it". Without a colon the row is empty, and the
    // expected line ends in "()" instead of the row's name in parentheses.
    const QString row = test.section(':', 1);
    const QByteArray passed = "PASS   : TestSettingsStore::" + function.toUtf8() +
                              (row.isEmpty() ? QByteArray("()") : "(" + row.toUtf8() + ")");
    QVERIFY2(output.contains(passed), output.constData());
    // A skipped test does not make the exit code non-zero, hence the look at the totals. The
    // leading space keeps "10 failed" from matching.
    QVERIFY2(output.contains(" 0 failed, 0 skipped"), output.constData());
}

} // namespace

// QtTest runs the private slots of one object in the order of their declaration; a slot ending in
// _data is not a test but fills the rows for its namesake. The class has no fields, so the tests
// pass nothing to each other through it.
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
    void unreadableFileRefusesWrites_data();
    void unreadableFileRefusesWrites();
    void linesNotUnderstoodAreKeptAndReported_data();
    void linesNotUnderstoodAreKeptAndReported();
    void twoProcessesWritingLoseNothing();
    void writeWhileAnotherCopyHoldsTheLockDoesNotWait();
    void fullDiskKeepsTheFileAndFails();
    void configRoundTrip();
    void configMissingKeyAndUnreadableValues_data();
    void configMissingKeyAndUnreadableValues();
    void productValues();
    void windowPlacementRoundTrip();
    void serverSettingsDefaultToLoopback();
    void oldFileReadsThroughTheNames();
    void readsComeFromMemoryUntilTheFileChanges_data();
    void readsComeFromMemoryUntilTheFileChanges();
};

// Reading must have no side effects: a missing file gives empty values and a missing key, which
// loadConfig() reports as KeyMissing rather than Unreadable, and neither the file nor its folder
// may appear.
void TestSettingsStore::firstStartReadsEmptyAndCreatesNothing() {
    TemporaryHome home;
    QCOMPARE(readSettingByName("genre"), QByteArray());
    QVERIFY(!settingsStore().keyExists(SettingsKey));
    PlayerConfig config;
    QCOMPARE(loadConfig(config), ConfigLoad::KeyMissing);
    QVERIFY(!QFile::exists(home.settingsFile()));
    QVERIFY(!QDir(home.path() + "/config/tunemark").exists());
}

// A name holds one value with one type. A write of the other type replaces both, and a reader of
// the wrong type gets nothing instead of a converted value: the integer 7 is not the text "7", nor
// the reverse.
void TestSettingsStore::valuesKeepTheirType() {
    TemporaryHome home;
    SettingsStore& s = settingsStore();
    QVERIFY(s.writeInt(SettingsKey, "genre", 7));
    // An integer where a text is expected reads as empty.
    QCOMPARE(readSettingByName("genre"), QByteArray());
    QCOMPARE(s.readInt(SettingsKey, "genre"), std::optional<std::int32_t>(7));
    QVERIFY(writeSettingByName("genre", "7"));
    QCOMPARE(readSettingByName("genre"), QByteArray("7"));
    QCOMPARE(s.readInt(SettingsKey, "genre"), std::nullopt);
    // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit an
    // int before the minus is applied.
    QVERIFY(s.writeInt(SettingsKey, "big", -2147483647 - 1));
    QCOMPARE(s.readInt(SettingsKey, "big"), std::optional<std::int32_t>(-2147483647 - 1));
}

// Each row writes through one spelling of key and name and reads through another that must mean
// the same place.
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
    // A backslash at the front of a key adds no empty level: the path still leads to the product
    // key.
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
    // If the second write had made a separate entry, the first spelling would still give "v1".
    QCOMPARE(settingsStore().readString(writeKey, writeName), QByteArray("v2"));
}

void TestSettingsStore::anyBytesSurvive_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    // Stored as it is, this value would split into several lines, the last of which looks like a
    // key header; it has to be escaped on the way out and restored on the way in.
    QTest::newRow("line ends") << QByteArray("realname") << QByteArray("a\r\nb\n[x]");
    // The name contains the separator and the value contains something that already looks like an
    // escape. If the percent sign were not escaped itself, "%41" would come back as "A".
    QTest::newRow("equals and percent") << QByteArray("a=b%") << QByteArray("=%41%");
    // These bytes are not valid UTF-8, so a detour through decoded text would change them.
    QTest::newRow("high bytes") << QByteArray("zip") << QByteArray("\xe9\xff\x80");
    QTest::newRow("empty") << QByteArray("age") << QByteArray();
    QTest::newRow("backslashes") << QByteArray("gamedir") << QByteArray("C:\\Player\\");
}

// The value sits between two others, written before and after it, so that a badly escaped one
// shows up by damaging a neighbour as well as itself.
void TestSettingsStore::anyBytesSurvive() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    TemporaryHome home;
    QVERIFY(writeSettingByName("other", "before"));
    QVERIFY(writeSettingByName(name, value));
    QVERIFY(writeSettingByName("after", "x"));
    QCOMPARE(readSettingByName(name), value);
    QCOMPARE(readSettingByName("other"), QByteArray("before"));
    QCOMPARE(readSettingByName("after"), QByteArray("x"));
    // readSettingByName() gives an empty text for a missing value too; only value() tells that the
    // row with the empty text was really stored.
    QVERIFY(settingsStore().value(SettingsKey, name).has_value());
}

// A flag is a text: setting it stores "X", clearing it stores an empty text and does not remove
// the entry. Reading therefore asks whether the text is non-empty, not whether the name exists.
void TestSettingsStore::flagClearedStaysPresentAndEmpty() {
    TemporaryHome home;
    QVERIFY(writeSetting(setting::NoTipsAtStart, true));
    QCOMPARE(readSettingByName("showtips"), QByteArray("X"));
    QVERIFY(readSetting(setting::NoTipsAtStart));
    QVERIFY(writeSetting(setting::NoTipsAtStart, false));
    QVERIFY(!readSetting(setting::NoTipsAtStart));
    QCOMPARE(settingsStore().value(SettingsKey, "showtips"),
             std::optional<SettingsValue>(QByteArray()));
    // Any text counts as set, as older versions and the message server may have written.
    QVERIFY(writeSettingByName("showtips", "1"));
    QVERIFY(readSetting(setting::NoTipsAtStart));
}

void TestSettingsStore::fileIsOwnerOnly() {
    TemporaryHome home;
    // With an empty mask the system takes no permission bits away, so the strict modes checked
    // below can come only from the store. The mask belongs to the whole process and is put back
    // before the first check, because a failing QVERIFY returns at once and would leave later
    // tests with it.
    const mode_t old = umask(0);
    const bool written = writeSettingByName("proxypass", "secret");
    umask(old);
    QVERIFY(written);
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(home.settingsFile()).constData(), &st), 0);
    // The file must have exactly mode 0600; for the folder the check is just that group and others
    // have no bits at all.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(stat(QFile::encodeName(home.path() + "/config/tunemark").constData(), &st), 0);
    QCOMPARE(st.st_mode & 0077, mode_t(0));
}

void TestSettingsStore::failedWriteKeepsPreviousFile() {
    // The copy started here runs this same function again with another user id and so takes the
    // path below.
    if (geteuid() == 0)
        return runAsNobody("failedWriteKeepsPreviousFile");
    TemporaryHome home;
    QVERIFY(writeSettingByName("genre", "3"));
    const QString dir = home.path() + "/config/tunemark";
    // The file keeps its own write permission; what is refused now is creating or renaming entries
    // in the folder. The write has to report that failure and leave the old value readable.
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QVERIFY(!writeSettingByName("genre", "4"));
    // Gives the folder back its write permission, without which its contents could not be deleted
    // afterwards.
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner));
    QCOMPARE(readSettingByName("genre"), QByteArray("3"));
}

void TestSettingsStore::writesAreVisibleAtOnceAcrossStores() {
    TemporaryHome home;
    // Made before the file exists, so this store also has to notice that the file appears. Neither
    // store is told to reload; the next read must find the other's write, in both directions.
    SettingsStore other(home.settingsFile());
    QVERIFY(writeSettingByName("bannerinterval", "60000"));
    QCOMPARE(other.readString(SettingsKey, "bannerinterval"), QByteArray("60000"));
    QVERIFY(other.writeString(SettingsKey, "bannerinterval", "5"));
    QCOMPARE(readSettingByName("bannerinterval"), QByteArray("5"));
}

// Writing one value makes the keys above it exist as well, as in a tree of folders. The placement
// key, a sibling that nobody wrote to, must not.
void TestSettingsStore::parentKeysExistWithChild() {
    TemporaryHome home;
    QVERIFY(writeSettingByName("genre", "2"));
    QVERIFY(settingsStore().keyExists(SettingsKey));
    QVERIFY(settingsStore().keyExists(ProductKey));
    QVERIFY(settingsStore().keyExists("Software\\Corvane"));
    QVERIFY(!settingsStore().keyExists(PlacementKey));
}

void TestSettingsStore::garbageFileReadsAsEmpty() {
    TemporaryHome home;
    // Opening a file for writing does not create the folders above it.
    QVERIFY(QDir().mkpath(home.path() + "/config/tunemark"));
    QFile file(home.settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Damage is judged line by line: a value before any header, a line of no known kind, an
    // integer that is not a number, and a binary tail without a line end. The one good line among
    // them must still read as 5.
    file.write("sz orphan=1\n[Software\\Corvane\\Tunemark\\mp3]\nbogus line\ndword hand=abc\n"
               "sz genre=5\n\x01\x02\xff");
    file.close();
    QCOMPARE(readSettingByName("genre"), QByteArray("5"));
    QCOMPARE(readSettingByName("orphan"), QByteArray());
    QCOMPARE(settingsStore().readInt(SettingsKey, "hand"), std::nullopt);
}

// Each row makes the file exist but unreadable in its own way; a write must then leave it
// alone rather than replace it with the one new value.
void TestSettingsStore::unreadableFileRefusesWrites_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("owner may not read it") << "mode 0200";
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("larger than any settings file") << "huge";
}

void TestSettingsStore::unreadableFileRefusesWrites() {
    QFETCH(QString, how);
    // The row's name goes along so that the child runs this row alone; the other rows do not
    // depend on permissions and run directly even for root.
    if (how == "mode 0200" && geteuid() == 0)
        return runAsNobody(QStringLiteral("unreadableFileRefusesWrites:") +
                           QString::fromUtf8(QTest::currentDataTag()));
    TemporaryHome home;
    QVERIFY(writeSettingByName("proxyaddr", "proxy.example.org"));
    const QString path = home.settingsFile();
    QByteArray before;
    if (how == "mode 0200") {
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else if (how == "folder") {
        QVERIFY(QFile::remove(path));
        // Creating the subfolder also creates a folder under the settings file's own name. The
        // final check looks for the subfolder to see that the refused write cleared nothing away.
        QVERIFY(QDir().mkpath(path + "/inside"));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // One byte past the limit is the smallest size that must be refused. Growing the file by
        // resize needs no buffer of that size, and the size is compared again at the end.
        QVERIFY(file.resize(SettingsStore::MaxFileBytes + 1));
    }
    QVERIFY(!settingsStore().isReadable());
    // The value is there on disk but reads as empty, which is why a write at this point would lose
    // it: the store would rewrite the file without it.
    QCOMPARE(readSettingByName("proxyaddr"), QByteArray());
    QVERIFY(!writeSettingByName("genre", "4"));
    // Removal rewrites the file too and must be refused for the same reason.
    QVERIFY(!settingsStore().removeValue(SettingsKey, "proxyaddr"));
    if (how == "mode 0200") {
        // Once the file is readable again the same store finds the old value, and the refused
        // "genre" has left no trace, neither on disk nor in memory.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(readSettingByName("proxyaddr"), QByteArray("proxy.example.org"));
        QCOMPARE(readSettingByName("genre"), QByteArray());
    } else if (how == "folder") {
        QVERIFY(QFileInfo(path + "/inside").isDir());
    } else {
        QCOMPARE(QFileInfo(path).size(), SettingsStore::MaxFileBytes + 1);
    }
}

namespace {
const QByteArray Mp3 = "[Software\\Corvane\\Tunemark\\mp3]\n";
const QByteArray Product = "[Software\\Corvane\\Tunemark]\n";
} // namespace

// A hand-edited or foreign file: what each line reads as, which lines are reported, and that
// a later write keeps every line it did not understand.
void TestSettingsStore::linesNotUnderstoodAreKeptAndReported_data() {
    // `present` is separate from `expected` because a missing value and an empty one both read as
    // an empty text. Problem lines count from 1; `kept` lists whole lines without their line end.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QList<int>>("problemLines");
    QTest::addColumn<QList<QByteArray>>("kept");
    QTest::newRow("cut header: its values belong to no key")
        << Product + "sz code=abc\n[Software\\Corvane\\Tunemark\\mp\nsz genre=5\n"
        << QByteArray("genre") << false << QByteArray() << QList<int>{3}
        << QList<QByteArray>{"[Software\\Corvane\\Tunemark\\mp", "sz genre=5"};
    // "%G1" is not hexadecimal and "%4" is cut short. Such a value is dropped whole instead of
    // being decoded in part, since a half-right text would pass for a real one.
    QTest::newRow("bad escapes") << Mp3 + "sz realname=Jo%G1e\nsz zip=12%4\n"
                                 << QByteArray("realname") << false << QByteArray()
                                 << QList<int>{2, 3}
                                 << QList<QByteArray>{"sz realname=Jo%G1e", "sz zip=12%4"};
    // "%33" is the character 3, so "3%33" reads as "33"; a bad line costs nothing but itself.
    QTest::newRow("good escape beside them")
        << Mp3 + "sz realname=Jo%G1e\nsz age=3%33\n"
        << QByteArray("age") << true << QByteArray("33") << QList<int>{2}
        << QList<QByteArray>{"sz realname=Jo%G1e"};
    QTest::newRow("key given twice: both halves count")
        << Mp3 + "sz genre=1\n[Other]\nsz x=1\n" + Mp3 + "sz banners=X\n"
        << QByteArray("banners") << true << QByteArray("X") << QList<int>{5} << QList<QByteArray>{};
    QTest::newRow("value given twice: the later counts")
        << Mp3 + "sz genre=1\nsz GENRE=2\n"
        << QByteArray("genre") << true << QByteArray("2") << QList<int>{3}
        << QList<QByteArray>{"sz genre=1"};
    QTest::newRow("unknown lines and a comment")
        << "# my note\n" + Mp3 + "qword big=5\nsz genre=4\nfree text\r\n"
        << QByteArray("genre") << true << QByteArray("4") << QList<int>{3, 5}
        << QList<QByteArray>{"# my note", "qword big=5", "free text\r"};
    QTest::newRow("value before any key")
        << "sz genre=9\n" + Mp3 << QByteArray("genre") << false << QByteArray() << QList<int>{1}
        << QList<QByteArray>{"sz genre=9"};
    // Digits followed by something else are no integer; reading 12 from "12x" would hide the
    // damage.
    QTest::newRow("integer that is not one")
        << Mp3 + "dword hand=12x\n"
        << QByteArray("hand") << false << QByteArray() << QList<int>{2}
        << QList<QByteArray>{"dword hand=12x"};
}

void TestSettingsStore::linesNotUnderstoodAreKeptAndReported() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, name);
    QFETCH(bool, present);
    QFETCH(QByteArray, expected);
    QFETCH(QList<int>, problemLines);
    QFETCH(QList<QByteArray>, kept);
    TemporaryHome home;
    QVERIFY(QDir().mkpath(home.path() + "/config/tunemark"));
    {
        QFile f(home.settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    // Runs before and after a write, so the rewritten file must read just as the hand-made one
    // did. A QCOMPARE that fails in here leaves only the lambda; the test is marked as failed but
    // continues.
    auto check = [&] {
        const SettingsStore& s = settingsStore();
        QCOMPARE(s.value(SettingsKey, name).has_value(), present);
        QCOMPARE(s.readString(SettingsKey, name), expected);
        // Nothing of the row turns up under another key.
        QCOMPARE(s.value(ProductKey, name).has_value(), false);
    };
    check();
    QList<int> lines;
    for (const SettingsProblem& p : settingsStore().problems())
        lines << p.line;
    QCOMPARE(lines, problemLines);

    // An unrelated write makes the store produce the file anew, the moment at which lines it could
    // not read might be dropped.
    QVERIFY(writeSettingByName("written", "later"));
    check();
    QCOMPARE(readSettingByName("written"), QByteArray("later"));
    QFile f(home.settingsFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Splitting at the newline leaves a carriage return on its line, as the expected lines have
    // it. Whole lines are compared, so one that was altered or given a prefix does not count as
    // kept.
    const QList<QByteArray> after = f.readAll().split('\n');
    for (const QByteArray& line : kept)
        QVERIFY2(after.contains(line), line.constData());
}

// Two running copies of the program, as two real processes, each writing values of its own.
void TestSettingsStore::twoProcessesWritingLoseNothing() {
    TemporaryHome home;
    constexpr int Writes = 200;
    QList<QProcess*> writers;
    // Both writers are started before either is waited for, since otherwise they would not
    // overlap. One writes a0 to a199, the other b0 to b199; with no name in common, a missing one
    // means that a process overwrote the other's work.
    for (const char* prefix : {"a", "b"}) {
        auto* p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--write-values", home.settingsFile(), prefix, QString::number(Writes)});
        writers << p;
    }
    for (QProcess* p : std::as_const(writers)) {
        QVERIFY(p->waitForFinished(40000));
        // The exit code is the number of failed writes. At most 200 fits the 0 to 255 that a
        // process can return, so it cannot wrap round to 0.
        QCOMPARE(p->exitCode(), 0);
        delete p;
    }
    // A new store has nothing in memory and so shows what actually reached the file.
    SettingsStore store(home.settingsFile());
    int missing = 0;
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < Writes; ++i) {
            const QByteArray name = prefix + QByteArray::number(i);
            if (store.readString(SettingsKey, name) != QByteArray::number(i))
                ++missing;
        }
    }
    QCOMPARE(missing, 0);
}

// Another copy holds the lock (here this test, which never lets go while the write runs): the
// write neither waits nor fails; this store sees the value at once and the file gets it, with
// the later change of the same value, once the lock is free.
void TestSettingsStore::writeWhileAnotherCopyHoldsTheLockDoesNotWait() {
    TemporaryHome home;
    // Creates the folder, without which the lock file below could not be made, and gives the other
    // store an old value to keep seeing.
    QVERIFY(writeSettingByName("genre", "2"));
    SettingsStore other(home.settingsFile());
    {
        // This is the lock path that the store itself uses, the settings file's name with ".lock"
        // added. The lock is released when the enclosing block ends.
        QLockFile held(home.settingsFile() + ".lock");
        QVERIFY(held.tryLock(0));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(writeSettingByName("genre", "5"));
        QVERIFY(writeSettingByName("genre", "6"));
        QVERIFY(writeSettingByName("showtips", "X"));
        // Far less than one wait for the lock would take.
        QVERIFY2(clock.elapsed() < SettingsStore::LockWaitMs / 2,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(readSettingByName("genre"), QByteArray("6"));
        QVERIFY(readSetting(setting::NoTipsAtStart));
        QVERIFY(settingsStore().hasWaitingChanges());
        // Until the lock is free the new value lives only in the store that wrote it; another
        // store still reads 2 from the file.
        QCOMPARE(other.readString(SettingsKey, "genre"), QByteArray("2"));
        // Lets the event loop run, so that any delayed attempt gets its chance while the lock is
        // still held; it must not write past the lock.
        QTest::qWait(50);
        QCOMPARE(other.readString(SettingsKey, "genre"), QByteArray("2"));
    }
    // Polls with the event loop running, since the waiting changes are written later and not by a
    // call made here. The file must go to 6, the last of the two values.
    QTRY_COMPARE(other.readString(SettingsKey, "genre"), QByteArray("6"));
    QCOMPARE(other.readString(SettingsKey, "showtips"), QByteArray("X"));
    QVERIFY(!settingsStore().hasWaitingChanges());
}

// A full disk, as a small memory file system of its own in a mount namespace: the write fails
// and says so, and the file keeps every value it had.
void TestSettingsStore::fullDiskKeepsTheFileAndFails() {
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        QFAIL("unshare is missing: scripts/setup installs util-linux");
    // Tries the same options on a harmless command first, so that a kernel that forbids them leads
    // to a skip and not to a failure. The -r option maps the user to root inside the namespace,
    // which is what permits the mount without being root outside.
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
        TUNEMARK_SKIP_CONDITION("the kernel refuses a mount namespace (unshare -rm)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    // The words after the script become $0, this program, and $1, the folder, so paths with spaces
    // need no quoting of their own. A failed mount stops at && with a non-zero code, and exec
    // hands the writer's exit code straight through. The mount is private to the namespace and
    // goes away with it.
    helper.start("unshare", {"-rm", "sh", "-c",
                             "mount -t tmpfs -o size=128k tunemark-full \"$1\" && "
                             "exec \"$0\" --full-disk \"$1\"",
                             QCoreApplication::applicationFilePath(), dir.path()});
    QVERIFY(helper.waitForFinished(30000));
    QVERIFY2(
        helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0,
        qPrintable(QStringLiteral("the full-disk writer ended with %1").arg(helper.exitCode())));
}

// The part of fullDiskKeepsTheFileAndFails that runs in the namespace, on the small file system
// mounted at `folder`. Its exit code says what went wrong.
static int writeToFullDisk(const QString& folder) {
    SettingsStore store(folder + "/tunemark/settings");
    // 40 values of 200 bytes make 8000 bytes of text before names and headers, so a full copy of
    // the file cannot fit in the single 4096-byte page freed below.
    constexpr int Values = 40;
    const QByteArray text(200, 'v');
    for (int i = 0; i < Values; ++i) {
        if (!store.writeString(SettingsKey, "value" + QByteArray::number(i), text))
            return 2;
    }
    // Fill the file system, then free one page: less than the settings file needs.
    QFile filler(folder + "/filler");
    // Unbuffered, so that the first write that does not fit comes back short at once; with a
    // buffer it would seem to succeed and the loop would run past the full disk.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 3;
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size()) {
    }
    // The lower bound of 0 covers a filler smaller than one page, where the subtraction would give
    // a negative size.
    if (!filler.resize(std::max<qint64>(0, filler.size() - 4096)))
        return 4;
    filler.close();
    if (store.writeString(SettingsKey, "more", text))
        return 5; // reported as written
    // Reads through a new store, since the first one could answer from memory and hide a damaged
    // file.
    SettingsStore fresh(folder + "/tunemark/settings");
    for (int i = 0; i < Values; ++i) {
        if (fresh.readString(SettingsKey, "value" + QByteArray::number(i)) != text)
            return 6; // values lost
    }
    // A full disk is a failure, unlike a held lock: the change was reported as not written and
    // must not stay queued to appear later.
    return store.hasWaitingChanges() ? 7 : 0;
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
    // Starts from a fresh object so that what is compared below comes from the store.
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
    // The text reader finds nothing because the value was stored as an integer.
    QCOMPARE(readSettingByName("hand"), QByteArray());
}

// Each row prepares the store by a list of writes; then the load result and which fields
// took new values.
void TestSettingsStore::configMissingKeyAndUnreadableValues_data() {
    // `setup` is a small list: names separated by commas, each with an optional "=int" or "=text"
    // that stores it with the wrong type. The other columns say what the fields hold after
    // loading.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("playerName");
    QTest::addColumn<int>("hand");
    QTest::addColumn<QByteArray>("gameExe");
    // A missing text is no error and empties the field, but a missing integer is one. Loading
    // stops there, so the player name has already become empty while the program still says "old".
    QTest::newRow("only an unrelated value: integers missing")
        << "genre" << int(ConfigLoad::Unreadable) << QByteArray() << -1 << QByteArray("old");
    QTest::newRow("text stored as integer stops at once")
        << "playername=int" << int(ConfigLoad::Unreadable) << QByteArray("old") << -1
        << QByteArray("old");
    // The player name has been taken over before the bad integer is met; a failed load leaves the
    // fields read so far changed and the rest as they were.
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
    // "hand=text" gives the name "hand" and the kind "text"; without an equals sign the kind is
    // empty and the value gets its proper type.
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
    // Marker values that no row stores, so a field that loading never reached can be told from one
    // it emptied or filled.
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
    // A negative checksum must come back with its sign, as the value is a signed integer.
    QCOMPARE(readMotdChecksum(), -12345);
    // A checksum stored as text is of the wrong type and reads as 0.
    QVERIFY(settingsStore().writeString(ProductKey, "motdck", "77"));
    QCOMPARE(readMotdChecksum(), 0);
    // They live in the product key, not in the settings key.
    QCOMPARE(readSettingByName("code"), QByteArray());
}

void TestSettingsStore::windowPlacementRoundTrip() {
    TemporaryHome home;
    QCOMPARE(loadWindowPlacement(), std::nullopt);
    // Stored as left, top, right, bottom: 40 + 799 = 839 and 30 + 592 = 622. The right and bottom
    // edges lie just past the frame, one more than QRect::right() and QRect::bottom() would give.
    const QRect frame(40, 30, 799, 592);
    QVERIFY(saveWindowPlacement(frame, QSize(1920, 1080), 96));
    QCOMPARE(loadWindowPlacement(), std::optional<QRect>(frame));
    QCOMPARE(settingsStore().readString(PlacementKey, "NormPos"), QByteArray("40,30,839,622"));
    // The same placement is also stored under a name that carries the screen size.
    QCOMPARE(settingsStore().readString(PlacementKey, "NormPos(1920x1080)"),
             QByteArray("40,30,839,622"));
    // The placement key sits beside the settings key under the product key.
    QVERIFY(settingsStore().keyExists("Software\\Corvane\\Tunemark\\cv_form"));
    // One part that is not a number voids the whole placement. The copy for the screen size is
    // still intact, but it does not step in.
    QVERIFY(settingsStore().writeString(PlacementKey, "NormPos", "1,2,x,4"));
    QCOMPARE(loadWindowPlacement(), std::nullopt);
}

void TestSettingsStore::serverSettingsDefaultToLoopback() {
    TemporaryHome home;
    QCOMPARE(readSetting(setting::ListServer1), QByteArray("127.0.0.1"));
    QCOMPARE(readSetting(setting::ListServer2), QByteArray("127.0.0.2"));
    // Written in capitals, the value still replaces the default read through the setting's own
    // name.
    QVERIFY(writeSettingByName("LISTSERVER1", "127.0.5.1"));
    QCOMPARE(readSetting(setting::ListServer1), QByteArray("127.0.5.1"));
    // An emptied value is no server: the default comes back.
    QVERIFY(writeSettingByName("listserver1", ""));
    QCOMPARE(readSetting(setting::ListServer1), QByteArray("127.0.0.1"));
    QVERIFY(!settingsStore().keyExists(PlacementKey));
}

// A file as earlier versions wrote it: every kind of setting reads through its name, and a write
// leaves the other lines as they were.
void TestSettingsStore::oldFileReadsThroughTheNames() {
    TemporaryHome home;
    // The last header spells the product in lower case and the settings lie under the other
    // spelling; both must be found, and the write at the end must not normalise either.
    const QByteArray old = "# Tunemark settings: sz = text, dword = 32-bit integer\n"
                           "[Software]\n"
                           "[Software\\Corvane]\n"
                           "[Software\\Corvane\\Tunemark]\n"
                           "sz code=abcd-EFGH-1234-wxyz\n"
                           "dword motdck=-7\n"
                           "[Software\\Corvane\\Tunemark\\mp3]\n"
                           "sz playername=dj\n"
                           "dword hand=2\n"
                           "dword hidemotd=1\n"
                           "sz genre=5\n"
                           "sz handoff=X\n"
                           "sz hidejoin=\n"
                           "sz sortcolumn=3\n"
                           "sz bannerinterval=soon\n"
                           "dword volume=40\n"
                           "sz listserver1=10.0.0.1\n"
                           "sz lb2text=Two\n"
                           "sz proxypass=pw\n"
                           "[Software\\Corvane\\tunemark\\cv_form]\n"
                           "sz NormPos=10,20,110,220\n";
    QVERIFY(QDir().mkpath(home.path() + "/config/tunemark"));
    {
        QFile f(home.settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    QCOMPARE(readInstallationCode(), QByteArray("abcd-EFGH-1234-wxyz"));
    QCOMPARE(readMotdChecksum(), -7);
    QCOMPARE(readSetting(setting::PlayerName), QByteArray("dj"));
    QCOMPARE(readSetting(setting::Hand), 2);
    QCOMPARE(readSetting(setting::Genre), QByteArray("5"));
    QVERIFY(readSetting(setting::HandOff));
    // Present but empty, so the flag is off.
    QVERIFY(!readSetting(setting::HideJoinParts));
    // This setting is a number stored as text, unlike `hand`, which is a real integer in the file.
    QCOMPARE(readSetting(setting::SortColumn), 3);
    // Not a number: the default.
    QCOMPARE(readSetting(setting::BannerInterval), 120000);
    QCOMPARE(storedSetting(setting::Volume), std::optional<std::int32_t>(40));
    QCOMPARE(readSetting(setting::ListServer1), QByteArray("10.0.0.1"));
    // The file has no line for the second server, so its default applies even though the first one
    // is set.
    QCOMPARE(readSetting(setting::ListServer2), QByteArray("127.0.0.2"));
    QCOMPARE(readSetting(setting::LinkButtons[1].caption), QByteArray("Two"));
    QCOMPARE(readSetting(setting::ProxyPassword.value), QByteArray("pw"));
    QVERIFY(!readSetting(setting::ProxyPassword.inKeychain));
    // The edges turn back into a size: 110 - 10 = 100 wide and 220 - 20 = 200 high.
    QCOMPARE(loadWindowPlacement(), std::optional<QRect>(QRect(10, 20, 100, 200)));
    PlayerConfig config;
    // Most text values are absent from this file and that is no obstacle, as long as both integers
    // are there with the right type.
    QCOMPARE(loadConfig(config), ConfigLoad::Loaded);
    QCOMPARE(config.hideMotd, 1);

    QVERIFY(writeSetting(setting::SortColumn, 4));
    QFile f(home.settingsFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compares the whole file byte for byte: the changed line stays in its place and remains a
    // text, and the comment, the order and the spelling of every other line are untouched.
    QCOMPARE(f.readAll(), QByteArray(old).replace("sz sortcolumn=3", "sz sortcolumn=4"));
}

// A store reads its file once and parses it again only when it changed on disk, in whichever
// way the row changes it; a change is seen by the very next read.
void TestSettingsStore::readsComeFromMemoryUntilTheFileChanges_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("another store writes") << "store" << QByteArray("4");
    // Neither the size nor the identity of the file changes here, so a store that compared only
    // those would go on giving the old value.
    QTest::newRow("edited in place, same size") << "in place" << QByteArray("7");
    QTest::newRow("replaced by another file") << "rename" << QByteArray("8");
    // A file that has gone counts as a change as well: the remembered value must not outlive it.
    QTest::newRow("removed") << "remove" << QByteArray();
}

void TestSettingsStore::readsComeFromMemoryUntilTheFileChanges() {
    QFETCH(QString, how);
    QFETCH(QByteArray, after);
    TemporaryHome home;
    QVERIFY(writeSettingByName("genre", "3"));
    // A store of its own, so that its parse count is not touched by reads or writes made through
    // settingsStore().
    SettingsStore store(home.settingsFile());
    QCOMPARE(store.readString(SettingsKey, "genre"), QByteArray("3"));
    const int parses = store.parseCount();
    QCOMPARE(parses, 1);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(store.readString(SettingsKey, "genre"), QByteArray("3"));
    QVERIFY(store.keyExists(ProductKey));
    QCOMPARE(store.parseCount(), parses);

    const QString path = home.settingsFile();
    if (how == "store") {
        QVERIFY(writeSettingByName("genre", "4"));
    } else if (how == "in place") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const QByteArray text = f.readAll();
        // "genre=" is six characters long, so seeking to the match plus 6 puts the single byte
        // exactly over the 3. The file object closes at the end of this branch, which brings the
        // byte to disk before the store reads again.
        const qsizetype at = text.indexOf("genre=3");
        QVERIFY(at > 0);
        QVERIFY(f.seek(at + 6));
        QCOMPARE(f.write("7"), qint64(1));
    } else if (how == "rename") {
        QFile f(path + ".new");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Software\\Corvane\\Tunemark\\mp3]\nsz genre=8\n");
        f.close();
        // The system call replaces an existing target in one step, whereas QFile::rename() refuses
        // when the new name is taken.
        QVERIFY(::rename(QFile::encodeName(path + ".new").constData(),
                         QFile::encodeName(path).constData()) == 0);
    } else {
        QVERIFY(QFile::remove(path));
    }
    QCOMPARE(store.readString(SettingsKey, "genre"), after);
    // One parse for the change and none for the repeated read after it. The removed file counts
    // the same way.
    QCOMPARE(store.parseCount(), parses + 1);
    QCOMPARE(store.readString(SettingsKey, "genre"), after);
    QCOMPARE(store.parseCount(), parses + 1);
}

// With "--write-values FILE PREFIX COUNT" this program is one of the writers of
// twoProcessesWritingLoseNothing; its exit code is the number of failed writes. It pauses a
// little between writes, as a program does other work between them.
int main(int argc, char* argv[]) {
    // Needed before the roles are told apart: the arguments and the program's own path, used for
    // starting further copies, come from the application object.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Five arguments are the program's name, the option and its three values. Anything that
    // matches neither role falls through to the tests, including the single function name that
    // runAsNobody() passes.
    if (args.size() == 5 && args[1] == "--write-values") {
        // No event loop runs in this role, so changes held back by the other writer's lock cannot
        // count on a later timer. They have to be in the file by the time this store is destroyed
        // on return, or the parent finds them missing.
        SettingsStore store(args[2]);
        const QByteArray prefix = args[3].toLatin1();
        int failed = 0;
        for (int i = 0; i < args[4].toInt(); ++i) {
            if (!store.writeString(SettingsKey, prefix + QByteArray::number(i),
                                   QByteArray::number(i)))
                ++failed;
            QThread::usleep(500);
        }
        return failed;
    }
    if (args.size() == 3 && args[1] == "--full-disk")
        return writeToFullDisk(args[2]);
    TestSettingsStore test;
    const int failures = QTest::qExec(&test, argc, argv);
    // Failures come first; the special exit code is returned only when nothing failed but a needed
    // condition was missing, so a skip cannot cover up a failure.
    return failures == 0 && test::conditionMissing() ? test::SkipExitCode : failures;
}
#include "tst_settingsstore.moc"

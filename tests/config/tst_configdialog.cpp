/*
 * Drives the settings dialog through the main window and checks what reaches the settings store,
 * the window's own copies of the values and the messages shown. Building the window loads the
 * stored settings and may open the dialog by itself; otherwise configure opens it through its
 * button. Code that works on the fields runs in the runner's onShow callback while the dialog is
 * up, and a queued answer can then end it. Stored settings, answers and callbacks therefore have
 * to be in place before makeWindow or configure is called. init gives each run a new home, new
 * seams, a new runner and a new data folder, so nothing carries over.
 */
#include "config/browsefolder.h"
#include "config/pathshorten.h"
#include "config/secretstore.h"
#include "configsupport.h"
#include "mainwindow/cvmp3_main.h"
#include "mainwindow/stationgridview.h"
#include "model/netutils.h"
#include "model/settingsstore.h"
#include "query/stationdirectory.h"
#include "support/answeringdialogrunner.h"
#include "support/companionserver.h"
#include "support/recordingseams.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Serves as the script's file name, the configured program and part of the expected messages,
// which therefore always agree.
const char* const Program = "stand-in-player";

// Gives an empty array when the file cannot be opened. Tests compare the bytes from before and
// after an action, which also catches changes to keys they do not name.
QByteArray settingsBytes(const TemporaryHome& home) {
    QFile file(home.settingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList messageTexts(const RecordingUserInterface& ui) {
    QStringList texts;
    for (const ShownMessage& m : ui.messages)
        texts << m.text;
    return texts;
}

// QVERIFY returns from the function it stands in. If the button is missing, the failure is
// recorded and nothing is clicked, but the calling test goes on. The same holds for checks inside
// the onShow callbacks.
void click(QObject& parent, const char* name) {
    QToolButton* button = child<QToolButton>(parent, name);
    QVERIFY(button);
    button->click();
}

} // namespace

class TestConfigDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartOpensDialogAndCancelWritesNothing();
    void okWritesEveryValue_data();
    void okWritesEveryValue();
    void cancelAfterEditingWritesNothing();
    void clearedPortSavedEmptyShownAs80();
    void opensAtStart_data();
    void opensAtStart();
    void emptyDirectoryAtOkBecomesRoot();
    void versionLine_data();
    void versionLine();
    void labelClickTogglesBox_data();
    void labelClickTogglesBox();
    void aboutAndWhyBoxesKeepDialogOpen();
    void folderPickerReplacesDirectory();
    void findDiscoversPlayer_data();
    void findDiscoversPlayer();
    void cancelDuringFindClosesWithoutSaving();
    void plainPasswordStillReadAndNeverShown();
    void browseFolderStatusLineAndChoice();
    void freshStartFindOkThenDoubleClickPlays();

private:
    std::unique_ptr<MainWindow> makeWindow();
    // A player folder holding the stand-in, and a complete configuration pointing at it.
    QString installPlayer();
    // Opens the dialog through the configure button; act runs while it is shown.
    void configure(MainWindow& window, std::function<void(QDialog&)> act, int answer);

    // Held by pointer so that init can build new ones for each test and each table row.
    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<AnsweringDialogRunner> runner_;
    std::unique_ptr<QTemporaryDir> data_;
};

// Runs once before the tests. With the keychain off, secrets go to the settings file in the
// temporary home and leave the keychain of whoever runs the tests alone.
void TestConfigDialog::initTestCase() {
    setKeychainEnabled(false);
}

// Qt Test calls this before each test and each row of a table. The home comes first, so that it is
// in place before a window loads its settings.
void TestConfigDialog::init() {
    home_ = std::make_unique<TemporaryHome>();
    seams_ = std::make_unique<ScopedSeams>();
    runner_ = std::make_unique<AnsweringDialogRunner>();
    data_ = std::make_unique<QTemporaryDir>();
}

// Runs after a failed test too. The windows are local to the tests and already gone by now, so
// none is left using the runner, the seams or the home as these are taken down.
void TestConfigDialog::cleanup() {
    runner_.reset();
    seams_.reset();
    home_.reset();
    data_.reset();
}

// The data folder lies inside the temporary directory and is removed with it.
std::unique_ptr<MainWindow> TestConfigDialog::makeWindow() {
    MainWindowBase::Options options;
    options.dataFolder = data_->filePath(QStringLiteral("data"));
    return std::make_unique<MainWindow>(options);
}

// Returns an empty string when the script or the configuration could not be written, so callers
// check the result before going on. The returned path has no slash at the end, while the stored
// playerFolder has one.
QString TestConfigDialog::installPlayer() {
    const QString folder = data_->filePath(QStringLiteral("player"));
    if (!makeStandInPlayer(folder + '/' + Program, data_->filePath(QStringLiteral("played"))) ||
        !writeCompleteConfig(folder, QString::fromLatin1(Program)))
        return {};
    return folder;
}

// The click returns after the dialog has closed, so callers can read their results on the next
// line. The callback is cleared afterwards because it often captures locals of the test by
// reference, which a later dialog must not touch.
void TestConfigDialog::configure(MainWindow& window, std::function<void(QDialog&)> act,
                                 int answer) {
    runner_->onShow = std::move(act);
    runner_->answers = {answer};
    click(window, "configure_butt");
    runner_->onShow = nullptr;
}

void TestConfigDialog::firstStartOpensDialogAndCancelWritesNothing() {
    // A failed check inside the callback leaves just the callback. The flag is set on its last
    // line, so the test also notices when the callback never ran.
    bool checked = false;
    runner_->onShow = [&](QDialog& d) {
        QCOMPARE(field(d, "dir_edit")->text(), QString());
        QCOMPARE(field(d, "name_edit")->text(), QString());
        QCOMPARE(field(d, "proxyport_edit")->text(), QStringLiteral("80"));
        QCOMPARE(field(d, "program_edit")->text(), QStringLiteral("audacious"));
        QVERIFY(child<QCheckBox>(d, "motd_box")->isChecked());
        QVERIFY(child<QCheckBox>(d, "notify_box")->isChecked());
        QVERIFY(!child<QCheckBox>(d, "banner_box")->isChecked());
        // The version line is always there but has no height until the phrase is typed;
        // versionLine expects 14 then.
        QCOMPARE(child<QLabel>(d, "version_label")->height(), 0);
        checked = true;
    };
    auto window = makeWindow();
    QCOMPARE(runner_->shown, QStringList{"Tmp3ConfigForm"});
    QVERIFY(checked);
    // Asks for the key itself, not for empty values, because the mere presence of the key would
    // make the next start no longer a first one.
    QVERIFY(!settingsStore().keyExists(SettingsKey));
    QVERIFY(!QFile::exists(home_->settingsFile()));
    // The window works with port 80 although nothing has been stored.
    QCOMPARE(window->httpProxy().port, QByteArray("80"));
    QVERIFY(window->httpProxy().host.isEmpty());
    QVERIFY(seams_->ui.messages.isEmpty());
}

// Between the two rows each box is seen both on and off, so a flag that is stored inverted or not
// at all fails in one of them.
void TestConfigDialog::okWritesEveryValue_data() {
    QTest::addColumn<bool>("motd");
    QTest::addColumn<bool>("hideJoin");
    QTest::addColumn<bool>("noBanners");
    QTest::addColumn<bool>("notify");
    QTest::newRow("as first shown") << true << false << false << true;
    QTest::newRow("every box turned") << false << true << true << false;
}

void TestConfigDialog::okWritesEveryValue() {
    QFETCH(bool, motd);
    QFETCH(bool, hideJoin);
    QFETCH(bool, noBanners);
    QFETCH(bool, notify);
    // The blank in the folder name checks that the path passes whole through the picker and the
    // store.
    const QString folder = data_->filePath(QStringLiteral("My Player"));
    QVERIFY(makeStandInPlayer(folder + '/' + Program, data_->filePath(QStringLiteral("x"))));
    // Queued for the folder picker, which opens when the directory field is clicked in the
    // callback below.
    seams_->ui.fileAnswers = {folder};
    runner_->answers = {QDialog::Accepted};
    runner_->onShow = [&](QDialog& d) {
        // The program has to be set before the folder is picked. Picking checks the folder for the
        // named program, and the default name would bring a warning, while this test expects no
        // messages.
        field(d, "program_edit")->setText(QString::fromLatin1(Program));
        QTest::mouseClick(field(d, "dir_edit"), Qt::LeftButton); // the folder picker answers
        // The outer blanks are dropped on saving, so the stored name is "DJ Owl".
        retype(d, "name_edit", QStringLiteral("  DJ Owl  "));
        retype(d, "realname_edit", QStringLiteral("Ada Listener"));
        retype(d, "email_edit", QStringLiteral("ada@example.invalid"));
        retype(d, "age_edit", QStringLiteral("427")); // two characters at most
        // The field holds ten characters, so the last two typed are lost and "12345-6789" is
        // stored.
        retype(d, "zip_edit", QStringLiteral("12345-67890x"));
        retype(d, "proxyaddr_edit", QStringLiteral("proxy.invalid"));
        retype(d, "proxyport_edit", QStringLiteral("3128"));
        retype(d, "proxyuser_edit", QStringLiteral("ada"));
        retype(d, "proxypass_edit", QStringLiteral("p@ss word"));
        child<QCheckBox>(d, "motd_box")->setChecked(motd);
        child<QCheckBox>(d, "hidejoin_box")->setChecked(hideJoin);
        child<QCheckBox>(d, "banner_box")->setChecked(noBanners);
        child<QCheckBox>(d, "notify_box")->setChecked(notify);
    };
    auto window = makeWindow();
    QCOMPARE(runner_->shown.size(), 1);
    QVERIFY2(seams_->ui.messages.isEmpty(), qPrintable(messageTexts(seams_->ui).join('|')));

    // The flags are stored as text: "X" for set and an empty value for not set.
    const auto flag = [](bool set) { return set ? QByteArray("X") : QByteArray(); };
    QCOMPARE(readSetting("realname"), QByteArray("Ada Listener"));
    QCOMPARE(readSetting("email2"), QByteArray("ada@example.invalid"));
    QCOMPARE(readSetting("age"), QByteArray("42"));
    QCOMPARE(readSetting("zip"), QByteArray("12345-6789"));
    QCOMPARE(readSetting("proxyaddr"), QByteArray("proxy.invalid"));
    QCOMPARE(readSetting("proxyport"), QByteArray("3128"));
    QCOMPARE(readSetting("proxyuser"), QByteArray("ada"));
    // Read through the call for secrets, as the password may be kept differently from the other
    // settings.
    QCOMPARE(readSecretSetting("proxypass"), QByteArray("p@ss word"));
    // Stored the other way round from the box: "X" means that notification is off.
    QCOMPARE(readSetting("nonotify"), flag(!notify));
    // Despite its name the setting holds "X" when banners are switched off, which is why
    // showBanners is compared with the negation further down.
    QCOMPARE(readSetting("banners"), flag(noBanners));
    QCOMPARE(readSetting("hidejoin"), flag(hideJoin));

    PlayerConfig stored;
    QCOMPARE(loadConfig(stored), ConfigLoad::Loaded);
    QCOMPARE(stored.playerName, QByteArray("DJ Owl"));
    QCOMPARE(stored.playerFolder, QFile::encodeName(folder + '/'));
    QCOMPARE(stored.playerProgram, QByteArray(Program));
    // The box says to show the message and the field says to hide it, so a ticked box gives 0.
    QCOMPARE(stored.hideMotd, motd ? 0 : 1);
    QCOMPARE(stored.masterServer, QByteArray(DefaultMasterServer));
    QCOMPARE(settingsStore().readInt(SettingsKey, "hand"), std::optional<std::int32_t>(0));
    // Checks that the keys exist at all; their values may be empty.
    for (const char* text : {"config", "skin", "model"})
        QVERIFY(settingsStore().value(SettingsKey, text).has_value());
    // The window must take over the new values at once, without being built again.
    QCOMPARE(window->config().playerName, stored.playerName);
    QCOMPARE(window->config().playerFolder, stored.playerFolder);

    // What the rest of the program was handed.
    QCOMPARE(window->httpProxy().host, QByteArray("proxy.invalid"));
    QCOMPARE(window->httpProxy().port, QByteArray("3128"));
    QCOMPARE(window->httpProxy().user, QByteArray("ada"));
    QCOMPARE(window->httpProxy().password, QByteArray("p@ss word"));
    QCOMPARE(window->personalData().realName, QByteArray("Ada Listener"));
    QCOMPARE(window->personalData().zip, QByteArray("12345-6789"));
    // Here the flag is "1" or "0" and follows the box directly, unlike the inverted "X" in the
    // store.
    QCOMPARE(window->personalData().notify, QByteArray(notify ? "1" : "0"));
    QCOMPARE(window->hideJoinParts(), hideJoin);
    QCOMPARE(window->showBanners(), !noBanners);
}

void TestConfigDialog::cancelAfterEditingWritesNothing() {
    QVERIFY(!installPlayer().isEmpty());
    // Written before the window is built, so that it belongs to the settings the window loads.
    QVERIFY(writeSetting("realname", "Stored Name"));
    auto window = makeWindow();
    QVERIFY(runner_->shown.isEmpty());
    // Taken after the start, so that anything the start itself writes does not count as a change
    // made by the dialog.
    const QByteArray before = settingsBytes(*home_);
    configure(
        *window,
        [](QDialog& d) {
            retype(d, "realname_edit", QStringLiteral("Changed"));
            retype(d, "name_edit", QStringLiteral("other"));
            retype(d, "proxyaddr_edit", QStringLiteral("proxy.invalid"));
            child<QCheckBox>(d, "banner_box")->setChecked(true);
        },
        QDialog::Rejected);
    QCOMPARE(settingsBytes(*home_), before);
    QVERIFY(window->httpProxy().host.isEmpty());
    QVERIFY(window->showBanners());

    QString shown;
    // Opens the dialog a second time to show that its fields are filled from the stored values and
    // the cancelled edits are gone.
    configure(
        *window, [&](QDialog& d) { shown = field(d, "realname_edit")->text(); }, QDialog::Rejected);
    QCOMPARE(shown, QStringLiteral("Stored Name"));
    QCOMPARE(window->config().playerName, QByteArray("listener"));
}

void TestConfigDialog::clearedPortSavedEmptyShownAs80() {
    QVERIFY(!installPlayer().isEmpty());
    QVERIFY(writeSetting("proxyport", "8080"));
    auto window = makeWindow();
    QCOMPARE(window->httpProxy().port, QByteArray("8080"));
    // Retyping with an empty string just presses Delete on the selected text and so leaves the
    // field empty.
    configure(
        *window, [](QDialog& d) { retype(d, "proxyport_edit", QString()); }, QDialog::Accepted);
    // readSetting alone could not tell an empty value from a missing one, so the presence of the
    // value is checked separately.
    QVERIFY(settingsStore().value(SettingsKey, "proxyport").has_value());
    QCOMPARE(readSetting("proxyport"), QByteArray());
    // The default is applied when the value is used, not when it is saved: the store keeps the
    // empty text while the window works with 80.
    QCOMPARE(window->httpProxy().port, QByteArray("80"));

    QString shown;
    configure(
        *window, [&](QDialog& d) { shown = field(d, "proxyport_edit")->text(); },
        QDialog::Rejected);
    QCOMPARE(shown, QStringLiteral("80"));
    QCOMPARE(window->httpProxy().port, QByteArray("80"));
}

void TestConfigDialog::opensAtStart_data() {
    QTest::addColumn<bool>("playerThere");
    QTest::addColumn<bool>("lastValueMistyped");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("opened");
    QTest::newRow("all well") << true << false << false << false;
    // A missing player both warns and opens the dialog. A value of the wrong type opens it without
    // a message, since the player itself is still found.
    QTest::newRow("player gone") << false << false << true << true;
    QTest::newRow("value of the wrong type") << true << true << false << true;
}

void TestConfigDialog::opensAtStart() {
    QFETCH(bool, playerThere);
    QFETCH(bool, lastValueMistyped);
    QFETCH(bool, warned);
    QFETCH(bool, opened);
    const QString folder = installPlayer();
    QVERIFY(!folder.isEmpty());
    // Removed after installPlayer has written the configuration, so the settings are complete and
    // point at a program that is no longer there.
    if (!playerThere)
        QVERIFY(QFile::remove(folder + '/' + Program));
    // The values read before the mistyped one are taken, the player among them.
    if (lastValueMistyped)
        QVERIFY(settingsStore().writeInt(SettingsKey, "masterserver", 1));
    auto window = makeWindow();
    QCOMPARE(runner_->shown.size(), opened ? 1 : 0);
    const QStringList expected =
        warned ? QStringList{QStringLiteral("Warning: %1 not found in that directory").arg(Program)}
               : QStringList();
    QCOMPARE(messageTexts(seams_->ui), expected);
    if (warned)
        QCOMPARE(seams_->ui.messages.first().kind, MessageKind::Warning);
    // The stored directory stays as it was chosen.
    QCOMPARE(window->config().playerFolder, QFile::encodeName(folder + '/'));
}

// The directory field is never filled in. Saving turns it into "/", and as the named program is
// not there, one warning follows.
void TestConfigDialog::emptyDirectoryAtOkBecomesRoot() {
    runner_->answers = {QDialog::Accepted};
    runner_->onShow = [](QDialog& d) {
        field(d, "program_edit")->setText(QStringLiteral("tunemark-absent-player"));
    };
    auto window = makeWindow();
    PlayerConfig stored;
    QCOMPARE(loadConfig(stored), ConfigLoad::Loaded);
    QCOMPARE(stored.playerFolder, QByteArray("/"));
    QCOMPARE(messageTexts(seams_->ui),
             QStringList{"Warning: tunemark-absent-player not found in that directory"});
    QCOMPARE(runner_->shown.size(), 1); // warned while on the screen: it does not open again
}

void TestConfigDialog::versionLine_data() {
    QTest::addColumn<QStringList>("typing"); // per field; \b is a backspace, \n an Enter
    QTest::addColumn<bool>("shown");
    QTest::newRow("the phrase") << QStringList{"owl sat down"} << true;
    // The field ends up reading "owl sat down", yet the line stays hidden. The typed keys are what
    // counts, and a backspace does not take the wrong x back.
    QTest::newRow("corrected") << QStringList{"owl sat dowx\bn"} << false;
    // Enter starts the phrase afresh, so the "hello" before it does no harm. In the next row there
    // is no Enter and the same word spoils the phrase.
    QTest::newRow("after Enter") << QStringList{"hello\nowl sat down"} << true;
    QTest::newRow("after other text") << QStringList{"hello owl sat down"} << false;
    // The fields share one record of keys: "owl sat" goes into the name and " down" into the
    // password.
    QTest::newRow("across fields") << QStringList{"owl sat", " down"} << true;
    // An Enter after the phrase does not hide the line again.
    QTest::newRow("Enter at the end") << QStringList{"owl sat down\n"} << true;
}

void TestConfigDialog::versionLine() {
    QFETCH(QStringList, typing);
    QFETCH(bool, shown);
    QVERIFY(!installPlayer().isEmpty());
    auto window = makeWindow();
    bool revealed = false;
    configure(
        *window,
        [&](QDialog& d) {
            // Entry i of the row is typed into field i, so a row may have two entries at most. The
            // name field already holds "listener", which does not matter because keys are followed
            // and not the field's content.
            const char* fields[] = {"name_edit", "proxypass_edit"};
            for (int i = 0; i < typing.size(); ++i) {
                QLineEdit* edit = field(d, fields[i]);
                // Sent one key at a time, since \b and \n have to arrive as real Backspace and
                // Return presses.
                for (const QChar c : typing[i]) {
                    if (c == '\b')
                        QTest::keyClick(edit, Qt::Key_Backspace);
                    else if (c == '\n')
                        QTest::keyClick(edit, Qt::Key_Return);
                    else
                        QTest::keyClicks(edit, QString(c));
                }
            }
            QVERIFY(d.isVisible()); // Enter does not close the dialog
            revealed = child<QLabel>(d, "version_label")->height() == 14;
        },
        QDialog::Rejected);
    QCOMPARE(revealed, shown);
}

void TestConfigDialog::labelClickTogglesBox_data() {
    QTest::addColumn<QString>("labelName");
    QTest::addColumn<QString>("boxName");
    QTest::newRow("motd") << "motd_label"
                          << "motd_box";
    QTest::newRow("hide join") << "hidejoin_label"
                               << "hidejoin_box";
    QTest::newRow("banner") << "banner_label"
                            << "banner_box";
}

void TestConfigDialog::labelClickTogglesBox() {
    QFETCH(QString, labelName);
    QFETCH(QString, boxName);
    QVERIFY(!installPlayer().isEmpty());
    auto window = makeWindow();
    configure(
        *window,
        [&](QDialog& d) {
            // The names come from the table as QString, so findChild is called directly; the child
            // helper takes a C string.
            auto* label = d.findChild<QLabel*>(labelName);
            auto* box = d.findChild<QCheckBox*>(boxName);
            QVERIFY(label && box);
            // The starting state differs from box to box, so it is read and not assumed. The
            // second click must bring it back.
            const bool before = box->isChecked();
            QTest::mouseClick(label, Qt::LeftButton);
            QCOMPARE(box->isChecked(), !before);
            QTest::mouseClick(label, Qt::LeftButton);
            QCOMPARE(box->isChecked(), before);
        },
        QDialog::Rejected);
}

void TestConfigDialog::aboutAndWhyBoxesKeepDialogOpen() {
    QVERIFY(!installPlayer().isEmpty());
    auto window = makeWindow();
    configure(
        *window,
        [](QDialog& d) {
            click(d, "about_butt");
            QVERIFY(d.isVisible());
            click(d, "why_butt");
            QVERIFY(d.isVisible());
        },
        QDialog::Rejected);
    const QList<ShownMessage>& shown = seams_->ui.messages;
    // A wrong count ends the test here, before the list is indexed.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].kind, MessageKind::Information);
    const QStringList about = shown[0].text.split('\n');
    // value() returns an empty string for a line that is not there, where operator[] would be out
    // of range.
    QCOMPARE(about.value(0), QStringLiteral("Tunemark"));
    QCOMPARE(about.value(3), QString());
    QCOMPARE(about.value(4), QStringLiteral("Version 100105"));
    QVERIFY(about.value(5).startsWith(QStringLiteral("http://")));
    QVERIFY(shown[1].text.startsWith(
        "Don't worry, we're not going to sell your personal information to anyone."));
}

void TestConfigDialog::folderPickerReplacesDirectory() {
    const QString folder = installPlayer();
    QVERIFY(!folder.isEmpty());
    const QString empty = data_->filePath(QStringLiteral("empty"));
    // The folder has to exist but hold no player, so that picking it brings the warning.
    QVERIFY(QDir().mkpath(empty));
    auto window = makeWindow();
    QStringList texts;
    // Two answers for three openings of the picker: the click gets the empty folder, the A key
    // gets the player's folder, and the blank finds no answer left, which counts as cancelling.
    seams_->ui.fileAnswers = {empty, folder};
    configure(
        *window,
        [&](QDialog& d) {
            QLineEdit* dir = field(d, "dir_edit");
            QTest::mouseClick(dir, Qt::LeftButton);
            texts << dir->text();
            QTest::keyClick(dir, Qt::Key_A);
            texts << dir->text();
            QTest::keyClick(dir, Qt::Key_Space); // the picker is cancelled this time
            texts << dir->text();
            QVERIFY(d.isVisible());
        },
        QDialog::Rejected);
    // The extra parentheses are needed because the preprocessor would split the braces at their
    // commas into separate macro arguments.
    QCOMPARE(texts, (QStringList{empty + '/', folder + '/', folder + '/'}));
    // One warning in all: for the empty folder. The good folder and the cancelled picker add none.
    QCOMPARE(messageTexts(seams_->ui),
             QStringList{QStringLiteral("Warning: %1 not found in that directory").arg(Program)});
    // The picker goes through the user interface seam, so the runner has seen just the settings
    // dialog.
    QCOMPARE(runner_->shown.size(), 1);
}

void TestConfigDialog::findDiscoversPlayer_data() {
    QTest::addColumn<QStringList>("players"); // relative to the temporary folder
    QTest::addColumn<QString>("found");
    // Roots r1 and r2, in this order.
    QTest::newRow("sub-path before whole roots")
        << QStringList{"r1/deep/x/", "r2/bin/"} << "r2/bin/";
    // Within that first pass the roots keep their order: the games folder of r1 comes before the
    // bin folder of r2.
    QTest::newRow("first root's games folder before the second root")
        << QStringList{"r2/bin/", "r1/games/bin/"} << "r1/games/bin/";
    // The full search goes down into r1/a/ to its end before it looks at r1/b/, so the deeper
    // r1/a/z/ is found first.
    QTest::newRow("whole root depth first") << QStringList{"r1/b/", "r1/a/z/"} << "r1/a/z/";
    QTest::newRow("second root searched whole") << QStringList{"r2/opt/"} << "r2/opt/";
    QTest::newRow("nowhere") << QStringList{} << "";
}

void TestConfigDialog::findDiscoversPlayer() {
    QFETCH(QStringList, players);
    QFETCH(QString, found);
    QVERIFY(!installPlayer().isEmpty());
    const QString base = data_->filePath(QStringLiteral("tree")) + '/';
    // Both roots and an r1/bin without a player exist in most rows, so the search has to pass over
    // a likely folder that lacks the program.
    QVERIFY(QDir().mkpath(base + "r1/bin") && QDir().mkpath(base + "r2"));
    for (const QString& folder : players)
        QVERIFY(makeStandInPlayer(base + folder + Program, data_->filePath("x")));
    auto window = makeWindow();
    QString text;
    bool animationHidden = false;
    configure(
        *window,
        [&](QDialog& d) {
            auto& form = static_cast<SettingsDialog&>(d);
            // The roots end in a slash, as the found path is compared as root plus sub-path. They
            // must be set before the click that starts the search.
            form.setSearchRoots({base + "r1/", base + "r2/"});
            click(d, "find_butt");
            // The click returns when the search is over, so the result can be read right away and
            // busy() must be false again.
            text = form.directoryText();
            animationHidden = !child<QWidget>(d, "search_animation")->isVisible();
            QVERIFY(!form.busy());
        },
        QDialog::Rejected);
    QVERIFY(animationHidden);
    if (found.isEmpty()) {
        // A failed search empties the field, although the configuration had given it a valid
        // directory.
        QCOMPARE(text, QString());
        QCOMPARE(seams_->ui.messages.size(), 1);
        QCOMPARE(seams_->ui.messages[0].text, QStringLiteral("%1 was not found").arg(Program));
        QCOMPARE(seams_->ui.messages[0].caption, window->windowTitle());
    } else {
        QCOMPARE(text, base + found);
        QVERIFY(seams_->ui.messages.isEmpty()); // a found directory is not checked again
    }
}

void TestConfigDialog::cancelDuringFindClosesWithoutSaving() {
    QVERIFY(!installPlayer().isEmpty());
    const QString base = data_->filePath(QStringLiteral("tree"));
    // Gives the search 120 folders to go through, so that it is still running when the timer below
    // fires.
    for (int i = 0; i < 60; ++i)
        QVERIFY(QDir().mkpath(base + QStringLiteral("/d%1/e").arg(i)));
    auto window = makeWindow();
    const QByteArray before = settingsBytes(*home_);
    // Starts as true so that the test also fails if the timer's code never runs.
    bool closedDuringSearch = true;
    configure(
        *window,
        [&](QDialog& d) {
            auto& form = static_cast<SettingsDialog&>(d);
            form.setSearchRoots({base + '/'});
            // A timer of zero runs as soon as events are handled, and that happens inside the find
            // click below. It has to be set before that click, which does not return until the
            // search has ended.
            QTimer::singleShot(0, &d, [&] {
                QVERIFY(form.busy());
                click(d, "cancel_butt");
                // Right after Cancel the dialog is still visible. It closes once the search has
                // stopped, which the check after the find click confirms.
                closedDuringSearch = !d.isVisible();
            });
            click(d, "find_butt");
            QVERIFY(!d.isVisible());
            QCOMPARE(d.result(), int(QDialog::Rejected));
        },
        QDialog::Accepted); // not used: the dialog is closed already
    QVERIFY(!closedDuringSearch);
    QVERIFY(seams_->ui.messages.isEmpty());
    QCOMPARE(settingsBytes(*home_), before);
}

void TestConfigDialog::plainPasswordStillReadAndNeverShown() {
    QVERIFY(!installPlayer().isEmpty());
    QVERIFY(writeSetting("proxyaddr", "127.0.0.1"));
    // Written as an ordinary setting and not as a secret, to show that a password stored in plain
    // form is still read.
    QVERIFY(writeSetting("proxypass", "plain secret"));
    auto window = makeWindow();
    QCOMPARE(window->httpProxy().password, QByteArray("plain secret"));
    configure(
        *window,
        [](QDialog& d) {
            QLineEdit* pass = field(d, "proxypass_edit");
            QCOMPARE(pass->text(), QStringLiteral("plain secret"));
            QCOMPARE(pass->echoMode(), QLineEdit::Password);
            // text() returns the real password, while displayText() returns what is drawn, which
            // in this echo mode is masked.
            QVERIFY(!pass->displayText().contains(QStringLiteral("secret")));
            retype(d, "proxypass_edit", QStringLiteral("new secret"));
        },
        QDialog::Accepted);
    // No keychain here: the secret stays in the owner-only settings file.
    QCOMPARE(readSetting("proxypass"), QByteArray("new secret"));
    // Masks out the read rights of group and others; what remains must be no permission at all.
    QCOMPARE(QFile(home_->settingsFile()).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    for (const QString& text : messageTexts(seams_->ui))
        QVERIFY(!text.contains(QStringLiteral("secret")));
}

void TestConfigDialog::browseFolderStatusLineAndChoice() {
    const QString deep = data_->filePath(QStringLiteral("listening/music/players/with/long/names"));
    QVERIFY(QDir().mkpath(deep));
    const QString other = data_->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));

    FolderPicker picker;
    picker.title = QStringLiteral("Select Player Directory");
    picker.directory = deep;
    QString status;
    bool okAtStart = false;
    runner_->onShow = [&](QDialog& d) {
        auto& p = static_cast<FolderPicker&>(d);
        // Checks are made on the same object that browse() shows; the cast works because
        // FolderPicker is itself the dialog.
        QCOMPARE(p.selectedPath(), deep);
        status = p.statusText();
        okAtStart = p.okEnabled();
        // Moves the selection away from the starting folder, so the accepted result can be told
        // from the preset one.
        p.selectPath(other);
    };
    runner_->answers = {QDialog::Accepted};
    QVERIFY(picker.browse());
    QCOMPARE(status, shortenPath(deep, 35));
    // The limit of 35 characters gives way when the path is already down to its ends, so a longer
    // text is accepted if it has at most two slashes.
    QVERIFY(status.size() <= 35 || status.count('/') <= 2);
    QVERIFY(status.endsWith(QStringLiteral("/names")));
    QVERIFY(okAtStart);
    QCOMPARE(picker.directory, other);

    // Nothing preselected for a folder that does not exist: OK stays off, nothing is chosen.
    picker.directory = data_->filePath(QStringLiteral("absent"));
    // okAtStart is still true from the first part, so this callback has to run and overwrite it
    // for the check below to pass.
    runner_->onShow = [&](QDialog& d) { okAtStart = static_cast<FolderPicker&>(d).okEnabled(); };
    runner_->answers = {QDialog::Rejected};
    QVERIFY(!picker.browse());
    QVERIFY(!okAtStart);
    // A cancelled picker leaves directory as it was, even though that folder does not exist.
    QCOMPARE(picker.directory, data_->filePath(QStringLiteral("absent")));
}

void TestConfigDialog::freshStartFindOkThenDoubleClickPlays() {
    CompanionServer server({"--listen", "127.0.11.1", "--listen", "127.0.11.2", "--udp-port", "0",
                            "--motd-log", data_->filePath("motd.log")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString base = data_->filePath(QStringLiteral("tree")) + '/';
    const QString record = data_->filePath(QStringLiteral("played"));
    // The player is put under the second root alone, so Find has to get past r1 first.
    QVERIFY(makeStandInPlayer(base + "r2/bin/" + Program, record));
    QVERIFY(QDir().mkpath(base + "r1"));

    runner_->onShow = [&](QDialog& d) {
        // Only now: writing them before would have made the start no longer a first one.
        QVERIFY(writeSetting("listserver1", "127.0.11.1"));
        QVERIFY(writeSetting("listserver2", "127.0.11.2"));
        auto& form = static_cast<SettingsDialog&>(d);
        form.setSearchRoots({base + "r1/", base + "r2/"});
        // The field starts with the default name, and Find looks for whatever the field names, so
        // it is set before the search.
        field(d, "program_edit")->setText(QString::fromLatin1(Program));
        click(d, "find_butt");
        QCOMPARE(form.directoryText(), base + "r2/bin/");
        retype(d, "name_edit", QStringLiteral("owl"));
        // The dialog is closed through its own button, so no answer is queued for the runner.
        click(d, "ok_butt");
    };
    QVERIFY(!settingsStore().keyExists(SettingsKey));
    auto window = makeWindow();
    QCOMPARE(runner_->shown, QStringList{"Tmp3ConfigForm"});
    QCOMPARE(window->config().playerFolder, QFile::encodeName(base + "r2/bin/"));
    window->show();

    // Tells the services seam to launch the program as well as record the request, since the
    // script has to write its record.
    seams_->services.reallyStart = true;
    // The spy is connected before the click, so that the signal cannot be missed.
    QSignalSpy passEnded(&window->query(), &StationDirectory::finished);
    window->genreButton(11)->click();
    QVERIFY(passEnded.wait(60000));
    QVERIFY(window->serverGrid().gridRowCount() > 2);
    // Read before the double click, so that the playlist can be compared with the address of the
    // chosen station.
    const QByteArray key = window->serverGrid().cellText(1, ColAddress);
    // The view counts this row as 0 and the grid as 1; both calls mean the same station.
    window->serverGridView().selectRow(0);
    window->server_gridDblClickCell(1, ColName);
    QCOMPARE(seams_->services.started.size(), 1);
    QCOMPARE(seams_->services.started[0].program, base + "r2/bin/" + Program);
    // The player runs as a separate process, so the test polls for its record. The script writes
    // to another name and then renames it, so once the file exists it is complete.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    QFile played(record);
    QVERIFY(played.open(QIODevice::ReadOnly));
    // The script writes its argument on the first line and its working directory on the second.
    const QStringList lines = QString::fromLocal8Bit(played.readAll()).split('\n');
    const QString playlist = window->query().playlistPath(window->config());
    QCOMPARE(lines.value(0), playlist);
    QFile list(playlist);
    QVERIFY(list.open(QIODevice::ReadOnly));
    QVERIFY(list.readAll().contains("File1=http://" + key));
    // Both paths are resolved first, because the shell may report a temporary folder by a
    // different route when links are involved.
    QCOMPARE(QDir(lines.value(1)).canonicalPath(), QDir(base + "r2/bin").canonicalPath());
    QVERIFY2(seams_->ui.messages.isEmpty(), qPrintable(messageTexts(seams_->ui).join('|')));
}

// The tests use widgets, so this main has to create a full QApplication.
QTEST_MAIN(TestConfigDialog)
#include "tst_configdialog.moc"

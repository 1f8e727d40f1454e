// The configuration dialog on its own, offscreen: what it loads, stores and hands on, its
// directory check and discovery, and that its texts fit.
#include "config/secretstore.h"
#include "configsupport.h"
#include "model/settings.h"
#include "platform/folderpicker.h"
#include "platform/pathshorten.h"
#include "query/listsource.h"
#include "query/playerlauncher.h"
#include "support/answeringdialogrunner.h"
#include "support/recordingseams.h"

#include <tunemark/version.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Not among the players Find knows by itself, so a search can come upon it only where a test has
// put it.
const char* const Program = "stand-in-player";

// A file that cannot be opened reads as empty. Comparing the bytes from before and after shows
// that a cancelled dialog did not even rewrite the file.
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

// A failing QVERIFY leaves this helper but not its caller, which goes on with its next line. The
// click itself is synchronous: the button's slots have run when it returns.
void click(QObject& parent, const char* name) {
    QToolButton* button = child<QToolButton>(parent, name);
    QVERIFY(button);
    button->click();
}

// What the dialog handed to the rest of the program, in order.
struct Handed {
    // The connections capture this, so the object has to stay where it is for as long as the
    // dialog can emit. It is built after the dialog and records nothing from the dialog's
    // constructor.
    explicit Handed(SettingsDialog& dialog) {
        QObject::connect(&dialog, &SettingsDialog::settingsApplied,
                         [this](const AppliedSettings& s) { applied.append(s); });
        QObject::connect(&dialog, &SettingsDialog::nicknameChanged,
                         [this](const QByteArray& name) { nicknames.append(name); });
    }
    QList<AppliedSettings> applied;
    QList<QByteArray> nicknames;
};

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each row
// starts from a fresh home, fresh seams and an empty record. The tests share one pattern: prepare
// the stored settings, build the dialog, act on it inside configure(), then check the store, the
// record and the recorded messages.
class TestSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartAsksAndCancelWritesNothing();
    void okWritesEveryValue_data();
    void okWritesEveryValue();
    void cancelAfterEditingWritesNothing();
    void radioBrowserPlaceShownAndKept();
    void clearedPortSavedEmptyAppliedAs80();
    void needsSetup_data();
    void needsSetup();
    void emptyDirectoryAtOkBecomesRoot_data();
    void emptyDirectoryAtOkBecomesRoot();
    void playPathChosenAndKept();
    void versionLine_data();
    void versionLine();
    void enterEndsThePhrase();
    void captionClickTogglesBox_data();
    void captionClickTogglesBox();
    void aboutAndWhyBoxesKeepDialogOpen();
    void folderPickerReplacesDirectory();
    void findDiscoversPlayer_data();
    void findDiscoversPlayer();
    void findOffersTheFirstInstalledPlayer_data();
    void findOffersTheFirstInstalledPlayer();
    void firstStartOffersAnInstalledPlayer_data();
    void firstStartOffersAnInstalledPlayer();
    void cancelDuringFindClosesWithoutSaving();
    void plainPasswordStillReadAndNeverShown();
    void folderPickerStatusLineAndChoice();
    void folderPickerKeepsTheFolderInViewWhileFoldersComeAndGo();
    void freshStartFindOkThenThePlayerStarts();
    void noTextClipped_data();
    void noTextClipped();
    void keyboardFocusShows();
    void keyboardStartsAtThePlayChoiceInForce();
    void enterPressesOk_data();
    void enterPressesOk();

private:
    std::unique_ptr<SettingsDialog> makeDialog(QWidget* parent = nullptr);
    // A player folder holding the stand-in, and a complete configuration pointing at it.
    QString installPlayer();
    // Opens the dialog as the configure button does; act runs while it is shown.
    void configure(SettingsDialog& dialog, std::function<void(QDialog&)> act, int answer);

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<AnsweringDialogRunner> runner_;
    std::unique_ptr<QTemporaryDir> data_;
    QString tree_;      // the fake search roots r1/ and r2/ live here
    QStringList roots_; // what the dialog searches: never the machine's own folders
    // The dialog works on this very record: its constructor and OK write into it, and tests read
    // it back. It therefore has to outlive the dialog a test makes.
    PlayerConfig config_;
};

void TestSettingsDialog::initTestCase() {
    setKeychainEnabled(false);
}

// The temporary home comes first, so that settings read or written from here on land in it. Both
// search roots exist but are empty: Find comes up with nothing unless the test places a file
// there.
void TestSettingsDialog::init() {
    home_ = std::make_unique<TemporaryHome>();
    seams_ = std::make_unique<ScopedSeams>();
    runner_ = std::make_unique<AnsweringDialogRunner>();
    data_ = std::make_unique<QTemporaryDir>();
    tree_ = data_->filePath(QStringLiteral("tree")) + '/';
    QVERIFY(QDir().mkpath(tree_ + "r1") && QDir().mkpath(tree_ + "r2"));
    roots_ = QStringList{tree_ + "r1/", tree_ + "r2/"};
    // The same test object serves all tests, so what the previous dialog wrote into the record has
    // to be wiped.
    config_ = PlayerConfig();
}

// Takes down the runner, the seams and the home in the reverse of the order init() built them. It
// also runs after a failed test, so nothing is carried over to the next one.
void TestSettingsDialog::cleanup() {
    runner_.reset();
    seams_.reset();
    home_.reset();
    data_.reset();
}

std::unique_ptr<SettingsDialog> TestSettingsDialog::makeDialog(QWidget* parent) {
    return std::make_unique<SettingsDialog>(config_, parent, roots_);
}

QString TestSettingsDialog::installPlayer() {
    const QString folder = data_->filePath(QStringLiteral("player"));
    if (!makeStandInPlayer(folder + '/' + Program, data_->filePath(QStringLiteral("played"))) ||
        !writeCompleteConfig(folder, QString::fromLatin1(Program)))
        return {};
    return folder;
}

// The answer counts only when act leaves the dialog open; a test that presses OK, Cancel or Enter
// itself has closed it by then. A failed check inside act returns from act alone, which is why
// many tests carry values out in locals and check them after this call.
void TestSettingsDialog::configure(SettingsDialog& dialog, std::function<void(QDialog&)> act,
                                   int answer) {
    runner_->onShow = std::move(act);
    runner_->answers = {answer};
    dialog.openModal();
    // The stored function refers to locals of the test, so it must not be left for a later
    // opening.
    runner_->onShow = nullptr;
}

void TestSettingsDialog::firstStartAsksAndCancelWritesNothing() {
    auto dialog = makeDialog();
    Handed handed(*dialog);
    // The fresh home holds no settings file, so there is nothing to load and the dialog has to
    // ask.
    QVERIFY(dialog->needsSetup());
    QVERIFY(runner_->shown.isEmpty()); // nothing opens in the constructor
    dialog->applyLoadedSettings();
    // Defaults are handed on even though nothing is stored: port 80, no proxy host, banners on,
    // join and part messages shown, notification on.
    QCOMPARE(handed.applied.size(), 1);
    QCOMPARE(handed.applied[0].proxy.port, QByteArray("80"));
    QVERIFY(handed.applied[0].proxy.host.isEmpty());
    QVERIFY(handed.applied[0].showBanners);
    QVERIFY(!handed.applied[0].hideJoinParts);
    QCOMPARE(handed.applied[0].personal.notify, QByteArray("1"));

    // Set as the last step of the function below. A check that fails there returns early, and one
    // that is not run at all sets nothing; both leave this false and fail the test.
    bool checked = false;
    configure(
        *dialog,
        [&](QDialog& d) {
            QCOMPARE(field(d, "directoryEdit")->text(), QString());
            QCOMPARE(field(d, "nicknameEdit")->text(), QString());
            QCOMPARE(field(d, "proxyPortEdit")->text(), QStringLiteral("80"));
            // With both search roots empty no installed player can be offered, so the default name
            // stays.
            QCOMPARE(field(d, "playerProgramEdit")->text(), QStringLiteral("audacious"));
            QVERIFY(child<QCheckBox>(d, "showMotdBox")->isChecked());
            QVERIFY(child<QCheckBox>(d, "notifyBox")->isChecked());
            QVERIFY(!child<QCheckBox>(d, "disableBannersBox")->isChecked());
            QVERIFY(!child<QLabel>(d, "versionLabel")->isVisible());
            checked = true;
        },
        QDialog::Rejected);
    QCOMPARE(runner_->shown, QStringList{"settingsDialog"});
    QVERIFY(checked);
    // Looks at the store and at the disk: neither the key nor the file may have come into being
    // through opening and cancelling.
    QVERIFY(!settingsStore().keyExists(SettingsKey));
    QVERIFY(!QFile::exists(home_->settingsFile()));
    QCOMPARE(handed.applied.size(), 1); // Cancel hands on nothing
    QVERIFY(handed.nicknames.isEmpty());
    QVERIFY(seams_->ui.messages.isEmpty());
}

// Between the two rows each box takes both states, so a flag that is stuck or stored the wrong way
// round fails in one of them.
void TestSettingsDialog::okWritesEveryValue_data() {
    QTest::addColumn<bool>("motd");
    QTest::addColumn<bool>("hideJoin");
    QTest::addColumn<bool>("noBanners");
    QTest::addColumn<bool>("notify");
    QTest::newRow("as first shown") << true << false << false << true;
    QTest::newRow("every box turned") << false << true << true << false;
}

void TestSettingsDialog::okWritesEveryValue() {
    QFETCH(bool, motd);
    QFETCH(bool, hideJoin);
    QFETCH(bool, noBanners);
    QFETCH(bool, notify);
    const QString folder = data_->filePath(QStringLiteral("My Player"));
    QVERIFY(makeStandInPlayer(folder + '/' + Program, data_->filePath(QStringLiteral("x"))));
    // The next folder picker answers with this instead of opening. Once the list is used up, a
    // picker counts as cancelled.
    seams_->ui.fileAnswers = {folder};
    auto dialog = makeDialog();
    Handed handed(*dialog);
    configure(
        *dialog,
        [&](QDialog& d) {
            field(d, "playerProgramEdit")->setText(QString::fromLatin1(Program));
            QTest::mouseClick(field(d, "directoryEdit"), Qt::LeftButton); // the picker answers
            // The blanks around the name are dropped at OK while the one inside stays, giving "DJ
            // Owl". The chat account below is trimmed in the same way.
            retype(d, "nicknameEdit", QStringLiteral("  DJ Owl  "));
            retype(d, "realNameEdit", QStringLiteral("Ada Listener"));
            retype(d, "emailEdit", QStringLiteral("ada@example.invalid"));
            retype(d, "ageEdit", QStringLiteral("427")); // two characters at most
            // Twelve characters are typed and ten are kept: "12345-67890x" ends up as
            // "12345-6789".
            retype(d, "zipEdit", QStringLiteral("12345-67890x"));
            retype(d, "proxyAddressEdit", QStringLiteral("proxy.invalid"));
            retype(d, "proxyPortEdit", QStringLiteral("3128"));
            retype(d, "proxyUserEdit", QStringLiteral("ada"));
            retype(d, "proxyPasswordEdit", QStringLiteral("p@ss word"));
            retype(d, "chatAccountEdit", QStringLiteral(" dj_owl "));
            retype(d, "chatPasswordEdit", QStringLiteral("owl secret"));
            QCOMPARE(field(d, "chatPasswordEdit")->echoMode(), QLineEdit::Password);
            child<QCheckBox>(d, "showMotdBox")->setChecked(motd);
            child<QCheckBox>(d, "hideJoinPartsBox")->setChecked(hideJoin);
            child<QCheckBox>(d, "disableBannersBox")->setChecked(noBanners);
            child<QCheckBox>(d, "notifyBox")->setChecked(notify);
        },
        QDialog::Accepted);
    QCOMPARE(runner_->shown.size(), 1);
    QVERIFY2(seams_->ui.messages.isEmpty(), qPrintable(messageTexts(seams_->ui).join('|')));

    // A set flag is stored as "X" and a cleared one as an empty value. The notify setting is kept
    // negated: with the box ticked "nonotify" is empty, with the box cleared it is "X".
    const auto flag = [](bool set) { return set ? QByteArray("X") : QByteArray(); };
    QCOMPARE(readSettingByName("realname"), QByteArray("Ada Listener"));
    QCOMPARE(readSettingByName("email2"), QByteArray("ada@example.invalid"));
    QCOMPARE(readSettingByName("age"), QByteArray("42"));
    QCOMPARE(readSettingByName("zip"), QByteArray("12345-6789"));
    QCOMPARE(readSettingByName("proxyaddr"), QByteArray("proxy.invalid"));
    QCOMPARE(readSettingByName("proxyport"), QByteArray("3128"));
    QCOMPARE(readSettingByName("proxyuser"), QByteArray("ada"));
    QByteArray password;
    // The value comes through a callback. With the keychain switched off in initTestCase() it is
    // expected to have arrived when the call returns, so it can be compared without waiting.
    readSecretSetting(setting::ProxyPassword, this,
                      [&](const QByteArray& value) { password = value; });
    QCOMPARE(password, QByteArray("p@ss word"));
    QCOMPARE(readSettingByName("chataccount"), QByteArray("dj_owl"));
    QByteArray chatPassword;
    readSecretSetting(setting::ChatPassword, this,
                      [&](const QByteArray& value) { chatPassword = value; });
    QCOMPARE(chatPassword, QByteArray("owl secret"));
    QCOMPARE(readSettingByName("nonotify"), flag(!notify));
    QCOMPARE(readSettingByName("banners"), flag(noBanners));
    QCOMPARE(readSettingByName("hidejoin"), flag(hideJoin));

    // Loaded into a record of its own, so these checks see what reached the store and not what the
    // dialog left in config_.
    PlayerConfig stored;
    QCOMPARE(loadConfig(stored), ConfigLoad::Loaded);
    QCOMPARE(stored.playerName, QByteArray("DJ Owl"));
    QCOMPARE(stored.playerFolder, QFile::encodeName(folder + '/'));
    QCOMPARE(stored.playerProgram, QByteArray(Program));
    // Stored as the opposite of the box: a ticked "show" gives 0, a cleared one gives 1.
    QCOMPARE(stored.hideMotd, motd ? 0 : 1);
    QCOMPARE(stored.masterServer, QByteArray(DefaultMasterServer));
    // Values the dialog has no field for in this test must be written too: "hand" as the number 0,
    // the three texts with at least an empty value.
    QCOMPARE(settingsStore().readInt(SettingsKey, "hand"), std::optional<std::int32_t>(0));
    for (const char* text : {"config", "skin", "model"})
        QVERIFY(settingsStore().value(SettingsKey, text).has_value());
    // OK also updates the caller's record in place, so the program can go on without loading
    // again.
    QCOMPARE(config_.playerName, stored.playerName);
    QCOMPARE(config_.playerFolder, stored.playerFolder);

    // What the rest of the program was handed.
    QCOMPARE(handed.applied.size(), 1);
    const AppliedSettings& applied = handed.applied[0];
    QCOMPARE(applied.proxy, (HttpProxy{"proxy.invalid", "3128", "ada", QByteArray("p@ss word")}));
    QCOMPARE(applied.chatAccount, QByteArray("dj_owl"));
    QCOMPARE(applied.chatPassword, QByteArray("owl secret"));
    QCOMPARE(applied.personal.realName, QByteArray("Ada Listener"));
    QCOMPARE(applied.personal.email, QByteArray("ada@example.invalid"));
    QCOMPARE(applied.personal.age, QByteArray("42"));
    QCOMPARE(applied.personal.zip, QByteArray("12345-6789"));
    // Handed on as the digit for the box itself, not in the negated form the store uses.
    QCOMPARE(applied.personal.notify, QByteArray(notify ? "1" : "0"));
    QCOMPARE(applied.hideJoinParts, hideJoin);
    QCOMPARE(applied.showBanners, !noBanners);
    // One OK gives one nickname signal, carrying the trimmed name.
    QCOMPARE(handed.nicknames, QList<QByteArray>{"DJ Owl"});
}

// The country and language the dialog shows are those the lists are narrowed to; a field
// emptied means any, and Everywhere lifts both (and greys the fields).
void TestSettingsDialog::radioBrowserPlaceShownAndKept() {
    // Stored in the other letter case on purpose: the dialog has to show the country in capitals,
    // "FR", and the language in small letters, "french".
    QVERIFY(writeSettingByName("rbcountry", "fr"));
    QVERIFY(writeSettingByName("rblanguage", "French"));
    auto dialog = makeDialog();
    configure(
        *dialog,
        [&](QDialog& d) {
            QCOMPARE(field(d, "countryEdit")->text(), QStringLiteral("FR"));
            QCOMPARE(field(d, "languageEdit")->text(), QStringLiteral("french"));
            QVERIFY(!child<QCheckBox>(d, "everywhereBox")->isChecked());
            retype(d, "countryEdit", QString());
            retype(d, "languageEdit", QStringLiteral(" english "));
            child<QCheckBox>(d, "everywhereBox")->setChecked(true);
            QVERIFY(!field(d, "countryEdit")->isEnabled());
            QVERIFY(!field(d, "languageEdit")->isEnabled());
        },
        QDialog::Accepted);
    // An emptied country is stored as "*" and not as an empty value.
    QCOMPARE(readSettingByName("rbcountry"), QByteArray("*"));
    QCOMPARE(readSettingByName("rblanguage"), QByteArray("english"));
    QCOMPARE(readSettingByName("rbeverywhere"), QByteArray("X"));
    // While the everywhere flag is set the place comes out blank, although "english" is still
    // stored. Clearing the flag on the next line brings the language back, and the "*" is read as
    // an empty country.
    QCOMPARE(radioBrowserPlace(), RadioBrowserPlace{});
    QVERIFY(writeSettingByName("rbeverywhere", ""));
    QCOMPARE(radioBrowserPlace(), (RadioBrowserPlace{QString(), QStringLiteral("english")}));
}

void TestSettingsDialog::cancelAfterEditingWritesNothing() {
    QVERIFY(!installPlayer().isEmpty());
    QVERIFY(writeSettingByName("realname", "Stored Name"));
    auto dialog = makeDialog();
    Handed handed(*dialog);
    QVERIFY(!dialog->needsSetup());
    // Taken after the dialog is built, so that only the editing and the Cancel lie between the two
    // readings.
    const QByteArray before = settingsBytes(*home_);
    configure(
        *dialog,
        [](QDialog& d) {
            retype(d, "realNameEdit", QStringLiteral("Changed"));
            retype(d, "nicknameEdit", QStringLiteral("other"));
            retype(d, "proxyAddressEdit", QStringLiteral("proxy.invalid"));
            child<QCheckBox>(d, "disableBannersBox")->setChecked(true);
        },
        QDialog::Rejected);
    QCOMPARE(settingsBytes(*home_), before);
    QVERIFY(handed.applied.isEmpty());
    QVERIFY(handed.nicknames.isEmpty());

    // The same dialog object is opened a second time: the text typed before the Cancel must be
    // gone and the stored name back in the field.
    QString shown;
    configure(
        *dialog, [&](QDialog& d) { shown = field(d, "realNameEdit")->text(); }, QDialog::Rejected);
    QCOMPARE(shown, QStringLiteral("Stored Name"));
    // The name installPlayer() stored, loaded into the record by the constructor and left alone by
    // the Cancel.
    QCOMPARE(config_.playerName, QByteArray("listener"));
}

// Follows the port through three forms: 8080 as stored, an empty value once the field is cleared,
// and 80 wherever an empty port is shown or handed on.
void TestSettingsDialog::clearedPortSavedEmptyAppliedAs80() {
    QVERIFY(!installPlayer().isEmpty());
    QVERIFY(writeSettingByName("proxyport", "8080"));
    auto dialog = makeDialog();
    Handed handed(*dialog);
    dialog->applyLoadedSettings();
    // value(0) gives a blank entry when nothing was handed on, so the comparison fails instead of
    // reading past the end of the list.
    QCOMPARE(handed.applied.value(0).proxy.port, QByteArray("8080"));
    configure(
        *dialog, [](QDialog& d) { retype(d, "proxyPortEdit", QString()); }, QDialog::Accepted);
    // The cleared port is written as an empty value, not removed; readSettingByName() alone would
    // not tell the two apart here.
    QVERIFY(settingsStore().value(SettingsKey, "proxyport").has_value());
    QCOMPARE(readSettingByName("proxyport"), QByteArray());
    // The first entry comes from applyLoadedSettings(), the second from OK.
    QCOMPARE(handed.applied.size(), 2);
    QCOMPARE(handed.applied[1].proxy.port, QByteArray("80"));

    QString shown;
    configure(
        *dialog, [&](QDialog& d) { shown = field(d, "proxyPortEdit")->text(); }, QDialog::Rejected);
    QCOMPARE(shown, QStringLiteral("80"));
    QCOMPARE(dialog->appliedSettings().proxy.port, QByteArray("80"));
}

// warned and needed are separate results: a player that is gone leads to both, a mistyped value
// makes the dialog open without a message, and with playback in Tunemark a missing player leads to
// neither.
void TestSettingsDialog::needsSetup_data() {
    QTest::addColumn<bool>("handOff");
    QTest::addColumn<bool>("playerThere");
    QTest::addColumn<bool>("lastValueMistyped");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("needed");
    QTest::newRow("all well") << true << true << false << false << false;
    QTest::newRow("player gone") << true << false << false << true << true;
    QTest::newRow("value of the wrong type") << true << true << true << false << true;
    // Stations play in Tunemark: an outside player that went away is no reason to ask.
    QTest::newRow("player gone, plays in Tunemark") << false << false << false << false << false;
}

void TestSettingsDialog::needsSetup() {
    QFETCH(bool, handOff);
    QFETCH(bool, playerThere);
    QFETCH(bool, lastValueMistyped);
    QFETCH(bool, warned);
    QFETCH(bool, needed);
    const QString folder = installPlayer();
    QVERIFY(!folder.isEmpty());
    // Has to be written before the dialog is built, because the constructor decides from it
    // whether a missing player matters.
    QVERIFY(writePlayPath(handOff ? PlayPath::HandOff : PlayPath::InTunemark));
    if (!playerThere)
        QVERIFY(QFile::remove(folder + '/' + Program));
    // The values read before the mistyped one are taken, the player among them.
    if (lastValueMistyped)
        QVERIFY(settingsStore().writeInt(SettingsKey, "masterserver", 1));
    auto dialog = makeDialog();
    QCOMPARE(dialog->needsSetup(), needed);
    // The constructor shows nothing, not even the warning: that waits for the dialog to open.
    QVERIFY(seams_->ui.messages.isEmpty());
    QVERIFY(runner_->shown.isEmpty());
    // The stored directory stays as it was chosen.
    QCOMPARE(config_.playerFolder, QFile::encodeName(folder + '/'));

    // What the window does once it is on the screen.
    if (dialog->needsSetup())
        dialog->openModal();
    // The runner counts openings; in a row that needs no setup the dialog has not been on the
    // screen up to here.
    QCOMPARE(runner_->shown.size(), needed ? 1 : 0);
    const QStringList expected =
        warned ? QStringList{QStringLiteral("Warning: %1 not found in that directory").arg(Program)}
               : QStringList();
    QCOMPARE(messageTexts(seams_->ui), expected);
    if (warned)
        QCOMPARE(seams_->ui.messages.first().kind, MessageKind::Warning);

    // The warning belongs to that one start: opening again does not repeat it.
    dialog->openModal();
    // In the rows without a warning this checks that opening by hand does not bring one up either.
    QCOMPARE(messageTexts(seams_->ui), expected);
}

// Both rows save the same folder, "/", and differ only in whether the missing program is reported.
void TestSettingsDialog::emptyDirectoryAtOkBecomesRoot_data() {
    QTest::addColumn<bool>("handOff");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("hand to the player")
        << true << QStringList{"Warning: tunemark-absent-player not found in that directory"};
    // The outside player is not used, so its absence is not worth a word.
    QTest::newRow("play in Tunemark") << false << QStringList();
}

void TestSettingsDialog::emptyDirectoryAtOkBecomesRoot() {
    QFETCH(bool, handOff);
    QFETCH(QStringList, messages);
    auto dialog = makeDialog();
    configure(
        *dialog,
        [&](QDialog& d) {
            // A name that no file in the root folder is expected to have, so the check at OK fails
            // for certain when it is made.
            field(d, "playerProgramEdit")->setText(QStringLiteral("tunemark-absent-player"));
            // Playing in Tunemark is what a first start has selected, so just the other row needs
            // a click.
            if (handOff)
                child<QRadioButton>(d, "handOffButton")->click();
        },
        QDialog::Accepted);
    PlayerConfig stored;
    QCOMPARE(loadConfig(stored), ConfigLoad::Loaded);
    QCOMPARE(stored.playerFolder, QByteArray("/"));
    QCOMPARE(messageTexts(seams_->ui), messages);
    QCOMPARE(runner_->shown.size(), 1); // warned while on the screen: it does not open again
}

// Opens one dialog three times: choose the outside player and accept, choose back and cancel,
// choose back and accept. The stored path is read after each step.
void TestSettingsDialog::playPathChosenAndKept() {
    auto dialog = makeDialog();
    Handed handed(*dialog);
    // A first start: Tunemark plays stations itself unless told otherwise.
    QCOMPARE(readPlayPath(), PlayPath::InTunemark);
    // Starts false, so the check after the dialog also fails when the function that reads the
    // button has not run.
    bool playsHere = false;
    configure(
        *dialog,
        [&](QDialog& d) {
            playsHere = child<QRadioButton>(d, "playHereButton")->isChecked();
            QVERIFY(!child<QRadioButton>(d, "handOffButton")->isChecked());
            child<QRadioButton>(d, "handOffButton")->click();
        },
        QDialog::Accepted);
    QVERIFY(playsHere);
    QCOMPARE(readPlayPath(), PlayPath::HandOff);
    QCOMPARE(readSettingByName("handoff"), QByteArray("X"));
    QCOMPARE(handed.applied.size(), 1);

    // Shown as stored; Cancel leaves it.
    bool handsOff = false;
    configure(
        *dialog,
        [&](QDialog& d) {
            handsOff = child<QRadioButton>(d, "handOffButton")->isChecked();
            // Clicked although the answer is Cancel: the click changes the button on the screen,
            // and the stored path must not follow it.
            child<QRadioButton>(d, "playHereButton")->click();
        },
        QDialog::Rejected);
    QVERIFY(handsOff);
    QCOMPARE(readPlayPath(), PlayPath::HandOff);

    configure(
        *dialog, [&](QDialog& d) { child<QRadioButton>(d, "playHereButton")->click(); },
        QDialog::Accepted);
    QCOMPARE(readPlayPath(), PlayPath::InTunemark);
    // Choosing playback in Tunemark again leaves the setting in place with an empty value instead
    // of deleting it.
    QCOMPARE(settingsStore().value(SettingsKey, "handoff"),
             std::optional<SettingsValue>(QByteArray()));
}

// The phrase is matched against the keys pressed, not against the text of a field. In "corrected"
// the backspace turns "dowx" into "dow" and the field gets its "down", yet the line stays hidden.
// "after other text" shows that the phrase has to come first.
void TestSettingsDialog::versionLine_data() {
    QTest::addColumn<QStringList>("typing"); // per field; \b is a backspace
    QTest::addColumn<bool>("shown");
    QTest::newRow("the phrase") << QStringList{"owl sat down"} << true;
    QTest::newRow("corrected") << QStringList{"owl sat dowx\bn"} << false;
    QTest::newRow("after other text") << QStringList{"hello owl sat down"} << false;
    // The first part goes into the nickname and the second into the proxy password, so both fields
    // must feed one buffer.
    QTest::newRow("across fields") << QStringList{"owl sat", " down"} << true;
}

void TestSettingsDialog::versionLine() {
    QFETCH(QStringList, typing);
    QFETCH(bool, shown);
    QVERIFY(!installPlayer().isEmpty());
    auto dialog = makeDialog();
    bool revealed = false;
    configure(
        *dialog,
        [&](QDialog& d) {
            const char* fields[] = {"nicknameEdit", "proxyPasswordEdit"};
            for (int i = 0; i < typing.size(); ++i) {
                QLineEdit* edit = field(d, fields[i]);
                // Sent one character at a time, so that \b becomes a press of the Backspace key
                // instead of a typed character.
                for (const QChar c : typing[i]) {
                    if (c == '\b')
                        QTest::keyClick(edit, Qt::Key_Backspace);
                    else
                        QTest::keyClicks(edit, QString(c));
                }
            }
            QVERIFY(d.isVisible());
            QLabel* version = child<QLabel>(d, "versionLabel");
            revealed = version->isVisible();
            if (revealed)
                QVERIFY(version->text().endsWith(QStringLiteral(TUNEMARK_VERSION)));
        },
        QDialog::Rejected);
    QCOMPARE(revealed, shown);
    // Read after the dialog has closed: once shown, the line still counts as shown.
    QCOMPARE(dialog->versionLineShown(), shown);
}

// Enter presses OK, and what was typed before it is no part of the phrase: the line shows for
// the phrase typed whole before an Enter, not for one an Enter cut in two.
void TestSettingsDialog::enterEndsThePhrase() {
    QVERIFY(!installPlayer().isEmpty());
    auto dialog = makeDialog();
    // Types into the nickname and presses Enter; whether the line showed before the Enter.
    const auto typeThenEnter = [&](const QString& text) {
        // Noted before Return is pressed, because the dialog is hidden afterwards and the label
        // with it.
        bool revealed = false;
        configure(
            *dialog,
            [&](QDialog& d) {
                QLineEdit* edit = field(d, "nicknameEdit");
                QTest::keyClicks(edit, text);
                revealed = child<QLabel>(d, "versionLabel")->isVisible();
                QTest::keyClick(edit, Qt::Key_Return);
                // Enter has closed the dialog with Accepted, so the Rejected given to configure()
                // plays no part.
                QVERIFY(!d.isVisible());
                QCOMPARE(d.result(), int(QDialog::Accepted));
            },
            QDialog::Rejected);
        return revealed;
    };
    // The two halves would make the phrase if the buffer lived on past the Enter. It is checked to
    // be empty in between, and the second half alone must not reveal the line.
    QVERIFY(!typeThenEnter(QStringLiteral("owl sat")));
    QVERIFY(dialog->keyBuffer().isEmpty());
    QVERIFY(!typeThenEnter(QStringLiteral(" down")));
    QVERIFY(!dialog->versionLineShown());
    // The whole phrase in one go still works after the two failed tries, so Enter clears the
    // buffer without switching the recognition off.
    QVERIFY(typeThenEnter(QStringLiteral("owl sat down")));
    QVERIFY(dialog->versionLineShown());
}

// The captions are compared as well as used for the click position, so a reworded box needs its
// row changed too.
void TestSettingsDialog::captionClickTogglesBox_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("caption");
    QTest::newRow("motd") << "showMotdBox"
                          << "Always show MOTD";
    QTest::newRow("hide join") << "hideJoinPartsBox"
                               << "Hide Join/Part Messages";
    QTest::newRow("banner") << "disableBannersBox"
                            << "Disable Banner Ads";
    QTest::newRow("notify") << "notifyBox"
                            << "Notify me when a new version comes out";
}

void TestSettingsDialog::captionClickTogglesBox() {
    QFETCH(QString, boxName);
    QFETCH(QString, caption);
    QVERIFY(!installPlayer().isEmpty());
    auto dialog = makeDialog();
    configure(
        *dialog,
        [&](QDialog& d) {
            auto* box = d.findChild<QCheckBox*>(boxName);
            QVERIFY(box);
            QCOMPARE(box->text(), caption);
            // The middle of the caption, well right of the box itself.
            const int textWidth = box->fontMetrics().horizontalAdvance(caption);
            // Counted from the box's preferred width, not its actual one, since a layout may
            // stretch the box far past its caption. With a hint of 200 and a caption 160 wide the
            // click lands at 200 - 80 = 120, in the middle of the text.
            const QPoint onCaption(box->sizeHint().width() - textWidth / 2, box->height() / 2);
            const bool before = box->isChecked();
            QTest::mouseClick(box, Qt::LeftButton, {}, onCaption);
            QCOMPARE(box->isChecked(), !before);
            // The second click has to undo the first, so both directions are covered whichever
            // state the box starts in.
            QTest::mouseClick(box, Qt::LeftButton, {}, onCaption);
            QCOMPARE(box->isChecked(), before);
        },
        QDialog::Rejected);
}

void TestSettingsDialog::aboutAndWhyBoxesKeepDialogOpen() {
    QVERIFY(!installPlayer().isEmpty());
    auto dialog = makeDialog();
    configure(
        *dialog,
        [](QDialog& d) {
            click(d, "aboutButton");
            QVERIFY(d.isVisible());
            click(d, "whyButton");
            QVERIFY(d.isVisible());
        },
        QDialog::Rejected);
    // The messages are recorded in the order of the clicks: first the about text, then the answer
    // to "why".
    const QList<ShownMessage>& shown = seams_->ui.messages;
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].kind, MessageKind::Information);
    const QStringList about = shown[0].text.split('\n');
    QCOMPARE(about.value(0), QStringLiteral("Tunemark"));
    QCOMPARE(about.value(3), QString());
    // The version the program was built as, not the number its protocols carry.
    QCOMPARE(about.value(4), QStringLiteral("Version " TUNEMARK_VERSION));
    QVERIFY(about.value(5).startsWith(QStringLiteral("http://")));
    QVERIFY(shown[1].text.startsWith(
        "Don't worry, we're not going to sell your personal information to anyone."));
    // Everything the message server is told, not only what the advertisers learn.
    for (const char* sent : {"e-mail", "real name", "age", "zip code", "random code", "minutes"})
        QVERIFY2(shown[1].text.contains(QLatin1String(sent)), sent);
}

void TestSettingsDialog::folderPickerReplacesDirectory() {
    const QString folder = installPlayer();
    QVERIFY(!folder.isEmpty());
    // A missing player is worth a warning only while stations are handed to it, so the empty
    // folder below would otherwise pass in silence.
    QVERIFY(writePlayPath(PlayPath::HandOff));
    const QString empty = data_->filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(empty));
    auto dialog = makeDialog();
    QStringList texts;
    // Two answers for three openings: the click gets the empty folder, the A key the right one,
    // and the space bar finds the list used up.
    seams_->ui.fileAnswers = {empty, folder};
    configure(
        *dialog,
        [&](QDialog& d) {
            QLineEdit* dir = field(d, "directoryEdit");
            QTest::mouseClick(dir, Qt::LeftButton);
            texts << dir->text();
            // The folder field does not take the letter as text; the key opens the picker, just as
            // the click does.
            QTest::keyClick(dir, Qt::Key_A);
            texts << dir->text();
            QTest::keyClick(dir, Qt::Key_Space); // the picker is cancelled this time
            texts << dir->text();
            QVERIFY(d.isVisible());
        },
        QDialog::Rejected);
    // Each chosen folder gets a slash at its end, and the cancelled third picker leaves the second
    // choice standing.
    QCOMPARE(texts, (QStringList{empty + '/', folder + '/', folder + '/'}));
    // One warning for three openings: it comes from the empty folder. The good folder and the
    // cancelled picker add nothing.
    QCOMPARE(messageTexts(seams_->ui),
             QStringList{QStringLiteral("Warning: %1 not found in that directory").arg(Program)});
    QCOMPARE(runner_->shown.size(), 1);
}

// The search has two stages. First the fixed sub-paths such as bin and games/bin are tried under
// the roots, then the roots are walked through completely. That is why r2/bin wins over r1/deep/x
// in the first row although r1 is the earlier root.
void TestSettingsDialog::findDiscoversPlayer_data() {
    QTest::addColumn<QStringList>("players"); // relative to the temporary folder
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("parentTitle"); // of the window above the dialog; none when empty
    // Roots r1 and r2, in this order.
    QTest::newRow("sub-path before whole roots")
        << QStringList{"r1/deep/x/", "r2/bin/"} << "r2/bin/"
        << "";
    // The sub-paths are tried root by root: games/bin of r1 comes before bin of r2.
    QTest::newRow("first root's games folder before the second root")
        << QStringList{"r2/bin/", "r1/games/bin/"} << "r1/games/bin/"
        << "";
    // Folder a is followed to its bottom before b is looked into, so a/z wins although b lies
    // nearer to the root.
    QTest::newRow("whole root depth first") << QStringList{"r1/b/", "r1/a/z/"} << "r1/a/z/"
                                            << "";
    QTest::newRow("second root searched whole") << QStringList{"r2/opt/"} << "r2/opt/"
                                                << "";
    QTest::newRow("nowhere") << QStringList{} << ""
                             << "";
    // Differs from the row before in the message's caption, which is taken from the window above
    // the dialog.
    QTest::newRow("nowhere, over a window") << QStringList{} << ""
                                            << "Listening Room";
}

void TestSettingsDialog::findDiscoversPlayer() {
    QFETCH(QStringList, players);
    QFETCH(QString, found);
    QFETCH(QString, parentTitle);
    QVERIFY(!installPlayer().isEmpty());
    const QString base = data_->filePath(QStringLiteral("tree")) + '/';
    // r1/bin is there but holds no player in these rows, so an existing sub-path without the
    // program must not end the search.
    QVERIFY(QDir().mkpath(base + "r1/bin") && QDir().mkpath(base + "r2"));
    for (const QString& folder : players)
        QVERIFY(makeStandInPlayer(base + folder + Program, data_->filePath("x")));
    // Declared before the dialog that may become its child, so the dialog goes first. In the other
    // order the window would delete it and the unique_ptr would delete it again.
    QWidget window;
    window.setWindowTitle(parentTitle);
    auto dialog = makeDialog(parentTitle.isEmpty() ? nullptr : &window);
    QString text;
    bool animationHidden = false;
    configure(
        *dialog,
        [&](QDialog& d) {
            auto& form = static_cast<SettingsDialog&>(d);
            form.setSearchRoots({base + "r1/", base + "r2/"});
            click(d, "findButton");
            // The click returns while the search is still going on; the rest of it needs the event
            // loop, which the waiting check below keeps running.
            QVERIFY(form.busy());
            QVERIFY(child<QWidget>(d, "searchIndicator")->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(!form.busy(), 20000);
            text = form.directoryText();
            animationHidden = !child<QWidget>(d, "searchIndicator")->isVisible();
        },
        QDialog::Rejected);
    QVERIFY(animationHidden);
    if (found.isEmpty()) {
        // Nothing found takes nothing away: the folder set before stays.
        QCOMPARE(text, data_->filePath(QStringLiteral("player")) + '/');
        QCOMPARE(seams_->ui.messages.size(), 1);
        QVERIFY2(seams_->ui.messages[0].text.startsWith(
                     QStringLiteral("%1 was not found, nor any other player. Install one of ")
                         .arg(Program)),
                 qPrintable(seams_->ui.messages[0].text));
        // Without a window above it the message falls back to the program's own caption.
        QCOMPARE(seams_->ui.messages[0].caption,
                 parentTitle.isEmpty() ? QStringLiteral("Tunemark - Beta 0.91") : parentTitle);
    } else {
        QCOMPARE(text, base + found);
        QVERIFY(seams_->ui.messages.isEmpty()); // a found directory is not checked again
    }
}

// Three rules are at work: an earlier folder beats a later one; within one folder the program
// named in the field comes first; after it the known players follow in the order the message lists
// them.
void TestSettingsDialog::findOffersTheFirstInstalledPlayer_data() {
    QTest::addColumn<QString>("named");     // in the Player field when Find is pressed
    QTest::addColumn<QStringList>("files"); // under the roots' folder; * marks executable
    QTest::addColumn<QString>("folder");    // found; empty for nothing
    QTest::addColumn<QString>("program");   // in the Player field afterwards
    QTest::addColumn<QString>("message");
    // The wording for a known or empty name. With an unknown program in the field the message
    // begins with that name instead, as findDiscoversPlayer() expects.
    const QString none = QStringLiteral(
        "No player was found. Install one of audacious, vlc, mpv, celluloid, clementine, "
        "strawberry or qmmp (for example with \"sudo apt install mpv\"), then press Find again.");
    QTest::newRow("the preferred of one folder")
        << "audacious" << QStringList{"r1/bin/mpv*", "r1/bin/vlc*"} << "r1/bin/"
        << "vlc"
        << "";
    // The same two files as in the row before, yet mpv wins because the field names it.
    QTest::newRow("the named known player before the others")
        << "mpv" << QStringList{"r1/bin/vlc*", "r1/bin/mpv*"} << "r1/bin/"
        << "mpv"
        << "";
    // The folder decides before the name does: qmmp in r1 is taken although audacious, the one
    // asked for, lies in r2.
    QTest::newRow("an earlier folder first")
        << "audacious" << QStringList{"r1/games/bin/qmmp*", "r2/bin/audacious*"} << "r1/games/bin/"
        << "qmmp"
        << "";
    QTest::newRow("deep in a whole root") << "" << QStringList{"r2/x/y/celluloid*"} << "r2/x/y/"
                                          << "celluloid"
                                          << "";
    // vlc comes without the star, so it is written as a plain file; both its earlier folder and
    // its higher rank must count for nothing.
    QTest::newRow("a file that cannot run is passed over")
        << "audacious" << QStringList{"r1/bin/vlc", "r2/bin/mpv*"} << "r2/bin/"
        << "mpv"
        << "";
    QTest::newRow("the person's own program first")
        << "my-player" << QStringList{"r2/bin/mpv*", "r1/bin/my-player*"} << "r1/bin/"
        << "my-player"
        << "";
    // Missing, the named player gives way to one that is there.
    QTest::newRow("a known player when the named one is missing")
        << "my-player" << QStringList{"r1/bin/mpv*"} << "r1/bin/"
        << "mpv"
        << "";
    QTest::newRow("nothing installed") << "audacious" << QStringList{} << ""
                                       << "audacious" << none;
}

void TestSettingsDialog::findOffersTheFirstInstalledPlayer() {
    QFETCH(QString, named);
    QFETCH(QStringList, files);
    QFETCH(QString, folder);
    QFETCH(QString, program);
    QFETCH(QString, message);
    // A copy, since the star that marks an executable is cut off before the name is used as a
    // path.
    for (QString file : files) {
        if (file.endsWith('*')) {
            file.chop(1);
            QVERIFY(makeStandInPlayer(tree_ + file, data_->filePath("x")));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(tree_ + file).path()));
            // Opening for writing creates an empty file without the right to execute, which is the
            // whole point of it.
            QFile plain(tree_ + file);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
    }
    auto dialog = makeDialog();
    QString directory, shownProgram;
    configure(
        *dialog,
        [&](QDialog& d) {
            auto& form = static_cast<SettingsDialog&>(d);
            // Replaces whatever the dialog offered by itself at this first start, so the result
            // depends on Find and the given name alone.
            field(d, "playerProgramEdit")->setText(named);
            click(d, "findButton");
            QTRY_VERIFY_WITH_TIMEOUT(!form.busy(), 20000);
            // Read before OK is pressed, since OK may change an empty folder: it is saved as "/".
            directory = form.directoryText();
            shownProgram = field(d, "playerProgramEdit")->text();
            click(d, "okButton");
        },
        QDialog::Rejected); // not used: OK closed it
    QCOMPARE(directory, folder.isEmpty() ? QString() : tree_ + folder);
    QCOMPARE(shownProgram, program);
    const QStringList texts = messageTexts(seams_->ui);
    if (message.isEmpty()) {
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join('|')));
        // What Find offered is what is kept.
        PlayerConfig stored;
        QCOMPARE(loadConfig(stored), ConfigLoad::Loaded);
        QCOMPARE(stored.playerProgram, program.toLocal8Bit());
        QCOMPARE(stored.playerFolder, QFile::encodeName(tree_ + folder));
    } else {
        // Looks at the first message, the one Find gave; the OK that follows is not part of this
        // check.
        QCOMPARE(texts.value(0), message);
    }
}

// At a first start the dialog offers an installed player without being asked. Here too an earlier
// folder beats the better-known name: strawberry in r1/bin is shown, not audacious in r2/bin.
void TestSettingsDialog::firstStartOffersAnInstalledPlayer_data() {
    QTest::addColumn<QStringList>("players"); // executables under the roots' folder
    QTest::addColumn<bool>("stored");         // a configuration was saved before
    QTest::addColumn<QString>("folder");      // shown at the start; empty for none
    QTest::addColumn<QString>("program");
    QTest::newRow("nothing installed: the default, no folder") << QStringList{} << false << ""
                                                               << "audacious";
    QTest::newRow("mpv installed") << QStringList{"r2/bin/mpv"} << false << "r2/bin/"
                                   << "mpv";
    QTest::newRow("the first folder's player")
        << QStringList{"r2/bin/audacious", "r1/bin/strawberry"} << false << "r1/bin/"
        << "strawberry";
    // Only found directly in a sub-path folder: the first start lists no directory tree.
    QTest::newRow("deep in a root is left to Find") << QStringList{"r1/x/mpv"} << false << ""
                                                    << "audacious";
    // An mpv lies ready in r1/bin, but the saved folder and program have to be shown unchanged.
    QTest::newRow("a stored choice is left alone")
        << QStringList{"r1/bin/mpv"} << true << "player/" << Program;
}

void TestSettingsDialog::firstStartOffersAnInstalledPlayer() {
    QFETCH(QStringList, players);
    QFETCH(bool, stored);
    QFETCH(QString, folder);
    QFETCH(QString, program);
    const QString record = data_->filePath(QStringLiteral("played"));
    for (const QString& player : players)
        QVERIFY(makeStandInPlayer(tree_ + player, record));
    if (stored)
        QVERIFY(!installPlayer().isEmpty());
    // A stored folder lies directly under the temporary folder, an offered one under its tree:
    // "player/" becomes the first, "r2/bin/" the second. An empty folder stays an empty string and
    // does not turn into the tree itself.
    const QString expectedFolder =
        folder.isEmpty() ? QString() : (stored ? data_->path() + '/' : tree_) + folder;
    auto dialog = makeDialog();
    // Offering a player is not a saved choice, so the dialog still has to ask in the rows where
    // one was found.
    QCOMPARE(dialog->needsSetup(), !stored);
    QString shownFolder, shownProgram;
    configure(
        *dialog,
        [&](QDialog& d) {
            shownFolder = field(d, "directoryEdit")->text();
            shownProgram = field(d, "playerProgramEdit")->text();
        },
        QDialog::Rejected);
    QCOMPARE(shownFolder, expectedFolder);
    QCOMPARE(shownProgram, program);
    QVERIFY2(seams_->ui.messages.isEmpty(), qPrintable(messageTexts(seams_->ui).join('|')));
    // The launch below is for the rows with an offer; the others have no new player to start.
    if (stored || folder.isEmpty())
        return;

    // Left with Cancel, nothing is saved, yet a double-click plays with the player offered.
    QVERIFY(!QFile::exists(home_->settingsFile()));
    PlayerLauncher launcher(data_->filePath(QStringLiteral("data")));
    seams_->services.reallyStart = true;
    launcher.launch("127.0.0.1:8000", config_);
    QCOMPARE(seams_->services.started.size(), 1);
    QCOMPARE(seams_->services.started[0].program, expectedFolder + program);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    QVERIFY(seams_->services.openedFiles.isEmpty());
}

void TestSettingsDialog::cancelDuringFindClosesWithoutSaving() {
    QVERIFY(!installPlayer().isEmpty());
    const QString base = data_->filePath(QStringLiteral("tree"));
    // Sixty folders with one inside each give the search enough steps to be still running when the
    // Cancel comes.
    for (int i = 0; i < 60; ++i)
        QVERIFY(QDir().mkpath(base + QStringLiteral("/d%1/e").arg(i)));
    auto dialog = makeDialog();
    Handed handed(*dialog);
    const QByteArray before = settingsBytes(*home_);
    // Starts true, the failing value, so the test also fails if the timer's function does not get
    // as far as setting it.
    bool closedDuringSearch = true;
    configure(
        *dialog,
        [&](QDialog& d) {
            auto& form = static_cast<SettingsDialog&>(d);
            form.setSearchRoots({base + '/'});
            // Cancel while the search is under way, a few directories in.
            QTimer::singleShot(0, &d, [&] {
                QVERIFY(form.busy());
                click(d, "cancelButton");
                // Noted right after the click: Cancel during a search first asks the search to
                // stop, and the dialog is expected to be still visible at this moment.
                closedDuringSearch = !d.isVisible();
            });
            // The timer is already queued, so its function runs as soon as the search lets events
            // through or the wait below does.
            click(d, "findButton");
            QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(), 20000);
            QCOMPARE(d.result(), int(QDialog::Rejected));
            // The dialog may disappear only when the search has ended, so nothing goes on working
            // behind a closed window.
            QVERIFY(!form.busy());
        },
        QDialog::Accepted); // not used: the dialog is closed already
    QVERIFY(!closedDuringSearch);
    QVERIFY(seams_->ui.messages.isEmpty());
    QCOMPARE(settingsBytes(*home_), before);
    QVERIFY(handed.applied.isEmpty());
}

void TestSettingsDialog::plainPasswordStillReadAndNeverShown() {
    QVERIFY(!installPlayer().isEmpty());
    QVERIFY(writeSettingByName("proxyaddr", "127.0.0.1"));
    QVERIFY(writeSettingByName("proxypass", "plain secret"));
    auto dialog = makeDialog();
    // The password is stored as readable text here, and it has to arrive unchanged in the settings
    // that are handed on.
    QCOMPARE(dialog->appliedSettings().proxy.password, QByteArray("plain secret"));
    configure(
        *dialog,
        [](QDialog& d) {
            QLineEdit* pass = field(d, "proxyPasswordEdit");
            QCOMPARE(pass->text(), QStringLiteral("plain secret"));
            QCOMPARE(pass->echoMode(), QLineEdit::Password);
            // text() holds the real password while displayText() is what is painted, so the
            // masking is checked on the latter.
            QVERIFY(!pass->displayText().contains(QStringLiteral("secret")));
            retype(d, "proxyPasswordEdit", QStringLiteral("new secret"));
        },
        QDialog::Accepted);
    // No keychain here: the secret stays in the owner-only settings file.
    QCOMPARE(readSettingByName("proxypass"), QByteArray("new secret"));
    // Masks out the read rights of group and others and expects nothing to remain; the owner's
    // rights are not looked at.
    QCOMPARE(QFile(home_->settingsFile()).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    for (const QString& text : messageTexts(seams_->ui))
        QVERIFY(!text.contains(QStringLiteral("secret")));
}

void TestSettingsDialog::folderPickerStatusLineAndChoice() {
    // Six nested folders make a path long enough for the status line to need shortening.
    const QString deep = data_->filePath(QStringLiteral("listening/music/players/with/long/names"));
    QVERIFY(QDir().mkpath(deep));
    const QString other = data_->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));

    FolderPicker picker;
    picker.setTitle(QStringLiteral("Select Player Directory"));
    picker.setDirectory(deep);
    QString status;
    bool okAtStart = false;
    runner_->onShow = [&](QDialog& d) {
        auto& p = static_cast<FolderPicker&>(d);
        QCOMPARE(p.selectedPath(), deep);
        // It opens at the folder, not at the top of the tree, also once the tree has filled in.
        QTRY_VERIFY(p.currentFolderInView());
        QTest::qWait(300);
        QVERIFY(p.currentFolderInView());
        status = p.statusText();
        okAtStart = p.okEnabled();
        // Changes the selection after the first values are noted, so the directory returned below
        // can only come from this choice and not from the starting folder.
        p.selectPath(other);
    };
    runner_->answers = {QDialog::Accepted};
    QVERIFY(picker.browse());
    QCOMPARE(status, shortenPath(deep, 35));
    // A long folder name can keep the line above 35 characters. In that case at most two slashes
    // may be left, which shows that the middle of the path was dropped.
    QVERIFY(status.size() <= 35 || status.count('/') <= 2);
    QVERIFY(status.endsWith(QStringLiteral("/names")));
    QVERIFY(okAtStart);
    QCOMPARE(picker.directory(), other);

    // Nothing preselected for a folder that does not exist: OK stays off, nothing is chosen.
    picker.setDirectory(data_->filePath(QStringLiteral("absent")));
    // okAtStart is still true from the first opening, so the false expected below has to come from
    // this one.
    runner_->onShow = [&](QDialog& d) { okAtStart = static_cast<FolderPicker&>(d).okEnabled(); };
    runner_->answers = {QDialog::Rejected};
    QVERIFY(!picker.browse());
    QVERIFY(!okAtStart);
    // Cancel leaves the directory as it was set, even though the folder does not exist.
    QCOMPARE(picker.directory(), data_->filePath(QStringLiteral("absent")));
}

// Folders made and removed beside the chosen one every few milliseconds by another program, as in
// a busy /tmp: each change moves the tree's rows, and the picker must bring the chosen folder
// back while the changes go on.
void TestSettingsDialog::folderPickerKeepsTheFolderInViewWhileFoldersComeAndGo() {
    const QString deep = data_->filePath(QStringLiteral("listening/music/players/with/long/names"));
    QVERIFY(QDir().mkpath(deep));
    const QByteArray busy = QFile::encodeName(data_->path());
    // Shared between the test and the thread that makes the folders, hence atomic: one is the
    // signal to stop, the other the count of changes.
    std::atomic<bool> churning{false};
    std::atomic<int> made{0};
    std::thread churn;

    FolderPicker picker;
    picker.setDirectory(deep);
    bool inView = false;
    runner_->onShow = [&](QDialog& d) {
        auto& p = static_cast<FolderPicker&>(d);
        // The changes begin once the folder is in view, so what is tested is bringing it back and
        // not finding it the first time.
        QTRY_VERIFY(p.currentFolderInView());
        churning = true;
        churn = std::thread([&] {
            while (churning) {
                // Runs through a0 to a39 again and again. In the first round removing fails and
                // the folder is made, in the second it is removed, and so on. The names sort
                // before "listening", so each change shifts the rows of the chosen folder.
                const std::string name = busy.toStdString() + "/a" + std::to_string(made % 40);
                if (::rmdir(name.c_str()) != 0)
                    ::mkdir(name.c_str(), 0700);
                ++made;
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });
        // While the folders still change: the scroll must not wait for them to stop.
        QTest::qWait(300);
        // Keeps the event loop going and returns as soon as the folder is in view, or after two
        // seconds without success. The thread is still at work during this time.
        inView = QTest::qWaitFor([&] { return p.currentFolderInView(); }, 2000);
        churning = false;
        churn.join();
    };
    runner_->answers = {QDialog::Rejected};
    picker.browse();
    // Normally the thread has been joined above. Should it still be joinable here, it has to be
    // stopped and joined, because destroying a joinable std::thread ends the whole program.
    if (churn.joinable()) {
        churning = false;
        churn.join();
    }
    // Proof that the folders really changed. With four milliseconds a round the 300 above allow
    // about 75 changes, so 20 leaves room for a slow machine.
    QVERIFY2(made > 20, qPrintable(QString::number(made)));
    QVERIFY(inView);
}

// Goes the whole way of a new user: nothing stored, Find, a nickname, OK, and then a station
// started with the record the dialog filled.
void TestSettingsDialog::freshStartFindOkThenThePlayerStarts() {
    const QString base = data_->filePath(QStringLiteral("tree")) + '/';
    const QString record = data_->filePath(QStringLiteral("played"));
    QVERIFY(makeStandInPlayer(base + "r2/bin/" + Program, record));
    QVERIFY(QDir().mkpath(base + "r1"));

    auto dialog = makeDialog();
    QVERIFY(dialog->needsSetup());
    configure(
        *dialog,
        [&](QDialog& d) {
            auto& form = static_cast<SettingsDialog&>(d);
            form.setSearchRoots({base + "r1/", base + "r2/"});
            // Set before Find is pressed, since the search asks for the program named in this
            // field first.
            field(d, "playerProgramEdit")->setText(QString::fromLatin1(Program));
            click(d, "findButton");
            QTRY_VERIFY_WITH_TIMEOUT(!form.busy(), 20000);
            QCOMPARE(form.directoryText(), base + "r2/bin/");
            retype(d, "nicknameEdit", QStringLiteral("owl"));
            click(d, "okButton");
        },
        QDialog::Rejected); // not used: OK closed it
    QCOMPARE(runner_->shown, QStringList{"settingsDialog"});
    // OK has written the found folder into the shared record, which the launcher gets below
    // without anything being loaded again.
    QCOMPARE(config_.playerFolder, QFile::encodeName(base + "r2/bin/"));

    // The record the dialog filled is all the hand-off to the player needs.
    PlayerLauncher launcher(data_->filePath(QStringLiteral("data")));
    seams_->services.reallyStart = true;
    const QByteArray station = "127.0.0.1:8000";
    launcher.launch(station, config_);
    QCOMPARE(seams_->services.started.size(), 1);
    // The launcher joins folder and program without adding a separator, so the slash at the end of
    // the stored folder is needed.
    QCOMPARE(seams_->services.started[0].program, base + "r2/bin/" + Program);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    QFile played(record);
    QVERIFY(played.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(played.readAll()).split('\n');
    const QString playlist = launcher.playlistPath(config_);
    QCOMPARE(lines.value(0), playlist);
    QFile list(playlist);
    QVERIFY(list.open(QIODevice::ReadOnly));
    QVERIFY(list.readAll().contains("File1=http://" + station));
    // Both sides are resolved first, because the temporary folder may be reached through a
    // symbolic link and then has two spellings.
    QCOMPARE(QDir(lines.value(1)).canonicalPath(), QDir(base + "r2/bin").canonicalPath());
    QVERIFY2(seams_->ui.messages.isEmpty(), qPrintable(messageTexts(seams_->ui).join('|')));
}

// The fonts differ in width, so a text that fits in one may be cut off in another. The last row
// widens the dialog to check the layout away from its first size.
void TestSettingsDialog::noTextClipped_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("extraWidth"); // added to the dialog's first size
    QTest::newRow("Arial as the desktop maps it") << QString() << 0;
    QTest::newRow("DejaVu Sans") << "DejaVu Sans" << 0;
    QTest::newRow("Liberation Sans") << "Liberation Sans" << 0;
    QTest::newRow("DejaVu Sans, widened") << "DejaVu Sans" << 200;
}

void TestSettingsDialog::noTextClipped() {
    QFETCH(QString, family);
    QFETCH(int, extraWidth);
    QVERIFY(!installPlayer().isEmpty());
    auto dialog = makeDialog();
    // An empty family leaves the font the dialog chose for itself. The others are set before it
    // opens, so the first layout is already made with them.
    if (!family.isEmpty()) {
        QFont font = dialog->font();
        font.setFamilies({family});
        dialog->setFont(font);
    }
    QStringList clipped;
    QSize size;
    configure(
        *dialog,
        [&](QDialog& d) {
            d.resize(d.width() + extraWidth, d.height());
            // Resizing takes effect in the layout only after events have run. Measured earlier,
            // the widgets would still have their old sizes.
            QTRY_VERIFY(d.layout() && !d.layout()->geometry().isEmpty());
            QTRY_COMPARE(d.layout()->geometry().size(), d.size());
            size = d.size();
            // The version line is meant to be hidden; everything else with a text must show all of
            // it.
            for (QWidget* w : d.findChildren<QWidget*>()) {
                QString text;
                if (auto* l = qobject_cast<QLabel*>(w))
                    text = l->text();
                else if (auto* b = qobject_cast<QAbstractButton*>(w))
                    text = b->text();
                // Widgets that are neither label nor button end up with an empty text and are
                // skipped here, together with the hidden ones.
                if (text.isEmpty() || !w->isVisible())
                    continue;
                // A widget smaller than the size it asks for cannot show its whole text; the list
                // keeps both sizes, so a failure tells how much is missing.
                if (w->sizeHint().width() > w->width() || w->sizeHint().height() > w->height())
                    clipped << QStringLiteral("%1 (%2x%3 < %4x%5)")
                                   .arg(w->objectName())
                                   .arg(w->width())
                                   .arg(w->height())
                                   .arg(w->sizeHint().width())
                                   .arg(w->sizeHint().height());
            }
        },
        QDialog::Rejected);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(", ")));
    // About the size it always had, only larger when the font needs it.
    QVERIFY2(size.width() >= 361 + extraWidth && size.height() >= 321,
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    // The upper limit is one and a half times the base size, in whole numbers: 321 * 3 / 2 = 481
    // high, and 541 wide, or 841 for the row widened by 200.
    QVERIFY2(size.height() < 321 * 3 / 2 && size.width() < (361 + extraWidth) * 3 / 2,
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
}

// Every control the keyboard reaches shows that it has it: each looks different with the
// keyboard than without.
void TestSettingsDialog::keyboardFocusShows() {
    QVERIFY(!installPlayer().isEmpty());
    auto dialog = makeDialog();
    QStringList unmarked;
    int reached = 0;
    configure(
        *dialog,
        [&](QDialog& d) {
            // Keyboard focus is given only in an active window; without this setFocus() would have
            // no visible effect and hasFocus() would stay false.
            d.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            // The controls Tab goes through, in its order.
            QList<QWidget*> chain;
            // The focus chain is a ring, so the walk ends when it is back at the dialog itself.
            for (QWidget* w = d.nextInFocusChain(); w != &d; w = w->nextInFocusChain()) {
                if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
                    chain.append(w);
            }
            QVERIFY(chain.size() > 10);
            for (qsizetype i = 0; i < chain.size(); ++i) {
                QWidget* control = chain[i];
                // Half the ring away, and never the control itself since the chain has more than
                // ten entries. With 12 controls number 3 is paired with 9, and 9 with (9 + 6) % 12
                // = 3.
                QWidget* other = chain[(i + chain.size() / 2) % chain.size()];
                other->setFocus(Qt::TabFocusReason);
                // Both pictures are taken with the same focus reason and in the same window, so a
                // difference between them comes from the focus.
                const QImage without = control->grab().toImage();
                control->setFocus(Qt::TabFocusReason);
                QVERIFY(control->hasFocus());
                ++reached;
                if (control->grab().toImage() == without)
                    unmarked.append(control->objectName());
            }
        },
        QDialog::Rejected);
    // The checks inside the function cannot fail the test from out here, so the count confirms
    // that the loop really ran.
    QVERIFY(reached > 10);
    QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(", "))));
}

// The keyboard starts at the play choice in force, so that an arrow key changes it, at a start
// with the other choice stored and when the dialog opens again after a change.
void TestSettingsDialog::keyboardStartsAtThePlayChoiceInForce() {
    QVERIFY(!installPlayer().isEmpty());
    QVERIFY(writePlayPath(PlayPath::HandOff));
    auto dialog = makeDialog();
    // Opens the dialog, presses one key on whatever control has the focus, accepts, and returns
    // that control's name, taken before the key can move the focus on.
    const auto pressWhereTheKeyboardIs = [&](Qt::Key key) {
        QString focused;
        configure(
            *dialog,
            [&](QDialog& d) {
                d.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&d));
                QWidget* control = QApplication::focusWidget();
                QVERIFY(control);
                focused = control->objectName();
                QTest::keyClick(control, key);
            },
            QDialog::Accepted);
        return focused;
    };
    // The outside player is stored, so the focus starts on its button. Left moves the choice to
    // playing in Tunemark, OK saves it, and the next opening has to start at the other button,
    // where Right leads back.
    QCOMPARE(pressWhereTheKeyboardIs(Qt::Key_Left), QStringLiteral("handOffButton"));
    QCOMPARE(readPlayPath(), PlayPath::InTunemark);
    QCOMPARE(pressWhereTheKeyboardIs(Qt::Key_Right), QStringLiteral("playHereButton"));
    QCOMPARE(readPlayPath(), PlayPath::HandOff);
}

// Enter presses OK from the fields and boxes, as a dialog's default button does, the field of
// the player's folder included; on a button that has the keyboard it presses that button.
void TestSettingsDialog::enterPressesOk_data() {
    // One row for each kind of control. Only the Cancel button, which reacts to Enter itself, is
    // expected to end the dialog without saving.
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("result");
    QTest::newRow("nickname") << QStringLiteral("nicknameEdit") << int(QDialog::Accepted);
    QTest::newRow("proxy port") << QStringLiteral("proxyPortEdit") << int(QDialog::Accepted);
    QTest::newRow("player folder") << QStringLiteral("directoryEdit") << int(QDialog::Accepted);
    QTest::newRow("a box") << QStringLiteral("showMotdBox") << int(QDialog::Accepted);
    QTest::newRow("the choice") << QStringLiteral("handOffButton") << int(QDialog::Accepted);
    QTest::newRow("OK") << QStringLiteral("okButton") << int(QDialog::Accepted);
    QTest::newRow("Cancel") << QStringLiteral("cancelButton") << int(QDialog::Rejected);
}

void TestSettingsDialog::enterPressesOk() {
    QFETCH(QString, control);
    QFETCH(int, result);
    QVERIFY(!installPlayer().isEmpty());
    auto dialog = makeDialog();
    // The name loaded from the stored configuration; it is what must remain when the dialog is
    // left by Cancel.
    const QByteArray before = config_.playerName;
    bool closed = false;
    configure(
        *dialog,
        [&](QDialog& d) {
            // Something has to be changed first, or an accepted and a rejected dialog would leave
            // the same name behind.
            retype(d, "nicknameEdit", QStringLiteral("Enter Owl"));
            auto* target = d.findChild<QWidget*>(control);
            QVERIFY(target);
            target->setFocus(Qt::TabFocusReason);
            QTest::keyClick(target, Qt::Key_Return);
            // Taken inside the function, before the Rejected answer of configure() could close a
            // dialog that Enter left open.
            closed = !d.isVisible();
        },
        QDialog::Rejected);
    QVERIFY(closed);
    // Enter decides the result here; for the rows that expect Accepted a fallback to the given
    // answer would show as Rejected.
    QCOMPARE(dialog->result(), result);
    QCOMPARE(config_.playerName, result == QDialog::Accepted ? QByteArray("Enter Owl") : before);
    QCOMPARE(runner_->shown, QStringList{QStringLiteral("settingsDialog")}); // no folder picker
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"

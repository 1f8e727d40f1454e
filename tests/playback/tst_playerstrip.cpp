// The strip offscreen over a real player (no sound device) and the companion server: what it
// shows of the station, its titles and recording, and what its controls do.
#include "model/settings.h"
#include "playback/alarm.h"
#include "playback/playerstrip.h"
#include "playback/sleeptimer.h"
#include "playback/songnotifier.h"
#include "playback/stationplayer.h"
#include "playback/trackrecorder.h"
#include "playbacksupport.h"
#include "stationaudio.h"
#include "support/answeringdialogrunner.h"
#include "support/filesizelimit.h"
#include "support/recordingseams.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTcpServer>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using namespace tunemark;
using namespace tunemark::test;
using State = StationPlayer::State;

namespace {

const QString StationAddress = QStringLiteral("127.1.252.3");
const QString ListAddress = QStringLiteral("127.1.252.103");

// The status line shows its text whole: not cut with an ellipsis, every line of it inside the
// label and the label inside the strip.
bool readsWhole(const PlayerStrip& strip) {
    // Looks at the label as laid out and not just at the strip's text. A label that shortened its
    // text would differ from statusText() and fail here, as would a hidden one.
    const auto* label = strip.findChild<QLabel*>(QStringLiteral("playerStatusLabel"));
    if (label == nullptr || !label->isVisible() || label->text() != strip.statusText())
        return false;
    const QRect room = label->contentsRect();
    // Measures the text wrapped to the label's width. Lines that do not fit make the rectangle
    // taller than the room, and a single word that is too long makes it wider; contains() then
    // fails in either case.
    const QRect needed =
        label->fontMetrics().boundingRect(room, Qt::TextWordWrap, strip.statusText());
    return room.contains(needed) && strip.rect().contains(label->geometry());
}

} // namespace

// Each test starts with a new server, player and shown strip from init(), and adds the sleep
// timer, alarm, notifier or recorder itself when it needs one. The strip is worked through its own
// buttons and menus, and the result is read from the player; changes made to the player are then
// looked for in the strip.
class TestPlayerStrip : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void showsStationAndTitleAndCopiesIt();
    void titlesListCopiesAnEarlierTitle();
    void titlesListSwitchesSongNotifications();
    void volumeSliderAndPlayerAgree();
    void levelButtonAndPlayerAgree();
    void recordButtonShowsTheSize();
    void recordingThatCannotBeWrittenIsSaid();
    void playBeforeAnyStationAsksTheWindow();
    void troubleIsSaidInTheStrip();
    void sleepTimerIsSetShownAndCancelled();
    void sleepTimerTakesATypedTime_data();
    void sleepTimerTakesATypedTime();
    void alarmIsPlannedInItsDialog();
    void titlesListRecordsTrackByTrack();

private:
    // The strip refers to the player, so it is declared last and destroyed first, the order that
    // cleanup() keeps too.
    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<StationServer> server_;
    std::unique_ptr<StationPlayer> player_;
    std::unique_ptr<PlayerStrip> strip_;
};

void TestPlayerStrip::init() {
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<StationServer>(StationAddress, ListAddress);
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    StationPlayer::Options options = silentPlayerOptions();
    // Recordings go into the test's own home and not into the music folder of whoever runs the
    // tests.
    options.recordingFolder = home_->path() + QStringLiteral("/Recordings");
    player_ = std::make_unique<StationPlayer>(options);
    strip_ = std::make_unique<PlayerStrip>(*player_);
    strip_->resize(800, 32);
    // Shown, because isVisible() is false for any widget in a window that is hidden, and several
    // tests ask for it.
    strip_->show();
}

void TestPlayerStrip::cleanup() {
    strip_.reset();
    player_.reset();
    server_.reset();
    home_.reset();
}

void TestPlayerStrip::showsStationAndTitleAndCopiesIt() {
    // Before the first station the title line holds a hint. After a stop it is empty instead, as
    // checked further down.
    QCOMPARE(strip_->titleText(), QStringLiteral("Double-click a station to play it here"));
    QVERIFY(!strip_->copyButton().isEnabled());
    QVERIFY(!strip_->recordButton().isEnabled());
    QCOMPARE(strip_->playButton().toolTip(), QStringLiteral("Play"));

    player_->play(server_->name(), server_->url());
    // play() updates the strip before it returns, so station and status are compared without
    // waiting. The title has to come from the stream and is polled for.
    QCOMPARE(strip_->stationText(), QStringLiteral("Late Owl Jazz"));
    QCOMPARE(strip_->statusText(), QStringLiteral("Connecting to the station"));
    QCOMPARE(strip_->playButton().toolTip(), QStringLiteral("Stop"));
    QTRY_VERIFY_WITH_TIMEOUT(tuneTitles().contains(strip_->titleText()), 15000);
    QVERIFY(strip_->statusText().isEmpty());
    QVERIFY(strip_->recordButton().isEnabled());

    // One click copies what plays now.
    QVERIFY(strip_->copyButton().isEnabled());
    const QString title = player_->title();
    strip_->copyButton().click();
    QCOMPARE(QGuiApplication::clipboard()->text(), title);
    QCOMPARE(strip_->statusText(), QStringLiteral("Title copied"));
    // A passing note clears itself after NoteMs; the two seconds on top leave room for a slow
    // machine.
    QTRY_VERIFY_WITH_TIMEOUT(strip_->statusText().isEmpty(), PlayerStrip::NoteMs + 2000);

    // The play button stops.
    strip_->playButton().click();
    QCOMPARE(player_->state(), State::Stopped);
    QCOMPARE(strip_->playButton().toolTip(), QStringLiteral("Play"));
    QVERIFY(strip_->titleText().isEmpty());
    QVERIFY(!strip_->copyButton().isEnabled());
    strip_->playButton().click();
    // Asks for isActive() and not for Playing, since the station has to be connected anew first.
    // The click needs no new choice: the strip goes back to the station it had.
    QVERIFY(player_->isActive());
}

void TestPlayerStrip::titlesListCopiesAnEarlierTitle() {
    QMenu& menu = strip_->titlesMenu();
    // The titles, down to the first separator.
    const auto titleEntries = [&] {
        QList<QAction*> entries;
        for (QAction* action : menu.actions()) {
            if (action->isSeparator())
                break;
            entries << action;
        }
        return entries;
    };
    // The menu is filled in answer to this signal. Emitting it by hand does that without opening a
    // popup, which would take the input and need closing again. Without it the entries would be
    // those of the last filling.
    emit menu.aboutToShow();
    // With no titles yet, a disabled line of text takes their place and counts as one entry here.
    QCOMPARE(titleEntries().size(), 1);
    QVERIFY(!menu.actions().first()->isEnabled()); // "No titles yet"
    QVERIFY(menu.actions().last()->objectName() == QLatin1String("allTitles"));

    player_->play(server_->name(), server_->url());
    // Two titles need at least one change of tune, hence the long limit. It also makes sure that
    // entry(1) exists below.
    QTRY_VERIFY_WITH_TIMEOUT(player_->history().size() >= 2, 20000);
    emit menu.aboutToShow();
    const QList<QAction*> entries = titleEntries();
    QCOMPARE(entries.size(), player_->history().size());
    const QString earlier = player_->history().entry(1).title;
    QVERIFY2(entries[1]->text().contains(earlier), qPrintable(entries[1]->text()));
    QVERIFY(entries[1]->text().contains(QStringLiteral("(Late Owl Jazz)")));
    entries[1]->trigger();
    // The entry's text also shows the station in brackets, yet the clipboard receives the bare
    // title.
    QCOMPARE(QGuiApplication::clipboard()->text(), earlier);
}

void TestPlayerStrip::titlesListSwitchesSongNotifications() {
    // With no bus to reach, the notifier cannot put anything on the screen of whoever runs the
    // tests. Its switch works all the same, and that is what this test looks at.
    SongNotifier notifier(
        *player_, QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                QStringLiteral("nowhere")));
    strip_->showSongNotifier(notifier);
    QMenu& menu = strip_->titlesMenu();
    // Fills the menu and looks the switch up again. An action found earlier must not be used after
    // the next call, because refilling replaces it.
    const auto notifySwitch = [&] {
        emit menu.aboutToShow();
        return menu.findChild<QAction*>(QStringLiteral("songNotifications"));
    };
    QAction* notify = notifySwitch();
    QVERIFY(notify && notify->isCheckable());
    QVERIFY(notify->isChecked());
    notify->trigger();
    QVERIFY(!notifier.isEnabled());
    // The setting is stored the other way round: it is true when notifications are off. A home
    // without the setting therefore starts with them on.
    QVERIFY(readSetting(setting::NoSongNotifications));
    // The menu is made afresh each time it opens, from the setting.
    notify = notifySwitch();
    QVERIFY(!notify->isChecked());
    notify->trigger();
    QVERIFY(notifier.isEnabled());
}

void TestPlayerStrip::volumeSliderAndPlayerAgree() {
    QSlider& slider = strip_->volumeSlider();
    QCOMPARE(slider.value(), player_->volume());
    // Works in both directions without going round in circles, since a slider emits valueChanged()
    // only when its value really differs.
    slider.setValue(30);
    QCOMPARE(player_->volume(), 30);
    player_->setVolume(70);
    QCOMPARE(slider.value(), 70);
    QCOMPARE(slider.toolTip(), QStringLiteral("Volume 70%"));
}

void TestPlayerStrip::levelButtonAndPlayerAgree() {
    QToolButton& level = strip_->levelButton();
    QVERIFY(!level.isChecked());
    QVERIFY(level.toolTip().startsWith(QStringLiteral("Even loudness:")));
    level.click();
    QVERIFY(player_->levelling());
    QVERIFY(level.isChecked());
    QVERIFY(level.toolTip().startsWith(QStringLiteral("Even loudness is on")));
    // Changed at the player and not by a click, so the button has to follow the player's own
    // announcement.
    player_->setLevelling(false);
    QVERIFY(!level.isChecked());
    // A strip made later shows the remembered choice.
    player_->setLevelling(true);
    PlayerStrip other(*player_);
    QVERIFY(other.levelButton().isChecked());
}

void TestPlayerStrip::recordButtonShowsTheSize() {
    player_->play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player_->state(), State::Playing, 15000);
    strip_->recordButton().click();
    QVERIFY(player_->isRecording());
    QVERIFY(strip_->recordButton().isChecked());
    // Directly after the click there is a time but no size, as nothing has been written to the
    // file yet.
    QCOMPARE(strip_->recordingText(), QStringLiteral("Recording 0:00"));
    // The time runs on every second; the size follows as mpv writes its blocks (the station
    // sends 44 kB a second).
    QTRY_VERIFY_WITH_TIMEOUT(player_->recordedBytes() > 100000, 20000);
    // Accepts one to 59 seconds and a size in kB with at most one decimal: "Recording 0:03 · 132.3
    // kB" matches, while "Recording 0:00" does not. The 100000 bytes awaited before take a little
    // over two seconds at 44 kB a second, so the time has left 0:00 by then.
    static const QRegularExpression shown(
        QStringLiteral("^Recording 0:(0[1-9]|[1-5]\\d) \u00b7 \\d+(\\.\\d)? kB$"));
    QTRY_VERIFY2(shown.match(strip_->recordingText()).hasMatch(),
                 qPrintable(strip_->recordingText()));
    strip_->recordButton().click();
    QVERIFY(!player_->isRecording());
    QVERIFY(!strip_->recordButton().isChecked());
    QVERIFY(strip_->recordingText().isEmpty());
    // The path can still be read from the player after the recording has ended; the strip's
    // message is built with it.
    QCOMPARE(strip_->statusText(), QStringLiteral("Saved ") + player_->recordingPath());
    // Where it was saved reads whole, however long the path.
    QTRY_VERIFY(readsWhole(*strip_));
}

// A file that cannot grow (a full disk, a quota) ends the recording: the strip stops showing
// it as running and says, until the person records again, what was kept and where.
void TestPlayerStrip::recordingThatCannotBeWrittenIsSaid() {
    player_->play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player_->state(), State::Playing, 15000);
    // 100 KiB are 102400 bytes, which the station fills in a little over two seconds, so the
    // recording starts properly and fails while it runs. The limit comes after the station plays,
    // so that it bears on the recording and not on the start.
    const FileSizeLimit limit(100 * 1024);
    strip_->recordButton().click();
    QVERIFY(player_->isRecording());
    const QString file = player_->recordingPath();
    QTRY_VERIFY_WITH_TIMEOUT(!player_->isRecording(), 20000);
    QVERIFY(!strip_->recordButton().isChecked());
    QVERIFY(strip_->recordingText().isEmpty());
    // Checked besides the empty text, since an empty label that is still visible would keep its
    // place in the strip.
    QVERIFY(!strip_->findChild<QLabel*>(QStringLiteral("recordingLabel"))->isVisible());
    const QString said = strip_->statusText();
    QCOMPARE(said, player_->recordingError());
    // Just the start and the end of the message are fixed. The amount kept stands between them and
    // depends on how much was written before the limit was met.
    QVERIFY2(said.startsWith(QStringLiteral("Tunemark could not write to %1, so the recording "
                                            "stopped. Kept ")
                                 .arg(QFileInfo(file).absolutePath())),
             qPrintable(said));
    QVERIFY2(said.endsWith(QStringLiteral(" in %1.").arg(file)), qPrintable(said));
    // The failed file ends the recording alone; the station plays on.
    QCOMPARE(player_->state(), State::Playing);
    // Not a passing note: it stays while the station plays on.
    QTest::qWait(PlayerStrip::NoteMs + 500);
    QCOMPARE(strip_->statusText(), said);
}

void TestPlayerStrip::playBeforeAnyStationAsksTheWindow() {
    QSignalSpy wanted(strip_.get(), &PlayerStrip::playWanted);
    strip_->playButton().click();
    // With no station to go back to, the button starts nothing itself and passes the wish on as a
    // signal. It is sent once, and the player stays as it was.
    QCOMPARE(wanted.size(), 1);
    QCOMPARE(player_->state(), State::Stopped);
}

void TestPlayerStrip::troubleIsSaidInTheStrip() {
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Once the probe is closed nobody listens there, so
    // connecting is refused at once instead of running into a timeout. The port has to be read
    // before close(), because serverPort() is 0 for a server that does not listen.
    QVERIFY(probe.listen(QHostAddress(StationAddress), 0));
    const QString closed =
        QStringLiteral("http://%1:%2/").arg(StationAddress).arg(probe.serverPort());
    probe.close();
    player_->play(QStringLiteral("Nowhere FM"), closed);
    QTRY_COMPARE_WITH_TIMEOUT(strip_->statusText(), StationPlayer::NoAnswerText, 10000);
    QCOMPARE(strip_->playButton().toolTip(), QStringLiteral("Stop")); // it is still trying
    QTRY_VERIFY(readsWhole(*strip_));
    // The player tries several times before it gives up, so this text comes well after the first
    // one. The button then turns from Stop back to Play.
    QTRY_COMPARE_WITH_TIMEOUT(strip_->statusText(), QStringLiteral("The station cannot be reached"),
                              30000);
    QCOMPARE(strip_->playButton().toolTip(), QStringLiteral("Play"));
    // The name stays after the player gave up, so the person sees which station the message is
    // about.
    QCOMPARE(strip_->stationText(), QStringLiteral("Nowhere FM"));
}

void TestPlayerStrip::sleepTimerIsSetShownAndCancelled() {
    // A clock that moves when the test says so: a quarter of an hour passes in one call, and
    // between calls the remaining time stands still and can be compared exactly.
    SettableTicks ticks(5000);
    SleepTimer timer(*player_);
    strip_->showSleepTimer(timer);
    // Button, menu and count are pointers, checked here before they are dereferenced below.
    QVERIFY(strip_->sleepButton() && strip_->sleepMenu() && strip_->sleepCountButton());
    QVERIFY(strip_->sleepButton()->isVisible());
    QVERIFY(!strip_->sleepCountButton()->isVisible());
    QMenu& menu = *strip_->sleepMenu();
    emit menu.aboutToShow();
    QStringList entries;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator())
            entries << action->text();
    QCOMPARE(entries, QStringList({"Stop in 15 minutes", "Stop in 30 minutes", "Stop in 45 minutes",
                                   "Stop in 60 minutes", "Stop in 90 minutes",
                                   "Stop after a time you type...", "Cancel the sleep timer"}));
    // This menu keeps its actions when it is about to show again, unlike the list of titles. The
    // same pointer is asked again further down, after the timer has started.
    QAction* cancel = menu.findChild<QAction*>(QStringLiteral("sleepCancel"));
    QVERIFY(cancel && !cancel->isEnabled());

    player_->play(server_->name(), server_->url());
    menu.findChild<QAction*>(QStringLiteral("sleep30"))->trigger();
    QVERIFY(timer.isRunning());
    QToolButton& count = *strip_->sleepCountButton();
    QVERIFY(count.isVisible());
    QCOMPARE(count.text(), QStringLiteral("Sleep 30:00 \u00d7"));
    // The count follows the clock.
    ticks.advance(61000);
    // 30:00 less 61 seconds is 28:59. The label is refreshed from the event loop, so the new time
    // shows a moment after the clock was moved.
    QTRY_COMPARE(count.text(), QStringLiteral("Sleep 28:59 \u00d7"));
    emit menu.aboutToShow();
    QVERIFY(cancel->isEnabled());

    // One click on the count cancels.
    count.click();
    QVERIFY(!timer.isRunning());
    QVERIFY(!count.isVisible());
    QCOMPARE(strip_->statusText(), QStringLiteral("Sleep timer cancelled"));
    // Cancelling takes back the stop and nothing else: the station goes on playing.
    QVERIFY(player_->isActive());

    // Run out, it says why the music stopped.
    menu.findChild<QAction*>(QStringLiteral("sleep15"))->trigger();
    ticks.advance(15 * 60000);
    // The clock stands exactly at the end of the 15 minutes, and that already counts as run out.
    // The timer notices when the event loop next runs it, so the stop is polled for.
    QTRY_COMPARE(player_->state(), State::Stopped);
    QCOMPARE(strip_->statusText(), QStringLiteral("Stopped by the sleep timer"));
    QVERIFY(!count.isVisible());
}

void TestPlayerStrip::sleepTimerTakesATypedTime_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<qint64>("remaining"); // -1: the timer does not start
    QTest::addColumn<QString>("status");
    // 25 minutes are 25 * 60000 = 1500000 ms. The row "cancelled" types the same text, so the
    // dialog's answer alone makes the difference there, while "soon" is accepted but cannot be
    // read as a time and brings up the hint.
    QTest::newRow("minutes") << "25" << int(QDialog::Accepted) << qint64(25 * 60000) << "";
    QTest::newRow("not a time") << "soon" << int(QDialog::Accepted) << qint64(-1)
                                << "Type minutes, such as 25, or a time, such as 23:30";
    QTest::newRow("cancelled") << "25" << int(QDialog::Rejected) << qint64(-1) << "";
}

void TestPlayerStrip::sleepTimerTakesATypedTime() {
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(qint64, remaining);
    QFETCH(QString, status);
    SettableTicks ticks(5000);
    SleepTimer timer(*player_);
    strip_->showSleepTimer(timer);
    // Stands in for a person at the dialog: onShow gets the dialog and fills it in, and the next
    // entry of answers is how the dialog ends. No dialog then waits for input that nobody gives.
    AnsweringDialogRunner dialogs;
    dialogs.onShow = [&](QDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("sleepTimeField"));
        // Inside a lambda QVERIFY returns from the lambda alone. The test counts as failed, but it
        // still goes on with the checks below.
        QVERIFY(field);
        field->setText(typed);
    };
    // Queued before the trigger, because the dialog is shown and answered within that call. What
    // follows can be compared at once.
    dialogs.answers << answer;
    strip_->sleepMenu()->findChild<QAction*>(QStringLiteral("sleepTyped"))->trigger();
    QCOMPARE(dialogs.shown, QStringList{QStringLiteral("sleepTimeDialog")});
    QCOMPARE(timer.isRunning(), remaining >= 0);
    // Equal to the millisecond, as the settable clock has not moved since the timer started.
    if (remaining >= 0)
        QCOMPARE(timer.remainingMs(), remaining);
    QCOMPARE(strip_->statusText(), status);
}

void TestPlayerStrip::alarmIsPlannedInItsDialog() {
    Alarm alarm(*player_);
    // The second station has no name, so the dialog has to offer it by its key: "b.example:8000".
    alarm.setFavourites([] {
        return QList<AlarmStation>{
            {"a.example:8000", QStringLiteral("Owl"), "http://a.example:8000"},
            {"b.example:8000", QString(), "http://b.example:8000"}};
    });
    strip_->showAlarm(alarm);
    QToolButton* bell = strip_->alarmButton();
    QVERIFY(bell && bell->isVisible());
    QCOMPARE(bell->toolTip(), QStringLiteral("Alarm: wake to a station"));

    AnsweringDialogRunner dialogs;
    QStringList offered;
    dialogs.onShow = [&](QDialog& dialog) {
        auto* on = dialog.findChild<QCheckBox*>(QStringLiteral("alarmOnBox"));
        auto* time = dialog.findChild<QTimeEdit*>(QStringLiteral("alarmTimeEdit"));
        auto* station = dialog.findChild<QComboBox*>(QStringLiteral("alarmStationBox"));
        QVERIFY(on && time && station);
        for (int i = 0; i < station->count(); ++i)
            offered << station->itemText(i);
        on->setChecked(true);
        time->setTime(QTime(6, 30));
        dialog.findChild<QCheckBox*>(QStringLiteral("alarmDay1"))->setChecked(true); // Monday
        dialog.findChild<QCheckBox*>(QStringLiteral("alarmDay7"))->setChecked(true); // Sunday
        // Index 0 is the last station played and 1 is "Owl", so 2 picks the station without a
        // name.
        station->setCurrentIndex(2);
    };
    dialogs.answers << QDialog::Accepted;
    bell->click();
    QCOMPARE(dialogs.shown, QStringList{QStringLiteral("alarmDialog")});
    QCOMPARE(offered, QStringList({"The last station played", "Owl", "b.example:8000"}));
    // The days are bits, with Monday as bit 0 and Sunday as bit 6: 1 | 1 << 6 is 65, since the
    // shift binds tighter than the or. The boxes alarmDay1 to alarmDay7 are numbered from 1, so
    // box n sets bit n - 1.
    const AlarmPlan plan{true, QTime(6, 30), 1 | 1 << 6, "b.example:8000"};
    QCOMPARE(alarm.plan(), plan);
    // There may be no next ring, so this is checked before the arrow below reads its time.
    QVERIFY(alarm.nextRing());
    QCOMPARE(alarm.nextRing()->time(), QTime(6, 30));
    QVERIFY(bell->toolTip().startsWith(QStringLiteral("Alarm: ")));
    // The part between start and end names when it rings, which depends on the day the test runs,
    // so it is left out of the comparison.
    QVERIFY(bell->toolTip().endsWith(QStringLiteral("06:30. Click to change it")));
    QVERIFY(strip_->statusText().startsWith(QStringLiteral("The alarm rings ")));

    // Opened again, the dialog shows the plan; cancelled, it changes nothing.
    bool shownAsPlanned = false;
    dialogs.onShow = [&](QDialog& dialog) {
        shownAsPlanned =
            dialog.findChild<QCheckBox*>(QStringLiteral("alarmOnBox"))->isChecked() &&
            dialog.findChild<QTimeEdit*>(QStringLiteral("alarmTimeEdit"))->time() == QTime(6, 30) &&
            dialog.findChild<QCheckBox*>(QStringLiteral("alarmDay7"))->isChecked() &&
            !dialog.findChild<QCheckBox*>(QStringLiteral("alarmDay2"))->isChecked() &&
            dialog.findChild<QComboBox*>(QStringLiteral("alarmStationBox"))->currentIndex() == 2;
        // Changes the dialog without accepting it: no second answer was queued. If the dialog
        // wrote to the alarm directly, the plan compared at the end would be switched off.
        dialog.findChild<QCheckBox*>(QStringLiteral("alarmOnBox"))->setChecked(false);
    };
    bell->click();
    // Starts as false and is set inside onShow, so the test also fails if the second click opens
    // no dialog at all.
    QVERIFY(shownAsPlanned);
    QCOMPARE(alarm.plan(), plan);
}

void TestPlayerStrip::titlesListRecordsTrackByTrack() {
    TrackRecorder recorder(*player_);
    strip_->showTrackRecorder(recorder);
    QMenu& menu = strip_->titlesMenu();
    // Fills the menu again at every call, since whether the entry is enabled and what it says are
    // settled at that moment. The action from an earlier call is not used after the next one.
    const auto entry = [&] {
        emit menu.aboutToShow();
        return menu.findChild<QAction*>(QStringLiteral("recordTrack"));
    };
    QVERIFY(entry() && !entry()->isEnabled()); // nothing plays yet
    player_->play(server_->name(), server_->url());
    // Playing is not enough here: the file is named after the title, so that must have arrived
    // too.
    QTRY_VERIFY_WITH_TIMEOUT(player_->state() == State::Playing && !player_->title().isEmpty(),
                             15000);
    QAction* record = entry();
    QVERIFY(record->isEnabled());
    QCOMPARE(record->text(), QStringLiteral("Record this track (a file for each title)"));
    record->trigger();
    QVERIFY(recorder.isRecording());
    // Recording by track shows on the ordinary record button as well, so the strip has one sign
    // for both kinds.
    QVERIFY(strip_->recordButton().isChecked());
    QCOMPARE(QFileInfo(player_->recordingPath()).fileName(), player_->title() + ".wav");
    // Found under the same object name as before, but the entry now ends the recording and says
    // so.
    record = entry();
    QCOMPARE(record->text(), QStringLiteral("Stop recording tracks"));
    record->trigger();
    QVERIFY(!recorder.isRecording());
    // files() lists what the recorder has written, and its last entry is the file just closed by
    // the stop.
    QCOMPARE(strip_->statusText(), QStringLiteral("Saved ") + recorder.files().last());
}

// Makes a full QApplication, which widgets, menus and the clipboard need.
QTEST_MAIN(TestPlayerStrip)
#include "tst_playerstrip.moc"

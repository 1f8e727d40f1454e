// The built-in player's strip in the window: play and stop, record, volume, the station and
// what it plays, the titles heard so far, and what goes wrong, in plain words.
#pragma once

#include <QIcon>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolButton;

namespace tunemark {

class Alarm;
class ElidingLabel;
class LogoStore;
class SleepTimer;
class SongNotifier;
class StationPlayer;
class TitleHistoryWindow;
class TrackRecorder;

class PlayerStrip final : public QWidget {
    Q_OBJECT
public:
    // Shows at most this many of the history's titles in its list.
    static constexpr int ListedTitles = 20;
    // How long "Title copied" stays before the status returns.
    static constexpr int NoteMs = 2000;

    explicit PlayerStrip(StationPlayer& player, QWidget* parent = nullptr);

    // Adds the sleep timer's button (a menu of times, a typed time) and its count, which
    // cancels it when clicked. The timer outlives the strip.
    void showSleepTimer(SleepTimer& timer);
    // Adds the alarm's button, which opens its plan.
    void showAlarm(Alarm& alarm);
    QToolButton* alarmButton() const { return alarmButton_; }
    // Asks for the alarm's plan (a dialog through the dialog seam).
    void editAlarm();

    // Adds "Record this track" to the titles' menu.
    void showTrackRecorder(TrackRecorder& recorder);

    // Adds the switch for song notifications to the titles' menu.
    void showSongNotifier(SongNotifier& notifier);

    // Shows the playing station's picture before its name, from the store, which outlives
    // the strip; a station without one, or before it arrived, shows its drawn cover.
    void showLogos(LogoStore& store);
    void setStationLogo(const QByteArray& address);
    // What the picture place shows now; null while no station is shown.
    QPixmap logoPicture() const;
    // Opens the window of every title kept (Ctrl+H in the window).
    void showTitleHistory();
    // Null before it was first opened.
    TitleHistoryWindow* titleHistoryWindow() const { return historyWindow_; }

    // Copies the title and says so in the status place.
    void copyTitle(const QString& title);
    // Shows a text in the status place for a moment.
    void note(const QString& text);

    QToolButton& playButton() const { return *playButton_; }
    QToolButton& recordButton() const { return *recordButton_; }
    QToolButton& copyButton() const { return *copyButton_; }
    QToolButton& titlesButton() const { return *titlesButton_; }
    QMenu& titlesMenu() const { return *titlesMenu_; }
    QSlider& volumeSlider() const { return *volume_; }
    QToolButton& levelButton() const { return *levelButton_; }
    // Null until showSleepTimer().
    QToolButton* sleepButton() const { return sleepButton_; }
    QMenu* sleepMenu() const { return sleepMenu_; }
    QToolButton* sleepCountButton() const { return sleepCount_; }
    // The texts as the person reads them, whole (the labels may show them cut).
    QString stationText() const;
    QString titleText() const;
    QString statusText() const;
    QString recordingText() const;

signals:
    // Play was pressed before any station was chosen: the window picks one.
    void playWanted();

private:
    void showState();
    void showStation();
    void showLogo();
    void showTitle();
    void showRecording();
    void togglePlay();
    void toggleRecording();
    void fillTitlesMenu();
    void showSleep();
    void showLevelling();
    void showAlarmPlan();
    void askSleepTime();

    StationPlayer& player_;
    QIcon playIcon_;
    QIcon stopIcon_;
    QToolButton* playButton_;
    QToolButton* recordButton_;
    QSlider* volume_;
    QToolButton* levelButton_;
    QLabel* logoLabel_;
    LogoStore* logos_ = nullptr;
    QByteArray logoAddress_;
    QLabel* stationLabel_;
    ElidingLabel* titleLabel_;
    QToolButton* copyButton_;
    QToolButton* titlesButton_;
    QMenu* titlesMenu_;
    QLabel* statusLabel_;
    QLabel* recordingLabel_;
    QTimer* noteTimer_;
    SleepTimer* sleepTimer_ = nullptr;
    SongNotifier* songNotifier_ = nullptr;
    Alarm* alarm_ = nullptr;
    TrackRecorder* trackRecorder_ = nullptr;
    QToolButton* alarmButton_ = nullptr;
    TitleHistoryWindow* historyWindow_ = nullptr;
    QAction* allTitles_;
    QToolButton* sleepButton_ = nullptr;
    QMenu* sleepMenu_ = nullptr;
    QToolButton* sleepCount_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QString note_;          // shown in the status place for a moment
    QString recordingLost_; // why the recording stopped by itself, and what was kept
};

} // namespace tunemark

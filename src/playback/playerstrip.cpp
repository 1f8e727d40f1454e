/*
 * Builds the row of player controls with a status line under it and keeps both in step with a
 * StationPlayer. Clicks call the player, and the player's signals call the show functions, which
 * read its state afresh and redraw their part. Several messages compete for the status line, and
 * showState() ranks them: a short-lived note, the player's own text, a lost recording, then the
 * pause. The sleep timer, alarm, track recorder, song notifier and logo store are handed in after
 * construction, and the parts of the strip that belong to them appear only then.
 */
#include "playback/playerstrip.h"

#include "artwork/artwork.h"
#include "logos/logostore.h"
#include "platform/dialogrunner.h"
#include "platform/palette.h"
#include "playback/alarm.h"
#include "playback/sleeptimer.h"
#include "playback/songnotifier.h"
#include "playback/stationplayer.h"
#include "playback/titlehistorywindow.h"
#include "playback/trackrecorder.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QResizeEvent>
#include <QSlider>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tunemark {

// A one-line label that cuts its text with an ellipsis to the room it gets, rather than
// asking the layout for the width of whatever a station sends.
class ElidingLabel final : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent) : QLabel(parent) {
        // The text comes from stations, so anything in it that looks like markup is shown as plain
        // letters.
        setTextFormat(Qt::PlainText);
        // Ignored makes the layout disregard the width of the text; the minimum below keeps the
        // label from vanishing in a narrow strip.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }
    // The whole text is kept apart because text() returns the cut form; fullText() and every new
    // fit start from it.
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        fit();
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // The cut depends on the width, so it is made again from the whole text, and a label that
        // grows gets its letters back.
        fit();
    }

private:
    void fit() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, width())); }
    QString full_;
};

namespace {

// Holds each picture at single and double density, so that Qt can pick a sharp one on either kind
// of screen.
QIcon buttonIcon(artwork::PlayerButton which, bool withOnState = false) {
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0}) {
        icon.addPixmap(artwork::playerButton(which, artwork::playerButtonSize, dpr, false),
                       QIcon::Normal, QIcon::Off);
        // Only checkable buttons need a picture of their own for the checked state; without one,
        // QIcon falls back to the unchecked picture.
        if (withOnState)
            icon.addPixmap(artwork::playerButton(which, artwork::playerButtonSize, dpr, true),
                           QIcon::Normal, QIcon::On);
    }
    return icon;
}

QToolButton* roundButton(QWidget* parent, const char* name, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    // The buttons show no text, so the hint is also what a screen reader reads out. Code that
    // changes the tooltip later may have to change this name too.
    button->setAccessibleName(hint);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setIconSize(artwork::playerButtonSize);
    button->setCursor(Qt::PointingHandCursor);
    // Removing the border also removes the usual focus frame, so a dotted one is drawn for people
    // who move by keyboard.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 1px; }"
                                         "QToolButton:focus { border: 1px dotted %1; }")
                              .arg(palette::lightText.name()));
    return button;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

// "&" in a menu entry would mark the next letter as its key.
QString menuText(QString text) {
    // "R&B" becomes "R&&B", which the menu shows as "R&B" again.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// The widgets are made first, then laid out, then connected. The first display comes last, because
// the show functions touch nearly every widget made here.
PlayerStrip::PlayerStrip(StationPlayer& player, QWidget* parent)
    : QWidget(parent), player_(player), playIcon_(buttonIcon(artwork::PlayerButton::Play)),
      stopIcon_(buttonIcon(artwork::PlayerButton::Stop)) {
    setObjectName(QStringLiteral("playerStrip"));
    QPalette p = palette();
    p.setColor(QPalette::Window, palette::darkPanel);
    p.setColor(QPalette::WindowText, palette::lightText);
    setPalette(p);
    // A plain child widget does not paint its own background, so the dark panel colour would not
    // show without this.
    setAutoFillBackground(true);

    playButton_ = roundButton(this, "playButton", QStringLiteral("Play"));
    recordButton_ =
        roundButton(this, "recordButton",
                    QStringLiteral("Record the station into a file in your music folder"));
    recordButton_->setCheckable(true);
    recordButton_->setIcon(buttonIcon(artwork::PlayerButton::Record, true));
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setObjectName(QStringLiteral("volumeSlider"));
    volume_->setRange(0, 100);
    volume_->setPageStep(10);
    volume_->setFixedWidth(90);
    // Set before the slider is connected, so taking over the player's volume does not send it back
    // as a change.
    volume_->setValue(player_.volume());
    volume_->setToolTip(QStringLiteral("Volume %1%").arg(player_.volume()));
    volume_->setAccessibleName(QStringLiteral("Volume"));
    // The hint is empty because showLevelling() sets it, for the first time at the end of this
    // constructor.
    levelButton_ = roundButton(this, "levelButton", QString());
    levelButton_->setCheckable(true);
    levelButton_->setIcon(buttonIcon(artwork::PlayerButton::Level, true));

    logoLabel_ = new QLabel(this);
    logoLabel_->setObjectName(QStringLiteral("logoLabel"));
    logoLabel_->setFixedSize(artwork::playerButtonSize);
    logoLabel_->hide();
    stationLabel_ = new QLabel(this);
    stationLabel_->setObjectName(QStringLiteral("stationLabel"));
    stationLabel_->setTextFormat(Qt::PlainText);
    QFont bold = stationLabel_->font();
    bold.setBold(true);
    stationLabel_->setFont(bold);
    // A long station name gives way to the title, but keeps enough to be recognised.
    stationLabel_->setMaximumWidth(220);
    titleLabel_ = new ElidingLabel(this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyButton_ = roundButton(this, "copyButton", QStringLiteral("Copy the title"));
    copyButton_->setIcon(buttonIcon(artwork::PlayerButton::Copy));
    titlesButton_ = roundButton(this, "titlesButton", QStringLiteral("Titles heard so far"));
    titlesButton_->setIcon(buttonIcon(artwork::PlayerButton::Titles));
    titlesButton_->setPopupMode(QToolButton::InstantPopup);
    titlesMenu_ = new QMenu(titlesButton_);
    titlesMenu_->setObjectName(QStringLiteral("titlesMenu"));
    titlesButton_->setMenu(titlesMenu_);
    // Setting a style sheet replaces the one before, so the rules from roundButton() are repeated
    // and the new one is added to them.
    titlesButton_->setStyleSheet(titlesButton_->styleSheet() +
                                 QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // What goes wrong, and what was done, on a line of its own under the controls while
    // there is something to say: whole, wrapped at blanks when the strip is narrow.
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("playerStatusLabel"));
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setWordWrap(true);
    // With its width ignored, a long message wraps onto more lines instead of widening the window.
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLabel_->hide();
    recordingLabel_ = new QLabel(this);
    recordingLabel_->setObjectName(QStringLiteral("recordingLabel"));
    recordingLabel_->setTextFormat(Qt::PlainText);
    setTextColour(recordingLabel_, palette::accent);
    noteTimer_ = new QTimer(this);
    noteTimer_->setSingleShot(true);
    noteTimer_->setInterval(NoteMs);

    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(6, 2, 8, 2);
    lines->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    lines->addLayout(row);
    lines->addWidget(statusLabel_);
    row->addWidget(playButton_);
    row->addWidget(recordButton_);
    row->addSpacing(4);
    row->addWidget(volume_);
    row->addWidget(levelButton_);
    row->addSpacing(10);
    row->addWidget(logoLabel_);
    row->addWidget(stationLabel_);
    // The title alone has a stretch factor, so the spare width of the row goes to it.
    row->addWidget(titleLabel_, 3);
    row->addWidget(copyButton_);
    row->addWidget(titlesButton_);
    // Kept so that showSleepTimer() and showAlarm() can insert their buttons into the row later.
    row_ = row;
    row->addSpacing(8);
    row->addWidget(recordingLabel_);

    connect(playButton_, &QToolButton::clicked, this, &PlayerStrip::togglePlay);
    connect(recordButton_, &QToolButton::clicked, this, &PlayerStrip::toggleRecording);
    // Slider and player are connected both ways. The circle ends because setValue() emits nothing
    // when the value is unchanged; the levelling button relies on the same behaviour of
    // setChecked().
    connect(volume_, &QSlider::valueChanged, &player_, &StationPlayer::setVolume);
    connect(levelButton_, &QToolButton::toggled, &player_, &StationPlayer::setLevelling);
    connect(&player_, &StationPlayer::levellingChanged, this, &PlayerStrip::showLevelling);
    connect(copyButton_, &QToolButton::clicked, this, [this] { copyTitle(player_.title()); });
    connect(titlesMenu_, &QMenu::aboutToShow, this, &PlayerStrip::fillTitlesMenu);
    // In the strip for its key, anywhere in the window, and in the titles' menu.
    allTitles_ = new QAction(QStringLiteral("All titles heard..."), this);
    allTitles_->setObjectName(QStringLiteral("allTitles"));
    allTitles_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    allTitles_->setShortcutContext(Qt::WindowShortcut);
    connect(allTitles_, &QAction::triggered, this, &PlayerStrip::showTitleHistory);
    addAction(allTitles_);
    // With the note gone, showState() brings back whatever message it was covering.
    connect(noteTimer_, &QTimer::timeout, this, [this] {
        note_.clear();
        showState();
    });

    connect(&player_, &StationPlayer::stateChanged, this, &PlayerStrip::showState);
    connect(&player_, &StationPlayer::statusTextChanged, this, &PlayerStrip::showState);
    connect(&player_, &StationPlayer::stationChanged, this, &PlayerStrip::showStation);
    connect(&player_, &StationPlayer::titleChanged, this, &PlayerStrip::showTitle);
    connect(&player_, &StationPlayer::volumeChanged, this, [this](int percent) {
        volume_->setValue(percent);
        volume_->setToolTip(QStringLiteral("Volume %1%").arg(percent));
    });
    connect(&player_, &StationPlayer::recordingChanged, this, &PlayerStrip::showRecording);
    connect(&player_, &StationPlayer::recordingProgress, this, &PlayerStrip::showRecording);
    connect(&player_, &StationPlayer::recordingFailed, this, [this](const QString& words) {
        recordingLost_ = words;
        showState();
    });
    // Qt calls slots in the order they were connected, so this runs after showStation(). The loss
    // belonged to the station before and is dropped with it.
    connect(&player_, &StationPlayer::stationChanged, this, [this] {
        recordingLost_.clear();
        showState();
    });

    showStation();
    showState();
    showRecording();
    showLevelling();
}

void PlayerStrip::showLevelling() {
    const bool on = player_.levelling();
    levelButton_->setChecked(on);
    const QString hint = on ? QStringLiteral("Even loudness is on: click to play every station "
                                             "as it is sent")
                            : QStringLiteral("Even loudness: play quiet and loud stations alike");
    levelButton_->setToolTip(hint);
    levelButton_->setAccessibleName(hint);
}

QString PlayerStrip::stationText() const {
    return stationLabel_->text();
}

QString PlayerStrip::titleText() const {
    return titleLabel_->fullText();
}

QString PlayerStrip::statusText() const {
    return statusLabel_->text();
}

QString PlayerStrip::recordingText() const {
    return recordingLabel_->text();
}

void PlayerStrip::showState() {
    const bool active = player_.isActive();
    playButton_->setIcon(active ? stopIcon_ : playIcon_);
    const QString hint = active ? QStringLiteral("Stop") : QStringLiteral("Play");
    playButton_->setToolTip(hint);
    playButton_->setAccessibleName(hint);
    // Buffering counts as streaming here, while connecting and waiting for a new try do not.
    const bool streaming = player_.state() == StationPlayer::State::Playing ||
                           player_.state() == StationPlayer::State::Buffering;
    // A running recording keeps the button enabled even without a stream, otherwise it could not
    // be stopped from here.
    recordButton_->setEnabled(streaming || player_.isRecording());

    // A note covers the player's text for a while but does not replace it: the text is read from
    // the player again once the note is cleared.
    QString status = note_.isEmpty() ? player_.statusText() : note_;
    // A recording that stopped by itself is said until the person records again or moves on.
    const bool recordingLost = status.isEmpty() && !recordingLost_.isEmpty();
    if (recordingLost)
        status = recordingLost_;
    if (status.isEmpty() && player_.state() == StationPlayer::State::Paused)
        status = QStringLiteral("Paused");
    // Only words that report a failure get the accent colour. "Title copied" stays in the normal
    // colour even while the player is in the Failed state.
    const bool failed =
        recordingLost || (note_.isEmpty() && player_.state() == StationPlayer::State::Failed);
    setTextColour(statusLabel_, failed ? palette::accent.lighter(120) : palette::lightText);
    statusLabel_->setText(status);
    // Hiding the empty label gives its line back, so the strip is only as tall as it needs to be.
    statusLabel_->setVisible(!status.isEmpty());
    showTitle();
}

void PlayerStrip::showStation() {
    stationLabel_->setText(player_.stationName());
    stationLabel_->setVisible(player_.hasStation());
    showLogo();
    showTitle();
}

void PlayerStrip::showLogos(LogoStore& store) {
    logos_ = &store;
    // The store reports every logo that arrives, so only the one for the address shown here leads
    // to a redraw.
    connect(&store, &LogoStore::arrived, this, [this](const QByteArray& address) {
        if (address == logoAddress_)
            showLogo();
    });
    showLogo();
}

void PlayerStrip::setStationLogo(const QByteArray& address) {
    logoAddress_ = address;
    showLogo();
}

QPixmap PlayerStrip::logoPicture() const {
    // Asks whether the label is shown within the strip rather than on the screen, so the answer is
    // also right while the window itself is hidden.
    return logoLabel_->isVisibleTo(this) ? logoLabel_->pixmap() : QPixmap();
}

void PlayerStrip::showLogo() {
    // Without a store or a station there is nothing to draw, and the hidden label takes no room in
    // the row.
    if (!logos_ || !player_.hasStation()) {
        logoLabel_->hide();
        return;
    }
    const QSize size = logoLabel_->size();
    const qreal dpr = devicePixelRatioF();
    const QImage logo = logos_->logo(logoAddress_);
    QPixmap picture;
    // No picture for this address, perhaps not yet: a cover made from the station's name stands in
    // until arrived calls this again.
    if (logo.isNull()) {
        picture = artwork::stationCover(player_.stationName(), size, dpr);
    } else {
        // Scaled to real pixels and then marked with the ratio. On a screen with ratio 2, a label
        // 20 wide gets a picture of up to 40 pixels that is drawn 20 wide; without the mark it
        // would be drawn twice as large.
        picture = QPixmap::fromImage(
            logo.scaled(size * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        picture.setDevicePixelRatio(dpr);
    }
    logoLabel_->setPixmap(picture);
    logoLabel_->show();
}

void PlayerStrip::showTitle() {
    const QString title = player_.title();
    if (!player_.hasStation())
        titleLabel_->setFullText(QStringLiteral("Double-click a station to play it here"));
    else
        titleLabel_->setFullText(title);
    // Follows the player's title, not the label, which may hold the hint for an empty strip.
    copyButton_->setEnabled(!title.isEmpty());
}

void PlayerStrip::showRecording() {
    // A click has already flipped the checkable button, so this also sets it back when a recording
    // could not start. Recording hangs on clicked, which setChecked() does not emit, so nothing is
    // started or stopped by it.
    recordButton_->setChecked(player_.isRecording());
    recordButton_->setToolTip(
        player_.isRecording()
            ? QStringLiteral("Stop recording (into %1)").arg(player_.recordingPath())
            : QStringLiteral("Record the station into a file in your "
                             "music folder"));
    QString recording;
    if (player_.isRecording()) {
        // Minutes are not turned into hours: 125 s reads "2:05" and 3725 s reads "62:05".
        const qint64 seconds = player_.recordedSeconds();
        recording = QStringLiteral("Recording %1:%2")
                        .arg(seconds / 60)
                        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
        // Nothing taken from the stream yet (the first second) says nothing about the size.
        if (player_.recordedBytes() > 0)
            recording += QStringLiteral(" \u00b7 ") +
                         QLocale().formattedDataSize(player_.recordedBytes(), 1,
                                                     QLocale::DataSizeTraditionalFormat);
    }
    recordingLabel_->setText(recording);
    recordingLabel_->setVisible(player_.isRecording());
    // Whether the record button is enabled depends on isRecording(). showState() must not call
    // back into this function, or the two would never end.
    showState();
}

void PlayerStrip::togglePlay() {
    if (!player_.hasStation()) {
        // The player has nothing to resume, so the choice of a station is left to whoever listens
        // to this signal.
        emit playWanted();
        return;
    }
    player_.togglePlay();
}

void PlayerStrip::toggleRecording() {
    // Either direction counts as an answer to a lost recording, so its message goes before
    // anything else is shown.
    recordingLost_.clear();
    if (player_.isRecording()) {
        player_.stopRecording();
        // The path is asked for after the stop, so this relies on the player still knowing the
        // file it has just closed.
        note(QStringLiteral("Saved %1").arg(player_.recordingPath()));
        return;
    }
    // On failure the reason goes into the status line, and showRecording() then releases the
    // button that the click pressed down.
    if (!player_.startRecording())
        note(player_.recordingError());
    showRecording();
}

void PlayerStrip::copyTitle(const QString& title) {
    // An empty title leaves the clipboard as it is instead of wiping what the person copied
    // before.
    if (title.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(title);
    note(QStringLiteral("Title copied"));
}

void PlayerStrip::fillTitlesMenu() {
    // The menu is built anew each time it opens. clear() deletes the actions the menu owns, but
    // allTitles_ belongs to the strip, so it survives and is added again below.
    titlesMenu_->clear();
    const TitleHistory& history = player_.history();
    if (history.size() == 0)
        titlesMenu_->addAction(QStringLiteral("No titles yet"))->setEnabled(false);
    for (int row = 0; row < std::min(history.size(), ListedTitles); ++row) {
        const QString text = history.data(history.index(row)).toString();
        // The entry shows the list's display text, but only the bare title is copied. It is
        // captured by value, since the row may hold another title by the time of the click.
        const QString title = history.entry(row).title;
        QAction* action = titlesMenu_->addAction(menuText(text));
        action->setToolTip(QStringLiteral("Copy this title"));
        connect(action, &QAction::triggered, this, [this, title] { copyTitle(title); });
    }
    titlesMenu_->addSeparator();
    if (trackRecorder_) {
        const bool recording = trackRecorder_->isRecording();
        QAction* track = titlesMenu_->addAction(
            recording ? QStringLiteral("Stop recording tracks")
                      : QStringLiteral("Record this track (a file for each title)"));
        track->setObjectName(QStringLiteral("recordTrack"));
        const bool streaming = player_.state() == StationPlayer::State::Playing ||
                               player_.state() == StationPlayer::State::Buffering;
        // Stopping is possible at any time, starting only while the station streams.
        track->setEnabled(recording || streaming);
        // The state is asked again on the click, because a recording may have ended while the menu
        // was open.
        connect(track, &QAction::triggered, this, [this] {
            if (trackRecorder_->isRecording())
                trackRecorder_->stop();
            else if (!trackRecorder_->start())
                note(player_.recordingError());
        });
    }
    titlesMenu_->addAction(allTitles_);
    if (songNotifier_) {
        QAction* notify = titlesMenu_->addAction(QStringLiteral(
            "Show each new title on the desktop while Tunemark is in the background"));
        notify->setObjectName(QStringLiteral("songNotifications"));
        notify->setCheckable(true);
        // Set before the connection is made, so showing the current setting does not write it
        // back.
        notify->setChecked(songNotifier_->isEnabled());
        connect(notify, &QAction::toggled, songNotifier_, &SongNotifier::setEnabled);
    }
}

void PlayerStrip::showSleepTimer(SleepTimer& timer) {
    // A second call would add the buttons and connections twice, so only the first one counts.
    if (sleepTimer_)
        return;
    sleepTimer_ = &timer;
    sleepButton_ =
        roundButton(this, "sleepButton", QStringLiteral("Sleep timer: stop playing later"));
    sleepButton_->setIcon(buttonIcon(artwork::PlayerButton::Sleep));
    sleepButton_->setPopupMode(QToolButton::InstantPopup);
    sleepButton_->setStyleSheet(sleepButton_->styleSheet() +
                                QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    sleepMenu_ = new QMenu(sleepButton_);
    sleepMenu_->setObjectName(QStringLiteral("sleepMenu"));
    for (const int minutes : SleepTimer::PresetMinutes) {
        QAction* action = sleepMenu_->addAction(QStringLiteral("Stop in %1 minutes").arg(minutes));
        // The number is part of the object name: a preset of 30 minutes is found as "sleep30".
        action->setObjectName(QStringLiteral("sleep%1").arg(minutes));
        connect(action, &QAction::triggered, this,
                [this, minutes] { sleepTimer_->startMinutes(minutes); });
    }
    QAction* typed = sleepMenu_->addAction(QStringLiteral("Stop after a time you type..."));
    typed->setObjectName(QStringLiteral("sleepTyped"));
    connect(typed, &QAction::triggered, this, &PlayerStrip::askSleepTime);
    sleepMenu_->addSeparator();
    QAction* cancel = sleepMenu_->addAction(QStringLiteral("Cancel the sleep timer"));
    cancel->setObjectName(QStringLiteral("sleepCancel"));
    connect(cancel, &QAction::triggered, sleepTimer_, &SleepTimer::cancel);
    // The menu is built once, so whether there is anything to cancel is looked up each time it
    // opens.
    connect(sleepMenu_, &QMenu::aboutToShow, this,
            [this, cancel] { cancel->setEnabled(sleepTimer_->isRunning()); });
    sleepButton_->setMenu(sleepMenu_);

    // The time left, in the accent colour; a click cancels.
    sleepCount_ = new QToolButton(this);
    sleepCount_->setObjectName(QStringLiteral("sleepCountButton"));
    sleepCount_->setAutoRaise(true);
    sleepCount_->setFocusPolicy(Qt::StrongFocus);
    sleepCount_->setCursor(Qt::PointingHandCursor);
    sleepCount_->setToolTip(QStringLiteral("Cancel the sleep timer"));
    sleepCount_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; color: %1; }"
                       "QToolButton:focus { border: 1px dotted %2; }")
            .arg(palette::accent.lighter(130).name(), palette::lightText.name()));
    connect(sleepCount_, &QToolButton::clicked, this, [this] {
        sleepTimer_->cancel();
        note(QStringLiteral("Sleep timer cancelled"));
    });

    // After the titles button: the timer belongs to what plays, not to one title.
    const int at = row_->indexOf(titlesButton_) + 1;
    row_->insertWidget(at, sleepButton_);
    row_->insertWidget(at + 1, sleepCount_);
    // Added to a strip that may already be on the screen.
    sleepButton_->show();
    connect(sleepTimer_, &SleepTimer::changed, this, &PlayerStrip::showSleep);
    connect(sleepTimer_, &SleepTimer::finished, this,
            [this] { note(QStringLiteral("Stopped by the sleep timer")); });
    showSleep();
}

void PlayerStrip::showAlarm(Alarm& alarm) {
    if (alarm_)
        return;
    alarm_ = &alarm;
    alarmButton_ = roundButton(this, "alarmButton", QString());
    connect(alarmButton_, &QToolButton::clicked, this, &PlayerStrip::editAlarm);
    // After the countdown when the sleep timer is already there, else right after the titles
    // button. If the timer comes later it is inserted before the alarm, so the order is the same
    // either way.
    const int at = sleepButton_ ? row_->indexOf(sleepCount_) + 1 : row_->indexOf(titlesButton_) + 1;
    row_->insertWidget(at, alarmButton_);
    alarmButton_->show();
    connect(alarm_, &Alarm::changed, this, &PlayerStrip::showAlarmPlan);
    connect(alarm_, &Alarm::rang, this, [this] {
        // The name is read when the signal comes, so the note names what the alarm is playing at
        // that moment.
        note(QStringLiteral("Good morning: the alarm plays %1").arg(alarm_->ringingStation()));
    });
    showAlarmPlan();
}

void PlayerStrip::showAlarmPlan() {
    // Whether a next ring is known decides both the lit picture and the hint.
    const auto next = alarm_->nextRing();
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0})
        icon.addPixmap(artwork::playerButton(artwork::PlayerButton::Alarm,
                                             artwork::playerButtonSize, dpr, next.has_value()));
    alarmButton_->setIcon(icon);
    const QString hint = next ? QStringLiteral("Alarm: %1. Click to change it")
                                    .arg(QLocale().toString(*next, QStringLiteral("dddd HH:mm")))
                              : QStringLiteral("Alarm: wake to a station");
    alarmButton_->setToolTip(hint);
    alarmButton_->setAccessibleName(hint);
}

void PlayerStrip::editAlarm() {
    // The dialog is filled from a copy, so Cancel leaves the alarm exactly as it was.
    const AlarmPlan plan = alarm_->plan();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("alarmDialog"));
    dialog.setWindowTitle(QStringLiteral("Alarm"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* on = new QCheckBox(QStringLiteral("&Wake me at"), &dialog);
    on->setObjectName(QStringLiteral("alarmOnBox"));
    on->setChecked(plan.on);
    auto* time = new QTimeEdit(plan.at, &dialog);
    time->setObjectName(QStringLiteral("alarmTimeEdit"));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(on);
    timeRow->addWidget(time);
    timeRow->addStretch();
    layout->addLayout(timeRow);
    auto* daysRow = new QHBoxLayout;
    QList<QCheckBox*> days;
    for (int day = 1; day <= 7; ++day) {
        auto* box = new QCheckBox(QLocale().dayName(day, QLocale::ShortFormat), &dialog);
        box->setObjectName(QStringLiteral("alarmDay%1").arg(day));
        // Qt numbers the days from 1 for Monday to 7 for Sunday, while the plan's bits start at 0.
        // Wednesday is day 3, so bit 2, which has the value 4.
        box->setChecked(plan.days & (1 << (day - 1)));
        daysRow->addWidget(box);
        days << box;
    }
    layout->addLayout(daysRow);
    auto* stationLabel = new QLabel(QStringLiteral("&Station:"), &dialog);
    auto* station = new QComboBox(&dialog);
    station->setObjectName(QStringLiteral("alarmStationBox"));
    stationLabel->setBuddy(station);
    station->addItem(QStringLiteral("The last station played"), QByteArray());
    // A favourite without a name is listed by its key, so that no line is blank. The key travels
    // with each entry as its data and is what the plan stores.
    for (const AlarmStation& favourite : alarm_->favourites())
        station->addItem(favourite.name.isEmpty() ? QString::fromUtf8(favourite.key)
                                                  : favourite.name,
                         favourite.key);
    // findData() returns -1 for a station that is no longer among the favourites; that becomes
    // entry 0, the last station played. Pressing Ok then saves that choice.
    station->setCurrentIndex(std::max(0, station->findData(plan.station)));
    auto* stationRow = new QHBoxLayout;
    stationRow->addWidget(stationLabel);
    stationRow->addWidget(station, 1);
    layout->addLayout(stationRow);
    auto* hint = new QLabel(
        QStringLiteral("Tick no day to wake once. If the station does not play within half a "
                       "minute, the next favourite plays, else a tone. The alarm rings only "
                       "while Tunemark runs."),
        &dialog);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (runModal(dialog) != QDialog::Accepted)
        return;
    // Starts from an empty plan, so days that were unticked do not linger. Monday and Friday
    // together give 1 + 16 = 17, and no day at all gives 0, which rings once.
    AlarmPlan chosen;
    chosen.on = on->isChecked();
    chosen.at = time->time();
    for (int day = 0; day < 7; ++day)
        if (days[day]->isChecked())
            chosen.days |= 1 << day;
    chosen.station = station->currentData().toByteArray();
    alarm_->setPlan(chosen);
    // Read after setPlan(), which works out the next time anew. A plan that is off has none, and
    // then no note appears.
    if (const auto next = alarm_->nextRing())
        note(QStringLiteral("The alarm rings %1")
                 .arg(QLocale().toString(*next, QStringLiteral("dddd HH:mm"))));
}

void PlayerStrip::showTrackRecorder(TrackRecorder& recorder) {
    // From now on fillTitlesMenu() offers track recording; nothing changes in the row itself.
    trackRecorder_ = &recorder;
    connect(trackRecorder_, &TrackRecorder::trackSaved, this,
            [this](const QString& path) { note(QStringLiteral("Saved %1").arg(path)); });
}

void PlayerStrip::showSongNotifier(SongNotifier& notifier) {
    // Only remembered here: the menu is filled at each opening, so the switch appears the next
    // time it is shown.
    songNotifier_ = &notifier;
}

void PlayerStrip::showSleep() {
    const bool running = sleepTimer_->isRunning();
    // The moon lights up while the timer runs.
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0})
        icon.addPixmap(artwork::playerButton(artwork::PlayerButton::Sleep,
                                             artwork::playerButtonSize, dpr, running));
    sleepButton_->setIcon(icon);
    sleepCount_->setVisible(running);
    // The text is left alone while the timer is off, since the button is hidden then.
    if (running) {
        const QString left = sleepTimer_->remainingText();
        sleepCount_->setText(QStringLiteral("Sleep %1 \u00d7").arg(left));
        // The visible text ends in a cross as the sign for closing, which a screen reader could
        // not explain, so the accessible name says in words what a click does.
        sleepCount_->setAccessibleName(
            QStringLiteral("Sleep timer: %1 left. Click to cancel").arg(left));
    }
}

void PlayerStrip::askSleepTime() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("sleepTimeDialog"));
    dialog.setWindowTitle(QStringLiteral("Sleep timer"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(
        QStringLiteral("Stop playing after how many minutes, or at what time (such as 23:30)?"),
        &dialog);
    label->setWordWrap(true);
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("sleepTimeField"));
    label->setBuddy(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(buttons);
    if (runModal(dialog) != QDialog::Accepted)
        return;
    // The current time is passed in because an answer such as 23:30 becomes a delay only in
    // relation to now.
    const auto delay = sleepDelayFromText(field->text(), QTime::currentTime());
    // Text that cannot be understood leaves a timer that is already running untouched.
    if (!delay) {
        note(QStringLiteral("Type minutes, such as 25, or a time, such as 23:30"));
        return;
    }
    sleepTimer_->start(*delay);
}

void PlayerStrip::showTitleHistory() {
    // Made at the first request and then reused. The strip is its parent and deletes it, and its
    // messages go through note() into the same status line.
    if (!historyWindow_) {
        historyWindow_ = new TitleHistoryWindow(player_.history(), this);
        connect(historyWindow_, &TitleHistoryWindow::noted, this, &PlayerStrip::note);
    }
    historyWindow_->show();
    // show() does nothing for a window that is already open, perhaps behind others, so it is also
    // brought to the front and given the focus.
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

void PlayerStrip::note(const QString& text) {
    note_ = text;
    // Starting a running timer begins its time again, so a note that replaces another is shown for
    // the full NoteMs.
    noteTimer_->start();
    showState();
}

} // namespace tunemark

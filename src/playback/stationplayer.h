// The built-in player: one station at a time through libmpv, with its title, the volume the
// listener set last, reconnects when a stream drops, and recording to the music folder.
#pragma once

#include "platform/memoryreuse.h"
#include "playback/titlehistory.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <optional>

struct mpv_handle;
struct mpv_event;
struct mpv_event_log_message;

namespace tunemark {

// Everything runs on the thread that owns the player. libmpv decodes and plays on threads of
// its own; its wakeup callback only posts a call into this object's event loop, where the
// events are read, so no state is shared between threads.
class StationPlayer final : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultVolume = 100;

    enum class State {
        Stopped,
        Paused,     // stopped by a pause; play() starts the same station afresh
        Connecting, // the first connection to a station chosen now
        Buffering,  // connected, waiting for enough audio
        Playing,
        Reconnecting, // the stream dropped or did not answer; the next try is on a timer
        Failed,       // given up; statusText() says why
    };
    Q_ENUM(State)

    struct Options {
        // mpv's audio output driver; "null" plays without a sound device. Empty: mpv's own
        // choice among the desktop's sound systems.
        QString audioOutput;
        // Where recordings go. Empty: the XDG music folder, looked up when a recording starts.
        QString recordingFolder;
        // The first wait before a new try; later waits double up to LongestRetryMs.
        int firstRetryMs = FirstRetryMs;
    };

    static constexpr int FirstRetryMs = 1000;
    static constexpr int LongestRetryMs = 30000;
    // A station that never played is given up after this many failed connections, or at its
    // first answer when that holds no audio; one that played is tried again for as long as the
    // listener leaves it on.
    static constexpr int AttemptsBeforeGivingUp = 5;
    // After playing this long, a drop starts the waits from the first again.
    static constexpr int SteadyPlayMs = 10000;
    // Volume changes are written to the settings once the slider rests this long.
    static constexpr int VolumeSaveDelayMs = 500;
    // A file that did not grow while mpv took this much of the stream for it is no longer
    // being written: four of mpv's blocks of 256 KiB.
    static constexpr qint64 RecordingLagLimit = 1024 * 1024;

    static inline const QString DroppedText =
        QStringLiteral("The station stopped sending; trying again");
    static inline const QString NoAnswerText =
        QStringLiteral("The station does not answer; trying again");
    // A station may be given a few addresses (a directory that lists it twice, or gives two
    // addresses for it); they are tried in turn when one fails, and so are the streams of a
    // playlist the station sends (the versions of an HLS stream, the entries of a PLS).
    static constexpr int MaxStationStreams = 4;
    // Entries of one try, nested playlists and all, after which the try counts as failed.
    static constexpr int MaxEntriesPerTry = 32;
    static inline const QString NotFollowedText =
        QStringLiteral("The station's playlist points somewhere Tunemark does not go");
    static inline const QString NoAudioOutputText = QStringLiteral(
        "No audio output works: Tunemark found no sound device it can play on. Check the sound "
        "settings, or choose \"Hand to this player\" under Configure.");

    explicit StationPlayer(const Options& options, QObject* parent = nullptr);
    explicit StationPlayer(QObject* parent = nullptr) : StationPlayer(Options(), parent) {}
    ~StationPlayer() override;
    StationPlayer(const StationPlayer&) = delete;
    StationPlayer& operator=(const StationPlayer&) = delete;

    // Starts the station (an http or https address: a stream, a PLS or M3U playlist, HLS).
    void play(const QString& name, const QString& url) { play(name, QStringList{url}); }
    // Starts the station at the first of its addresses; when that fails after its tries, the
    // others are tried once each in turn (at most MaxStationStreams in all) before the player
    // gives up.
    void play(const QString& name, const QStringList& streams);
    // The last station again (one waiting for its next try tries now); nothing when there was
    // none.
    void play();
    void stop();
    // Live radio cannot wait for the listener: a pause closes the stream as stop does, and
    // play() starts it again where it is now.
    void pause();
    // Play when nothing plays, else stop: the strip's one button.
    void togglePlay();

    State state() const { return state_; }
    // Connecting, buffering, playing or between tries: the listener wants to hear it.
    bool isActive() const;
    bool hasStation() const { return !url_.isEmpty(); }
    // What is happening, in plain words; empty while the station simply plays.
    QString statusText() const { return status_; }
    QString stationName() const { return name_; }
    QString stationUrl() const { return url_; }
    // The station's addresses, as play() was given them.
    QStringList stationStreams() const { return streams_; }
    // The address being tried or played now.
    QString streamUrl() const { return streams_.value(streamIndex_); }
    // What plays now, as the stream names it; empty when it names nothing.
    QString title() const { return title_; }

    // 0 to 100, remembered in the settings (value "volume") for the next start.
    int volume() const { return volume_; }
    void setVolume(int percent);
    // A factor on the volume from 0 to 1 for fades (the sleep timer's, an alarm's rise): the
    // volume set stays as it is, in the settings and on the slider; mpv plays at the product.
    void setFadeLevel(double level);
    double fadeLevel() const { return fadeLevel_; }
    // The volume mpv plays at now, as mpv reports it; nothing when the player did not start.
    std::optional<double> outputVolume() const;

    // Keeps the loudness even across stations and within one (mpv's dynaudnorm filter);
    // remembered in the settings (value "levelling") for the next start.
    void setLevelling(bool on);
    bool levelling() const { return levelling_; }
    // The audio filters mpv runs, as mpv lists them; empty when none runs.
    QString audioFilters() const;
    // The sample format mpv hands the sound device ("s16", "floatp", ...); empty while no
    // audio plays.
    QString audioOutputFormat() const;
    // Frames of 150 ms over a window of 15: about a second of delay, rather than the 8 s of
    // the filter's defaults, so a station still starts at once.
    static inline const QByteArray LevellingFilter =
        QByteArrayLiteral("lavfi=[dynaudnorm=f=150:g=15:p=0.9:m=10]");

    // How much of a stream mpv keeps: a live station needs a few seconds read ahead, not the
    // defaults made for files (1000 s and 150 MiB ahead, 50 MiB behind), which a station that
    // sends faster than it plays, or a stream at a high bit rate, fills.
    static constexpr int CacheSeconds = 10;
    static inline const QByteArray CacheAheadBytes = QByteArrayLiteral("4MiB");
    static inline const QByteArray CacheBehindBytes = QByteArrayLiteral("256KiB");
    // The value mpv holds for one of its options or properties, as text; empty when it has
    // none by that name or the player did not start.
    QString mpvValue(const char* name) const;

    // Seconds of the stream played since it (re)connected; nothing while no stream is open.
    std::optional<double> timePosition() const;

    // Keeps the stream as it arrives in a new file of the recording folder, named from the
    // station and the time. Only while a station plays or buffers. False, with the reason in
    // recordingError(), when no file can be made there.
    bool startRecording();
    void stopRecording();
    // Names the recording's files from a track's title ("Artist - Title.mp3") rather than
    // from the station and the time. While recording, a new title ends the file and goes on
    // in one of the new name; empty: the next file goes by the station and the time again.
    void setRecordingTrack(const QString& title);
    bool isRecording() const { return recordingWanted_; }
    // The file being written, or the last one written; empty before the first recording.
    QString recordingPath() const { return recordingPath_; }
    // Bytes of this recording, all its files together: what is on disk, and what mpv has taken
    // from the stream since the file being written last grew (mpv writes to disk in blocks of
    // a quarter megabyte, some seconds apart), so the size grows from the first second.
    qint64 recordedBytes() const { return recordedBytes_; }
    // Seconds since Record was pressed.
    qint64 recordedSeconds() const;
    // Why the last recording could not start, or why it stopped by itself.
    QString recordingError() const { return recordingError_; }
    QString recordingFolder() const;

    TitleHistory& history() { return history_; }

signals:
    void stateChanged(tunemark::StationPlayer::State state);
    void statusTextChanged(const QString& text);
    void stationChanged();
    // The station's sound started: mpv began playing the stream it opened, once per opening.
    void soundStarted();
    void titleChanged(const QString& title);
    void volumeChanged(int percent);
    void levellingChanged(bool on);
    void recordingChanged(bool recording);
    // Once a second while recording, with recordedBytes().
    void recordingProgress(qint64 bytes);
    // The recording stopped by itself since its file could not be written (a full disk, say);
    // the words say what was kept and where, as recordingError() does.
    void recordingFailed(const QString& words);

private:
    static void wakeup(void* context);
    void readEvents();
    void handleEvent(const mpv_event& event);
    void fileEnded(const mpv_event& event);
    // Failover: which of the station's streams is tried, and what the strip says of it.
    void startFile(qint64 entry);
    void checkAddress(quint64 hookId);
    bool endsBeforeLastEntry(qint64 entry) const;
    bool tryNextStream();
    void switchStreamAfterDrops();
    QString playingText() const;
    QString givingUpText(int error) const;
    void logMessage(const mpv_event_log_message& message);
    void setState(State state, const QString& status = {});
    void load();
    void retry();
    int retryDelayMs(int attempt) const;
    void closeStream(State state);
    void setTitle(const QString& title);
    bool openRecordingFile();
    void closeRecordingFile();
    void endRecording();
    void recordingWriteFailed();
    void measureRecording();
    qint64 streamPosition() const;
    void saveVolume();
    void applyVolume();

    Options options_;
    mpv_handle* mpv_ = nullptr;
    // Set while a call to readEvents() is on its way, so a burst of events posts one call.
    std::atomic<bool> wakeupPosted_{false};

    State state_ = State::Stopped;
    QString status_;
    QString name_;
    QString url_;
    QString title_;
    bool wanted_ = false;       // the listener wants the station to play
    bool loadPending_ = false;  // a load was asked for and has not started yet
    bool soundPending_ = false; // a stream was loaded and has not started playing yet
    bool everLoaded_ = false;   // the station opened at least once since play()
    bool pausedForCache_ = false;
    qint64 currentEntry_ = -1; // mpv's id of the stream being played
    QStringList streams_;      // the station's addresses, url_ first
    int streamIndex_ = 0;      // of the one tried now
    qint64 loadedEntry_ = -1;  // mpv's id of the address we loaded, once it started
    // The entries that address's playlist opened into, and which of them plays.
    qint64 playlistFirstEntry_ = -1;
    int playlistEntries_ = 0;
    int playlistIndex_ = 0;
    int entriesThisTry_ = 0;
    bool addressRefused_ = false; // this try met an address that is not followed
    int attempts_ = 0;            // failed tries in a row
    QElapsedTimer steady_;        // since the stream last opened
    // While mpv opens a stream: the 10 MiB its format probe takes go back to the system.
    std::optional<LargeBlocksMapped> opening_;
    QTimer retryTimer_;

    int volume_ = DefaultVolume;
    double fadeLevel_ = 1;
    bool levelling_ = false;
    QTimer volumeSaveTimer_;

    bool recordingWanted_ = false;
    bool recordingOpen_ = false;
    QString recordingPath_;
    QString recordingTrack_;
    QString recordingError_;
    QStringList recordingFiles_; // of this recording: one more after each reconnect
    qint64 recordedBytes_ = 0;
    qint64 recordingStreamStart_ = -1;    // the stream's byte position when the file was opened
    qint64 recordingLastSize_ = 0;        // of the file being written, when last measured
    qint64 recordingTakenAtLastSize_ = 0; // bytes mpv had taken for it when it last grew
    QElapsedTimer recordingClock_;
    QTimer recordingTimer_;

    TitleHistory history_;
};

} // namespace tunemark

#include "playback/stationplayer.h"

#include "model/settings.h"
#include "playback/playerlog.h"
#include "playback/recordingname.h"
#include "playback/streamtitle.h"

#include <tunemark/version.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>

namespace tunemark {
namespace {

// Reply ids of the properties we observe.
enum Observed : quint64 { MetadataId = 1, PausedForCacheId, BufferingId };
// Reply id of the hook that sees each address before mpv opens it.
constexpr quint64 OnLoadHookId = 100;

// mpv hands a stream's tags over as the stream sent them: an ICY title is often ISO-8859-1, so
// the bytes stay bytes until streamTitle decodes them.
StreamMetadata metadataOf(const mpv_node& node) {
    StreamMetadata metadata;
    if (node.format != MPV_FORMAT_NODE_MAP || node.u.list == nullptr)
        return metadata;
    const mpv_node_list& list = *node.u.list;
    for (int i = 0; i < list.num; ++i) {
        const mpv_node& value = list.values[i];
        if (value.format == MPV_FORMAT_STRING && list.keys[i] && value.u.string)
            metadata.insert(QByteArray(list.keys[i]), QByteArray(value.u.string));
    }
    return metadata;
}

// mpv read what the station sent and found no audio in it.
bool answersWithNoAudio(int error) {
    return error == MPV_ERROR_UNKNOWN_FORMAT || error == MPV_ERROR_NOTHING_TO_PLAY;
}

QString failureText(int error) {
    return answersWithNoAudio(error) ? QStringLiteral("The station sends nothing Tunemark can play")
                                     : QStringLiteral("The station cannot be reached");
}

// "second", "third": which of the station's streams plays, counted from 0.
QString ordinal(int index) {
    static const char* const words[] = {"first", "second", "third", "fourth", "fifth"};
    return index >= 0 && index < int(std::size(words)) ? QString::fromLatin1(words[index])
                                                       : QStringLiteral("next");
}

// A name that is not there yet: "name.ext", else "name (2).ext" and so on.
QString freshPath(const QString& folder, const QString& fileName) {
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    QString path = QDir(folder).filePath(fileName);
    for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
        path = QDir(folder).filePath(QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix));
    return path;
}

} // namespace

StationPlayer::StationPlayer(const Options& options, QObject* parent)
    : QObject(parent), options_(options), history_(this) {
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &StationPlayer::retry);
    volumeSaveTimer_.setSingleShot(true);
    connect(&volumeSaveTimer_, &QTimer::timeout, this, &StationPlayer::saveVolume);
    recordingTimer_.setInterval(1000);
    connect(&recordingTimer_, &QTimer::timeout, this, [this] {
        measureRecording();
        emit recordingProgress(recordedBytes());
    });

    if (const auto stored = storedSetting(setting::Volume))
        volume_ = std::clamp(*stored, 0, 100);
    levelling_ = readSetting(setting::Levelling);

    sendSoundLibrariesToPlayerLog();
    // libmpv refuses to start under a locale that writes numbers with a comma, and the Qt
    // application has set the user's locale; Qt's own number formatting does not use it.
    std::setlocale(LC_NUMERIC, "C");
    mpv_ = mpv_create();
    if (!mpv_) {
        setState(State::Failed, QStringLiteral("The built-in player could not start"));
        return;
    }
    const auto option = [this](const char* name, const QByteArray& value) {
        mpv_set_option_string(mpv_, name, value.constData());
    };
    option("config", "no");
    option("terminal", "no");
    option("video", "no");
    option("audio-display", "no");
    // Only what Tunemark asks for runs: no scripts, no key bindings, no web-video helper. mpv's
    // own scripts too (statistics page, console, on-screen controls, profiles) would each be a
    // Lua state on a thread of its own, with a text renderer and its fonts, for a window that
    // this player never has: some 4 MiB.
    option("load-scripts", "no");
    option("load-stats-overlay", "no");
    option("load-osd-console", "no");
    option("load-auto-profiles", "no");
    option("osc", "no");
    option("ytdl", "no");
    option("input-default-bindings", "no");
    // A station plays from where it is now: no place is looked up from the last time.
    option("resume-playback", "no");
    option("idle", "yes");
    if (!options_.audioOutput.isEmpty())
        option("ao", options_.audioOutput.toUtf8());
    option("audio-client-name", "tunemark");
    option("user-agent", "Tunemark/" TUNEMARK_VERSION);
    // A station that stops sending is noticed within seconds, not after a minute.
    option("network-timeout", "10");
    // A live stream needs little looking back or ahead.
    option("cache-secs", QByteArray::number(CacheSeconds));
    option("demuxer-max-bytes", CacheAheadBytes);
    option("demuxer-max-back-bytes", CacheBehindBytes);
    // Start within a second: stations send a second or so at once, which tells the format.
    option("demuxer-lavf-analyzeduration", "0.5");
    option("demuxer-lavf-probesize", "65536");
    option("volume", QByteArray::number(volume_));
    if (levelling_)
        option("af", LevellingFilter);
    if (mpv_initialize(mpv_) < 0) {
        mpv_terminate_destroy(mpv_);
        mpv_ = nullptr;
        setState(State::Failed, QStringLiteral("The built-in player could not start"));
        return;
    }
    // Errors always, since the player acts on some; the rest only for a verbose log.
    mpv_request_log_messages(mpv_, playerLog().isInfoEnabled() ? "info" : "error");
    mpv_observe_property(mpv_, MetadataId, "metadata", MPV_FORMAT_NODE);
    mpv_observe_property(mpv_, PausedForCacheId, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv_, BufferingId, "cache-buffering-state", MPV_FORMAT_INT64);
    mpv_hook_add(mpv_, OnLoadHookId, "on_load", 0);
    mpv_set_wakeup_callback(mpv_, &StationPlayer::wakeup, this);
}

StationPlayer::~StationPlayer() {
    if (volumeSaveTimer_.isActive())
        saveVolume();
    if (mpv_) {
        // Once this returns, mpv calls nothing of ours; calls already posted die with us.
        mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
        mpv_terminate_destroy(mpv_);
    }
}

// On one of mpv's threads: nothing but a post into our event loop.
void StationPlayer::wakeup(void* context) {
    auto* self = static_cast<StationPlayer*>(context);
    if (!self->wakeupPosted_.exchange(true))
        QMetaObject::invokeMethod(self, &StationPlayer::readEvents, Qt::QueuedConnection);
}

void StationPlayer::readEvents() {
    // Cleared first: an event that comes while we read posts a new call.
    wakeupPosted_.store(false);
    while (mpv_) {
        const mpv_event* event = mpv_wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void StationPlayer::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_START_FILE:
        currentEntry_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
        loadPending_ = false;
        // mpv went on to the next entry of a playlist by itself: no try of ours is needed.
        retryTimer_.stop();
        startFile(currentEntry_);
        break;
    case MPV_EVENT_HOOK:
        if (event.reply_userdata == OnLoadHookId)
            checkAddress(static_cast<const mpv_event_hook*>(event.data)->id);
        break;
    case MPV_EVENT_FILE_LOADED:
        opening_.reset();
        if (!wanted_)
            break;
        everLoaded_ = true;
        steady_.start();
        setState(pausedForCache_ ? State::Buffering : State::Playing,
                 pausedForCache_ ? QStringLiteral("Buffering") : playingText());
        if (recordingWanted_ && !recordingOpen_ && !openRecordingFile())
            stopRecording();
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (wanted_ && soundPending_ && !loadPending_) {
            soundPending_ = false;
            emit soundStarted();
        }
        break;
    case MPV_EVENT_END_FILE:
        fileEnded(event);
        break;
    case MPV_EVENT_LOG_MESSAGE: {
        const auto& message = *static_cast<const mpv_event_log_message*>(event.data);
        logMessage(message);
        // The stream recording's writes failed ("Failed writing packet", on a full disk).
        if (recordingOpen_ && message.log_level <= MPV_LOG_LEVEL_ERROR &&
            qstrcmp(message.prefix, "recorder") == 0)
            recordingWriteFailed();
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto& property = *static_cast<const mpv_event_property*>(event.data);
        if (event.reply_userdata == MetadataId) {
            setTitle(property.format == MPV_FORMAT_NODE
                         ? streamTitle(metadataOf(*static_cast<const mpv_node*>(property.data)))
                         : QString());
        } else if (event.reply_userdata == PausedForCacheId && property.format == MPV_FORMAT_FLAG) {
            pausedForCache_ = *static_cast<const int*>(property.data) != 0;
            if (state_ == State::Playing && pausedForCache_)
                setState(State::Buffering, QStringLiteral("Buffering"));
            else if (state_ == State::Buffering && !pausedForCache_)
                setState(State::Playing, playingText());
        } else if (event.reply_userdata == BufferingId && property.format == MPV_FORMAT_INT64 &&
                   state_ == State::Buffering) {
            setState(
                State::Buffering,
                QStringLiteral("Buffering %1%").arg(*static_cast<const qint64*>(property.data)));
        }
        break;
    }
    default:
        break;
    }
}

void StationPlayer::fileEnded(const mpv_event& event) {
    const auto& ended = *static_cast<const mpv_event_end_file*>(event.data);
    // Ends we asked for (stop, another station), a playlist opening into its entries, an end
    // of the stream before the one we are loading now: none calls for a new try.
    // The address we loaded opening into a playlist's entries: which of them plays is said.
    if (ended.reason == MPV_END_FILE_REASON_REDIRECT && ended.playlist_entry_id == loadedEntry_ &&
        ended.playlist_insert_num_entries > 0) {
        playlistFirstEntry_ = ended.playlist_insert_id;
        playlistEntries_ = ended.playlist_insert_num_entries;
    }
    if (ended.reason == MPV_END_FILE_REASON_STOP || ended.reason == MPV_END_FILE_REASON_QUIT ||
        ended.reason == MPV_END_FILE_REASON_REDIRECT)
        return;
    if (!wanted_ || loadPending_ || ended.playlist_entry_id != currentEntry_)
        return;
    // The file is complete as it stands; after a reconnect the recording goes on in a new one,
    // since mpv would start the same file over.
    closeRecordingFile();
    pausedForCache_ = false;
    // mpv goes on to the playlist's next entry by itself (the next version of an HLS stream,
    // the next stream of a PLS): the try goes on.
    if (ended.error != MPV_ERROR_AO_INIT_FAILED && endsBeforeLastEntry(ended.playlist_entry_id))
        return;
    // This try opens nothing more; the next opens anew.
    opening_.reset();
    if (ended.error == MPV_ERROR_AO_INIT_FAILED) {
        wanted_ = false;
        stopRecording();
        setState(State::Failed, NoAudioOutputText);
        return;
    }
    if (everLoaded_) {
        // A long steady run counts as a fresh start of the waits; failures after it do not.
        if (steady_.isValid() && steady_.elapsed() >= SteadyPlayMs)
            attempts_ = 0;
        steady_.invalidate();
        retryTimer_.start(retryDelayMs(attempts_++));
        switchStreamAfterDrops();
        setState(State::Reconnecting, DroppedText);
        return;
    }
    // A station that answers with something that is not audio (a web page, say) will answer
    // the same way at the next try: said at once, not after five waits.
    // The station's first address has its tries; each other address one, in turn.
    const int tries = streamIndex_ == 0 ? AttemptsBeforeGivingUp : 1;
    if (++attempts_ >= tries || answersWithNoAudio(ended.error)) {
        if (tryNextStream())
            return;
        wanted_ = false;
        stopRecording();
        setState(State::Failed, givingUpText(ended.error));
        return;
    }
    retryTimer_.start(retryDelayMs(attempts_ - 1));
    setState(State::Reconnecting, NoAnswerText);
}

// A new entry starts: the address we loaded, or one of the playlist it opened into.
void StationPlayer::startFile(qint64 entry) {
    if (loadedEntry_ < 0)
        loadedEntry_ = entry;
    ++entriesThisTry_;
    if (playlistEntries_ > 0 && entry >= playlistFirstEntry_ &&
        entry < playlistFirstEntry_ + playlistEntries_)
        playlistIndex_ = int(entry - playlistFirstEntry_);
}

// Before mpv opens an address: what the address we loaded leads to (the entries of a playlist
// it sends) must be http or https; the address itself is the one we were given. A playlist
// that leads further than a few streams, or to many entries, ends the try.
void StationPlayer::checkAddress(quint64 hookId) {
    bool followed = currentEntry_ == loadedEntry_;
    if (!followed) {
        char* target = mpv_get_property_string(mpv_, "stream-open-filename");
        const QString scheme = QUrl(QString::fromUtf8(target ? target : "")).scheme().toLower();
        mpv_free(target);
        followed = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                   entriesThisTry_ <= MaxEntriesPerTry && playlistIndex_ < MaxStationStreams;
    }
    if (!followed) {
        addressRefused_ = true;
        // Nothing is opened, and the rest of the playlist is dropped with it.
        mpv_set_property_string(mpv_, "stream-open-filename", "");
        const char* clear[] = {"playlist-clear", nullptr};
        mpv_command_async(mpv_, 0, clear);
    }
    mpv_hook_continue(mpv_, hookId);
}

// Whether mpv's playlist holds entries after this one, which it plays next by itself.
bool StationPlayer::endsBeforeLastEntry(qint64 entry) const {
    mpv_node playlist;
    if (mpv_get_property(mpv_, "playlist", MPV_FORMAT_NODE, &playlist) < 0)
        return false;
    bool later = false;
    if (playlist.format == MPV_FORMAT_NODE_ARRAY && playlist.u.list) {
        const mpv_node_list& entries = *playlist.u.list;
        for (int i = 0; i < entries.num - 1 && !later; ++i) {
            const mpv_node& item = entries.values[i];
            if (item.format != MPV_FORMAT_NODE_MAP || !item.u.list)
                continue;
            for (int k = 0; k < item.u.list->num; ++k) {
                const mpv_node& value = item.u.list->values[k];
                if (qstrcmp(item.u.list->keys[k], "id") == 0 && value.format == MPV_FORMAT_INT64 &&
                    value.u.int64 == entry)
                    later = true;
            }
        }
    }
    mpv_free_node_contents(&playlist);
    return later;
}

// The next of the station's addresses, after the one tried now gave up; false when none is
// left.
bool StationPlayer::tryNextStream() {
    if (streamIndex_ + 1 >= streams_.size())
        return false;
    ++streamIndex_;
    attempts_ = 0;
    retryTimer_.stop();
    setState(State::Connecting,
             QStringLiteral("Trying the station's %1 stream").arg(ordinal(streamIndex_)));
    load();
    return true;
}

// A station that played is tried for as long as the listener leaves it on: after a round of
// failed tries at one address, the next address (round again to the first) takes the tries.
void StationPlayer::switchStreamAfterDrops() {
    if (streams_.size() > 1 && attempts_ % AttemptsBeforeGivingUp == 0)
        streamIndex_ = (streamIndex_ + 1) % int(streams_.size());
}

// What the strip says while a stream plays: nothing for the station's own first stream.
QString StationPlayer::playingText() const {
    if (playlistIndex_ > 0)
        return QStringLiteral("Playing the %1 stream of the station's playlist")
            .arg(ordinal(playlistIndex_));
    if (streamIndex_ > 0)
        return QStringLiteral("Playing the station's %1 stream").arg(ordinal(streamIndex_));
    return {};
}

QString StationPlayer::givingUpText(int error) const {
    if (addressRefused_)
        return NotFollowedText;
    if (streams_.size() > 1)
        return QStringLiteral("None of the station's %1 streams can be played")
            .arg(streams_.size());
    return failureText(error);
}

// libmpv's messages go to the player's log at their own level, as "mpv <module>: <text>".
void StationPlayer::logMessage(const mpv_event_log_message& message) {
    const QByteArray text = QByteArray(message.text).trimmed();
    if (text.isEmpty())
        return;
    const QByteArray line = "mpv " + QByteArray(message.prefix) + ": " + text;
    if (message.log_level <= MPV_LOG_LEVEL_ERROR)
        qCCritical(playerLog).noquote() << line;
    else if (message.log_level <= MPV_LOG_LEVEL_WARN)
        qCWarning(playerLog).noquote() << line;
    else if (message.log_level <= MPV_LOG_LEVEL_INFO)
        qCInfo(playerLog).noquote() << line;
    else
        qCDebug(playerLog).noquote() << line;
}

void StationPlayer::setState(State state, const QString& status) {
    const bool stateChanges = state != state_;
    const bool statusChanges = status != status_;
    // What the strip says when the player gives up goes to the terminal too, in the same words.
    if (state == State::Failed && (stateChanges || statusChanges) && !status.isEmpty())
        qWarning().noquote() << status;
    state_ = state;
    status_ = status;
    if (stateChanges)
        emit stateChanged(state_);
    if (statusChanges)
        emit statusTextChanged(status_);
}

void StationPlayer::setTitle(const QString& title) {
    if (title == title_)
        return;
    title_ = title;
    history_.add(name_, title_);
    emit titleChanged(title_);
}

bool StationPlayer::isActive() const {
    return state_ == State::Connecting || state_ == State::Buffering || state_ == State::Playing ||
           state_ == State::Reconnecting;
}

void StationPlayer::play(const QString& name, const QStringList& streams) {
    if (!mpv_)
        return;
    QStringList addresses;
    for (const QString& stream : streams) {
        if (!stream.isEmpty() && !addresses.contains(stream) &&
            addresses.size() < MaxStationStreams)
            addresses << stream;
    }
    if (addresses.isEmpty())
        return;
    const bool sameStation = name == name_ && addresses == streams_;
    // Choosing the station that plays again leaves it playing; one waiting for its next try
    // tries now.
    if (sameStation &&
        (state_ == State::Connecting || state_ == State::Buffering || state_ == State::Playing))
        return;
    if (!sameStation) {
        // A recording belongs to one station.
        if (recordingWanted_)
            stopRecording();
        name_ = name;
        url_ = addresses.first();
        streams_ = addresses;
        setTitle(QString());
        emit stationChanged();
    }
    wanted_ = true;
    attempts_ = 0;
    streamIndex_ = 0;
    everLoaded_ = false;
    pausedForCache_ = false;
    steady_.invalidate();
    retryTimer_.stop();
    setState(State::Connecting, QStringLiteral("Connecting to the station"));
    load();
}

void StationPlayer::play() {
    if (hasStation())
        play(name_, streams_);
}

void StationPlayer::load() {
    closeRecordingFile();
    loadedEntry_ = -1;
    playlistFirstEntry_ = -1;
    playlistEntries_ = 0;
    playlistIndex_ = 0;
    entriesThisTry_ = 0;
    addressRefused_ = false;
    const QByteArray url = streamUrl().toUtf8();
    const char* command[] = {"loadfile", url.constData(), "replace", nullptr};
    loadPending_ = true;
    soundPending_ = true;
    if (!opening_)
        opening_.emplace();
    mpv_command_async(mpv_, 0, command);
}

int StationPlayer::retryDelayMs(int attempt) const {
    qint64 delay = std::max(1, options_.firstRetryMs);
    for (int i = 0; i < attempt && delay < LongestRetryMs; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, LongestRetryMs));
}

void StationPlayer::retry() {
    if (wanted_)
        load();
}

void StationPlayer::stop() {
    closeStream(State::Stopped);
}

void StationPlayer::pause() {
    if (state_ != State::Paused)
        closeStream(State::Paused);
}

void StationPlayer::closeStream(State state) {
    if (!mpv_)
        return;
    const bool wasActive = isActive();
    wanted_ = false;
    loadPending_ = false;
    opening_.reset();
    retryTimer_.stop();
    if (recordingWanted_)
        stopRecording();
    const char* command[] = {"stop", nullptr};
    mpv_command_async(mpv_, 0, command);
    setState(wasActive ? state : State::Stopped);
    setTitle(QString());
}

void StationPlayer::togglePlay() {
    if (isActive())
        stop();
    else
        play();
}

void StationPlayer::setVolume(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == volume_)
        return;
    volume_ = percent;
    applyVolume();
    volumeSaveTimer_.start(VolumeSaveDelayMs);
    emit volumeChanged(volume_);
}

void StationPlayer::setFadeLevel(double level) {
    level = std::clamp(level, 0.0, 1.0);
    if (level == fadeLevel_)
        return;
    fadeLevel_ = level;
    applyVolume();
}

void StationPlayer::applyVolume() {
    if (!mpv_)
        return;
    double value = volume_ * fadeLevel_;
    mpv_set_property_async(mpv_, 0, "volume", MPV_FORMAT_DOUBLE, &value);
}

void StationPlayer::setLevelling(bool on) {
    if (on == levelling_)
        return;
    levelling_ = on;
    if (mpv_ && mpv_set_property_string(mpv_, "af", on ? LevellingFilter.constData() : "") < 0)
        qWarning("mpv refused the audio filter");
    writeSetting(setting::Levelling, on);
    emit levellingChanged(on);
}

QString StationPlayer::audioOutputFormat() const {
    if (!mpv_)
        return {};
    char* format = mpv_get_property_string(mpv_, "audio-out-params/format");
    const QString text = format ? QString::fromUtf8(format) : QString();
    mpv_free(format);
    return text;
}

QString StationPlayer::mpvValue(const char* name) const {
    if (!mpv_)
        return {};
    char* value = mpv_get_property_string(mpv_, name);
    const QString text = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return text;
}

QString StationPlayer::audioFilters() const {
    if (!mpv_)
        return {};
    char* filters = mpv_get_property_string(mpv_, "af");
    const QString text = filters ? QString::fromUtf8(filters) : QString();
    mpv_free(filters);
    return text;
}

std::optional<double> StationPlayer::outputVolume() const {
    double value = 0;
    if (!mpv_ || mpv_get_property(mpv_, "volume", MPV_FORMAT_DOUBLE, &value) < 0)
        return std::nullopt;
    return value;
}

void StationPlayer::saveVolume() {
    volumeSaveTimer_.stop();
    writeSetting(setting::Volume, volume_);
}

std::optional<double> StationPlayer::timePosition() const {
    double seconds = 0;
    if (!mpv_ || mpv_get_property(mpv_, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0)
        return std::nullopt;
    return seconds;
}

QString StationPlayer::recordingFolder() const {
    return options_.recordingFolder.isEmpty()
               ? QStandardPaths::writableLocation(QStandardPaths::MusicLocation)
               : options_.recordingFolder;
}

bool StationPlayer::startRecording() {
    if (recordingWanted_)
        return true;
    recordingError_.clear();
    if (state_ != State::Playing && state_ != State::Buffering) {
        recordingError_ = QStringLiteral("Recording starts once the station plays");
        return false;
    }
    recordingWanted_ = true;
    recordingFiles_.clear();
    recordedBytes_ = 0;
    if (!openRecordingFile()) {
        recordingWanted_ = false;
        return false;
    }
    recordingClock_.start();
    recordingTimer_.start();
    emit recordingChanged(true);
    return true;
}

qint64 StationPlayer::recordedSeconds() const {
    // Rounded, so a timer that fires a little early still shows the second it marks.
    return recordingWanted_ && recordingClock_.isValid() ? (recordingClock_.elapsed() + 500) / 1000
                                                         : 0;
}

bool StationPlayer::openRecordingFile() {
    const QString folder = recordingFolder();
    if (folder.isEmpty()) {
        recordingError_ = QStringLiteral("There is no music folder to record into");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        recordingError_ = QStringLiteral("Cannot make the folder %1").arg(folder);
        return false;
    }
    char* codec = mpv_get_property_string(mpv_, "current-tracks/audio/codec");
    const QString extension = recordingExtension(codec ? QString::fromUtf8(codec) : QString());
    mpv_free(codec);
    const QString path =
        freshPath(folder, recordingTrack_.isEmpty()
                              ? recordingFileName(name_, QDateTime::currentDateTime(), extension)
                              : trackFileName(recordingTrack_, extension));
    // Made here first, so a folder we cannot write to is said at once, not lost in mpv's log.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        recordingError_ = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.close();
    const QByteArray target = QFile::encodeName(path);
    const char* value = target.constData();
    mpv_set_property_async(mpv_, 0, "stream-record", MPV_FORMAT_STRING, &value);
    recordingStreamStart_ = streamPosition();
    recordingLastSize_ = 0;
    recordingTakenAtLastSize_ = 0;
    recordingOpen_ = true;
    recordingPath_ = path;
    recordingFiles_.append(path);
    return true;
}

void StationPlayer::setRecordingTrack(const QString& title) {
    if (title == recordingTrack_)
        return;
    recordingTrack_ = title;
    if (!recordingWanted_ || !recordingOpen_)
        return;
    closeRecordingFile();
    if (!openRecordingFile())
        stopRecording();
    else
        emit recordingChanged(true);
}

void StationPlayer::closeRecordingFile() {
    if (!recordingOpen_)
        return;
    recordingOpen_ = false;
    const char* none = "";
    mpv_set_property_async(mpv_, 0, "stream-record", MPV_FORMAT_STRING, &none);
}

void StationPlayer::stopRecording() {
    if (!recordingWanted_)
        return;
    endRecording();
    emit recordingChanged(false);
}

void StationPlayer::endRecording() {
    recordingWanted_ = false;
    closeRecordingFile();
    measureRecording();
    recordingTimer_.stop();
}

// mpv said it could not write the file, or the file stopped growing while the stream went on:
// a recording that shows as running would keep nothing.
void StationPlayer::recordingWriteFailed() {
    if (!recordingWanted_)
        return;
    const QString folder = QFileInfo(recordingPath_).absolutePath();
    endRecording();
    QStringList kept;
    for (const QString& file : std::as_const(recordingFiles_)) {
        if (QFileInfo(file).size() > 0)
            kept << file;
        else
            QFile::remove(file); // an empty file is no recording
    }
    recordingFiles_ = kept;
    // A disk with less room than one of mpv's blocks counts as full.
    const QStorageInfo disk(folder);
    const QString why = disk.isValid() && disk.bytesAvailable() < 256 * 1024
                            ? QStringLiteral("The disk is full, so the recording stopped.")
                            : QStringLiteral("Tunemark could not write to %1, so the recording "
                                             "stopped.")
                                  .arg(folder);
    const QString size =
        QLocale().formattedDataSize(recordedBytes_, 1, QLocale::DataSizeTraditionalFormat);
    QString what;
    if (kept.isEmpty())
        what = QStringLiteral("Nothing of it could be kept.");
    else if (kept.size() == 1)
        what = QStringLiteral("Kept %1 in %2.").arg(size, kept.first());
    else
        what = QStringLiteral("Kept %1 in %2 files in %3.").arg(size).arg(kept.size()).arg(folder);
    recordingError_ = why + QLatin1Char(' ') + what;
    qWarning().noquote() << recordingError_;
    emit recordingChanged(false);
    emit recordingFailed(recordingError_);
}

qint64 StationPlayer::streamPosition() const {
    qint64 position = -1;
    if (!mpv_ || mpv_get_property(mpv_, "stream-pos", MPV_FORMAT_INT64, &position) < 0)
        return -1;
    return position;
}

// mpv finishes a file after it is told to, so closed files are measured again too.
void StationPlayer::measureRecording() {
    qint64 total = 0;
    for (const QString& file : std::as_const(recordingFiles_)) {
        const qint64 onDisk = QFileInfo(file).size();
        if (!recordingOpen_ || file != recordingPath_) {
            total += onDisk;
            continue;
        }
        // What mpv took from the stream since the file last grew is on its way to the disk.
        // Counted from the last growth, not from the start, since a file's container may take
        // more or less room than the stream's.
        const qint64 position = streamPosition();
        const qint64 taken = recordingStreamStart_ >= 0 && position >= recordingStreamStart_
                                 ? position - recordingStreamStart_
                                 : 0;
        if (onDisk != recordingLastSize_) {
            recordingLastSize_ = onDisk;
            recordingTakenAtLastSize_ = taken;
        }
        const qint64 pending = std::max<qint64>(0, taken - recordingTakenAtLastSize_);
        total += onDisk + pending;
        if (pending > RecordingLagLimit) {
            recordedBytes_ = total;
            QMetaObject::invokeMethod(this, &StationPlayer::recordingWriteFailed,
                                      Qt::QueuedConnection);
            return;
        }
    }
    recordedBytes_ = total;
}

} // namespace tunemark

/*
 * Turns the player's title changes into cuts of its recording, by handing each new title to
 * setRecordingTrack() and watching whether the recording path changes. The end of a recording is
 * handled in playerRecordingChanged() alone, whether stop() asked for it or the player ended it.
 */
#include "playback/trackrecorder.h"

#include "playback/stationplayer.h"

namespace tunemark {

TrackRecorder::TrackRecorder(StationPlayer& player, QObject* parent)
    : QObject(parent), player_(player) {
    connect(&player_, &StationPlayer::titleChanged, this, &TrackRecorder::titleChanged);
    connect(&player_, &StationPlayer::recordingChanged, this,
            &TrackRecorder::playerRecordingChanged);
}

bool TrackRecorder::start() {
    if (recording_)
        return true;
    // A whole-stream recording already running becomes one by track from here on.
    player_.setRecordingTrack(player_.title().isEmpty() ? player_.stationName() : player_.title());
    if (!player_.isRecording() && !player_.startRecording()) {
        // Taken back, so that a later recording of the whole stream does not start out as one by
        // track.
        player_.setRecordingTrack({});
        return false;
    }
    recording_ = true;
    files_ = {player_.recordingPath()};
    emit recordingChanged(true);
    return true;
}

void TrackRecorder::stop() {
    if (recording_)
        player_.stopRecording();
}

void TrackRecorder::titleChanged(const QString& title) {
    // An empty title comes with the end of the station, which ends the recording too.
    if (!recording_ || title.isEmpty())
        return;
    const QString finished = player_.recordingPath();
    player_.setRecordingTrack(title);
    // A path that stayed the same means no new file was begun, so nothing is reported as finished.
    if (recording_ && player_.recordingPath() != finished) {
        files_ << player_.recordingPath();
        emit trackSaved(finished);
    }
}

void TrackRecorder::playerRecordingChanged(bool recording) {
    if (recording || !recording_)
        return;
    // Cleared first, so listeners to the signals below already find isRecording() false.
    recording_ = false;
    player_.setRecordingTrack({});
    if (!files_.isEmpty())
        emit trackSaved(files_.last());
    emit recordingChanged(false);
}

} // namespace tunemark

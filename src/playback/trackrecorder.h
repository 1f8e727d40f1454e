// Recording track by track: a file for each title the station announces.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace tunemark {

class StationPlayer;

// Records the station as the player does, but cuts the recording at each change of title, each
// piece in a file named from its title ("Artist - Title.mp3", as the stream sends it). The
// first file is the track playing when it starts; a track whose title never changes is saved
// whole when the recording stops, by the person or because the station stopped.
class TrackRecorder final : public QObject {
    Q_OBJECT
public:
    explicit TrackRecorder(StationPlayer& player, QObject* parent = nullptr);

    // False, with the player's recordingError(), when the player cannot record now.
    bool start();
    void stop();
    bool isRecording() const { return recording_; }
    // The files of this recording, the one being written last.
    QStringList files() const { return files_; }

signals:
    void recordingChanged(bool recording);
    // A track's file is complete.
    void trackSaved(const QString& path);

private:
    void titleChanged(const QString& title);
    void playerRecordingChanged(bool recording);

    StationPlayer& player_;
    bool recording_ = false;
    QStringList files_;
};

} // namespace tunemark

#pragma once

// Hands a station to the audio player: a one-entry playlist, then the player started with it.
#include "model/config.h"

#include <QByteArray>
#include <QString>

namespace tunemark {

inline constexpr const char* PlaylistFileName = "tunemark.pls";

// Directory and file name joined by exactly one separator.
QString joinPlayerPath(const QString& directory, const QString& fileName);

class PlayerLauncher final {
public:
    // Off Windows the playlist lives in the data folder, since program folders are not writable.
    explicit PlayerLauncher(QString dataFolder);

    // Writes the playlist for the station key (played as "http://" and the key) or the full
    // stream address of a station, titled with the station's name when one is given, then
    // starts the player with it. When the player cannot start, the desktop's opener for
    // playlists gets the file; when that fails too, the person is told through the message seam
    // what to install and where to set it.
    void launch(const QByteArray& key, const PlayerConfig& config, const QString& title = {});
    QString playlistPath(const PlayerConfig& config) const;
    // What the last launch gave the player.
    QString launchArgument() const { return launchArgument_; }

private:
    QString dataFolder_;
    QString launchArgument_;
};

} // namespace tunemark

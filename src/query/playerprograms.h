// The audio players Tunemark knows by name: the order discovery offers them in, and what each
// needs besides the playlist to play it.
#pragma once

#include <QString>
#include <QStringList>

namespace tunemark {

// Players that take a PLS playlist of an internet station as their argument and start playing
// it, most preferred first. Any other program may be configured by name; these are the ones
// looked for.
QStringList knownPlayerPrograms();

// The arguments a player gets for the playlist: the playlist alone, except for a known player
// that needs an option to show a window a listener can stop it from.
QStringList playerArguments(const QString& program, const QString& playlist);

// What to tell a listener whose player could not be started (nor the desktop's opener for
// playlists): what to install and where to set it. `detail` is the system's own report.
QString playerMissingText(const QString& program, const QString& detail);

} // namespace tunemark

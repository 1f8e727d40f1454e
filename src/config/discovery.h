#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tunemark {

// Where the player is looked for, in order: the directories of the search path, then
// /usr/local, /usr, /opt, ~/.local and the home folder. Relative entries of the search path are
// left out, and each folder is listed once; every root ends in a separator.
QStringList defaultSearchRoots(const QByteArray& searchPath, const QString& home);
QStringList defaultSearchRoots();

// The sub-path under a root where a player program usually lives.
inline constexpr const char* PlayerSubPath = "bin/";

// The folders discovery scans, in order: for each root the sub-path under it, then the sub-path
// under its "games/" folder; after those, each root itself, whole.
QStringList discoveryCandidates(const QStringList& roots, const QString& subPath);

} // namespace tunemark

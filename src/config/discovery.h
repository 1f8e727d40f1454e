#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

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

// The programs Find looks for: the player the person named first (a known one or one of their
// own), then every other known player, so a missing player still leads to one that is there.
QStringList programsToFind(const QString& configured);

struct FoundPlayer {
    QString directory; // ends in a separator
    QString program;
};
// The first program found as an executable file directly inside one of the folders: folder by
// folder in order, and within a folder the programs in order. Quick enough to run while the
// dialog is being made, since it lists no directory.
std::optional<FoundPlayer> firstPlayerIn(const QStringList& folders, const QStringList& programs);
// The folders of that quick look: every sub-path candidate, none of the whole roots.
QStringList quickLookFolders(const QStringList& roots, const QString& subPath);

} // namespace tunemark

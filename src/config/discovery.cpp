/*
 * Works out where to look for a player program and checks folders for one. The root list feeds
 * discoveryCandidates(), whose order sets the search priority, and quickLookFolders() trims that
 * list for firstPlayerIn(). Paths are joined as plain text throughout, so roots, sub-paths and
 * folders must end in a separator.
 */
#include "config/discovery.h"

#include "query/playerprograms.h"

#include <QDir>
#include <QFileInfo>

namespace tunemark {
namespace {

// Gives equal folders equal text, so that the duplicate check works: "/usr" and "/usr/" both
// become "/usr/", while "/" stays as it is.
QString asRoot(const QString& path) {
    QString root = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (!root.endsWith(QLatin1Char('/')))
        root.append(QLatin1Char('/'));
    return root;
}

} // namespace

QStringList defaultSearchRoots(const QByteArray& searchPath, const QString& home) {
    QStringList roots;
    const auto add = [&roots](const QString& path) {
        // A relative entry would make the result depend on wherever the program was started.
        if (path.isEmpty() || QDir::isRelativePath(path))
            return;
        const QString root = asRoot(path);
        if (!roots.contains(root))
            roots.append(root);
    };
    for (const QByteArray& entry : searchPath.split(QDir::listSeparator().toLatin1()))
        add(QFile::decodeName(entry));
    for (const char* fixed : {"/usr/local", "/usr", "/opt"})
        add(QString::fromLatin1(fixed));
    // Without this test an empty home would add "/.local", an absolute path that passes the check
    // in add.
    if (!home.isEmpty()) {
        add(home + QStringLiteral("/.local"));
        add(home);
    }
    return roots;
}

QStringList defaultSearchRoots() {
    return defaultSearchRoots(qgetenv("PATH"), QDir::homePath());
}

QStringList discoveryCandidates(const QStringList& roots, const QString& subPath) {
    QStringList candidates;
    for (const QString& root : roots) {
        // With the sub-path "bin/", the root "/usr/" gives "/usr/bin/" and then "/usr/games/bin/".
        candidates.append(root + subPath);
        candidates.append(root + QStringLiteral("games/") + subPath);
    }
    candidates.append(roots);
    return candidates;
}

QStringList programsToFind(const QString& configured) {
    const QStringList known = knownPlayerPrograms();
    QStringList programs;
    if (!configured.isEmpty())
        programs.append(configured);
    for (const QString& name : known) {
        if (!programs.contains(name))
            programs.append(name);
    }
    return programs;
}

std::optional<FoundPlayer> firstPlayerIn(const QStringList& folders, const QStringList& programs) {
    for (const QString& folder : folders) {
        // Folders form the outer loop, so a less preferred program in an early folder wins over
        // the preferred one in a later folder.
        for (const QString& program : programs) {
            const QFileInfo file(folder + program);
            if (file.isFile() && file.isExecutable())
                return FoundPlayer{folder, program};
        }
    }
    return std::nullopt;
}

QStringList quickLookFolders(const QStringList& roots, const QString& subPath) {
    QStringList folders = discoveryCandidates(roots, subPath);
    // Relies on discoveryCandidates() putting the whole roots last, one for each root: 3 roots
    // make 9 candidates, of which the first 6 stay.
    folders.resize(folders.size() - roots.size());
    return folders;
}

} // namespace tunemark

#include "query/playerlauncher.h"

#include "model/favouritesfile.h"
#include "model/netutils.h"
#include "model/streamaddress.h"
#include "platform/seams.h"
#include "platform/wholefile.h"
#include "query/playerprograms.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace tunemark {

QString joinPlayerPath(const QString& directory, const QString& fileName) {
    if (directory.isEmpty())
        return fileName;
    const bool hasSeparator = directory.endsWith(QLatin1Char('/'))
#ifdef Q_OS_WIN
                              || directory.endsWith(QLatin1Char('\\'))
#endif
        ;
    return hasSeparator ? directory + fileName : directory + QLatin1Char('/') + fileName;
}

PlayerLauncher::PlayerLauncher(QString dataFolder) : dataFolder_(std::move(dataFolder)) {}

QString PlayerLauncher::playlistPath(const PlayerConfig& config) const {
#ifdef Q_OS_WIN
    return joinPlayerPath(QFile::decodeName(config.playerFolder),
                          QString::fromLatin1(PlaylistFileName));
#else
    (void)config;
    return QDir(dataFolder_).filePath(QString::fromLatin1(PlaylistFileName));
#endif
}

void PlayerLauncher::launch(const QByteArray& key, const PlayerConfig& config,
                            const QString& title) {
    // The address becomes a line of the playlist; anything but a station key or a stream
    // address as parseStreamAddress writes it could add lines.
    const bool stream = isStreamAddress(key);
    if (!stream && !isAddressText(key)) {
        qWarning().noquote() << "Not a station address:" << displayText(key);
        return;
    }
    const QString path = playlistPath(config);
#ifndef Q_OS_WIN
    QDir().mkpath(dataFolder_);
#endif
    QByteArray content = "[playlist]\r\nNumberOfEntries=1\r\nFile1=";
    content.append(stream ? key : "http://" + key).append("\r\n");
    // Players show the title while the stream has none of its own yet.
    if (!title.isEmpty())
        content.append("Title1=").append(playlistText(title)).append("\r\n");
    if (const auto error = writeWholeFile(path, content)) {
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    QStringLiteral("Cannot write %1: %2").arg(path, *error));
        return;
    }
    launchArgument_ = path;
    // The player gets its own directory as working directory; ours stays where it is.
    const QString directory = QFile::decodeName(config.playerFolder);
    const QString program = joinPlayerPath(directory, QFile::decodeName(config.playerProgram));
    const auto error = runProgram(program, playerArguments(program, launchArgument_), directory);
    if (!error)
        return;
    // A listener without the configured player may still have one the desktop opens
    // playlists with; only when that fails too is there something to explain.
    if (systemServices().openFile(launchArgument_))
        return;
    userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                playerMissingText(program, *error));
}

} // namespace tunemark

#include "query/playerprograms.h"

#include <QFileInfo>

namespace tunemark {

QStringList knownPlayerPrograms() {
#ifdef Q_OS_WIN
    return {QStringLiteral("winamp.exe")};
#else
    // Music players first, then the general media players, each group by how common it is on
    // Linux desktops. mplayer is left out: it plays a playlist only when told so (-playlist).
    return {QStringLiteral("audacious"), QStringLiteral("vlc"),        QStringLiteral("mpv"),
            QStringLiteral("celluloid"), QStringLiteral("clementine"), QStringLiteral("strawberry"),
            QStringLiteral("qmmp")};
#endif
}

QStringList playerArguments(const QString& program, const QString& playlist) {
    // Started from a desktop with sound only, mpv opens no window, so nothing would let the
    // listener stop it; its desktop entry asks for this mode.
    if (QFileInfo(program).fileName() == QLatin1String("mpv"))
        return {QStringLiteral("--player-operation-mode=pseudo-gui"), QStringLiteral("--"),
                playlist};
    return {playlist};
}

QString playerMissingText(const QString& program, const QString& detail) {
#ifdef Q_OS_WIN
    const QString install = QStringLiteral("Install Winamp");
#else
    const QString install =
        QStringLiteral("Install a player such as mpv, audacious or vlc (for example with "
                       "\"sudo apt install mpv\")");
#endif
    return QStringLiteral(
               "The player \"%1\" could not be started, and the desktop has no program for "
               "playlists either, so this station cannot play yet.\n\n"
               "%2. Then click the button \"Configure\" on the left of the window, press "
               "\"Find\" beside the player directory and click OK. For a "
               "player Tunemark does not know, type its program name under \"Player:\" and "
               "choose its folder.\n\n(%3)")
        .arg(program, install, detail);
}

} // namespace tunemark

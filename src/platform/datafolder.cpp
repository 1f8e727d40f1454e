/*
 * Chooses the folder at compile time; off Windows, Qt builds the path from the application's name.
 */
#include "platform/datafolder.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace tunemark {

QString defaultDataFolder() {
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath();
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
}

} // namespace tunemark

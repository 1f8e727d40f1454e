/*
 * Chooses a starting folder from a stored setting and checks on each call that it still is a
 * directory, so a stale value is passed over but stays stored.
 */
#include "transfer/transferfolder.h"

#include "model/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tunemark {

QString transferFolder() {
    const QString last = QString::fromUtf8(readSetting(setting::TransferFolder));
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}

void rememberTransferFolder(const QString& chosenFile) {
    if (chosenFile.isEmpty())
        return;
    const QString folder = QFileInfo(chosenFile).absolutePath();
    // Choosing again from the same folder costs a read of the setting and no write.
    if (folder != QString::fromUtf8(readSetting(setting::TransferFolder)))
        writeSetting(setting::TransferFolder, folder.toUtf8());
}

} // namespace tunemark

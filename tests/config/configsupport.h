// Helpers of the configuration tests: finding and typing into the dialog's fields, a stand-in
// player and a complete stored configuration.
#pragma once

#include "config/settingsdialog.h"
#include "model/config.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QString>
#include <QTest>

namespace tunemark::test {

template <typename T> T* child(QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

inline QLineEdit* field(QObject& dialog, const char* name) {
    return child<QLineEdit>(dialog, name);
}

// Replaces a field's text the way typing does, so the key buffer sees it too.
inline void retype(QObject& dialog, const char* name, const QString& text) {
    QLineEdit* edit = field(dialog, name);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A stand-in player: a script that writes its argument and working directory to record.
inline bool makeStandInPlayer(const QString& path, const QString& record) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    const QByteArray target = QFile::encodeName(record);
    script.write("#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$(pwd)\" > \"" + target +
                 ".$$\" && mv \"" + target + ".$$\" \"" + target + "\"\n");
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ExeOwner);
}

// A complete, readable configuration, so the dialog does not open at start.
inline bool writeCompleteConfig(const QString& playerDirectory, const QString& program) {
    PlayerConfig config;
    config.playerFolder = QFile::encodeName(playerDirectory + QLatin1Char('/'));
    config.playerProgram = QFile::encodeName(program);
    config.playerName = "listener";
    config.masterServer = DefaultMasterServer;
    return saveConfig(config);
}

} // namespace tunemark::test

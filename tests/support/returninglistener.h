// The settings of a listener who has been here before, for tests that run the real program:
// configured, the tips off, Jazz chosen last time, the list and message servers of the test,
// and a chat server that refuses, so the chat dials nothing real.
#pragma once

#include "model/config.h"
#include "model/settings.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <utility>

namespace tunemark::test {

// A loopback port nobody listens on.
inline quint16 refusingPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

// Written to the settings of the home the test has set up; false when a write failed.
inline bool writeReturningListener(const QString& listServer1, const QString& listServer2) {
    PlayerConfig config;
    config.playerName = "listener";
    config.masterServer = DefaultMasterServer;
    if (!saveConfig(config))
        return false;
    for (const auto& [name, value] :
         {std::pair<const char*, QByteArray>{"listserver1", listServer1.toLatin1()},
          {"listserver2", listServer2.toLatin1()},
          {"chatserver", "127.0.0.1:" + QByteArray::number(refusingPort())},
          {"motdserver", listServer1.toLatin1()},
          {"showtips", "X"},
          {"genre", "11"}}) {
        if (!writeSettingByName(name, value))
            return false;
    }
    return true;
}

} // namespace tunemark::test

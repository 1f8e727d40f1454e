// A loopback port nobody listens on at the moment of asking, for peers that need one given.
#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace tunemark::test {

inline quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace tunemark::test

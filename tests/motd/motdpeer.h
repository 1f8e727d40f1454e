#pragma once

// tunemark-server's message responder as a test peer: its reply file, its fault options and
// the datagrams it logged.

#include "support/companionserver.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

namespace tunemark::test {

class MotdPeer {
public:
    // address: a 127.0.20.x of the test's own; faults: e.g. {"--motd-silent"}.
    MotdPeer(QString address, const QByteArray& reply, const QStringList& faults = {})
        : address_(std::move(address)),
          server_(QStringList{"--listen", address_, "--http-port", "0", "--udp-port", "0",
                              "--motd-reply", dir_.filePath("reply.txt"), "--motd-log",
                              dir_.filePath("motd.log")} +
                  faults) {
        setReply(reply);
    }

    bool start() { return server_.start(); }
    QString errorString() const { return server_.errorString(); }
    QString address() const { return address_; }
    quint16 port() const { return server_.port(QStringLiteral("udp"), address_); }

    // The server reads the file for every request.
    void setReply(const QByteArray& reply) {
        QFile file(dir_.filePath("reply.txt"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(reply);
    }

    // The texts of the logged datagrams of one kind ("MOTD", "TIME", "REJECTED"), control
    // characters written as \xHH.
    QList<QByteArray> received(const QByteArray& kind) const {
        QList<QByteArray> texts;
        QFile file(dir_.filePath("motd.log"));
        if (!file.open(QIODevice::ReadOnly))
            return texts;
        const QByteArray marker = ' ' + kind + ' ';
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                texts.append(line.mid(at + marker.size()));
        }
        return texts;
    }

private:
    QTemporaryDir dir_;
    QString address_;
    CompanionServer server_;
};

} // namespace tunemark::test

// Another user for chat tests against a real IRC server: a raw socket that sends exactly the
// lines it is given and keeps every message it receives.
#pragma once

#include "chat/ircmessage.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTest>

#include <functional>

namespace tunemark::test {

inline constexpr int rawClientWaitMs = 5000;

class RawClient final : public QObject {
public:
    explicit RawClient(QByteArray nick) : nick_(std::move(nick)) {
        connect(&socket_, &QTcpSocket::readyRead, this, [this] {
            buffer_ += socket_.readAll();
            qsizetype end;
            while ((end = buffer_.indexOf('\n')) >= 0) {
                const QByteArray line = buffer_.left(end);
                buffer_.remove(0, end + 1);
                const IrcMessage message = parseLine(line);
                if (message.command == "PING")
                    send("PONG :" + message.param(0));
                messages.append(message);
            }
        });
    }

    const QByteArray& nick() const { return nick_; }

    // InspIRCd holds every registration for a second, so tests start all their users at once
    // and wait for them together.
    void startLogIn(quint16 port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        send("NICK " + nick_);
        send("USER raw 0 * :raw client");
    }
    bool loggedIn() const {
        return find([](const IrcMessage& m) { return m.command == "001"; }) >= 0;
    }
    bool logIn(quint16 port) {
        startLogIn(port);
        return QTest::qWaitFor([this] { return loggedIn(); }, rawClientWaitMs);
    }

    bool join(const QByteArray& wire) {
        send("JOIN " + wire);
        return waitFor(
            [&](const IrcMessage& m) { return m.command == "366" && m.param(1) == wire; });
    }

    void send(const QByteArray& line) { socket_.write(line + "\r\n"); }

    // Waits for a message, received from `from` on, that satisfies the test.
    bool waitFor(const std::function<bool(const IrcMessage&)>& test, qsizetype from = 0,
                 int timeoutMs = rawClientWaitMs) {
        return QTest::qWaitFor([&] { return find(test, from) >= 0; }, timeoutMs);
    }
    qsizetype find(const std::function<bool(const IrcMessage&)>& test, qsizetype from = 0) const {
        for (qsizetype i = from; i < messages.size(); ++i) {
            if (test(messages[i]))
                return i;
        }
        return -1;
    }
    qsizetype count(const std::function<bool(const IrcMessage&)>& test, qsizetype from = 0) const {
        qsizetype n = 0;
        for (qsizetype i = from; i < messages.size(); ++i)
            n += test(messages[i]) ? 1 : 0;
        return n;
    }

    // The channels a user is in, as WHOIS lists them (rank symbols removed).
    QList<QByteArray> channelsOf(const QByteArray& nick) {
        const qsizetype from = messages.size();
        send("WHOIS " + nick);
        if (!waitFor([](const IrcMessage& m) { return m.command == "318"; }, from))
            return {"(no WHOIS answer)"};
        QList<QByteArray> channels;
        for (qsizetype i = from; i < messages.size(); ++i) {
            if (messages[i].command != "319")
                continue;
            for (QByteArray entry : messages[i].trailing().split(' ')) {
                while (!entry.isEmpty() && QByteArrayView("~&@%+").contains(entry[0]))
                    entry.remove(0, 1);
                if (!entry.isEmpty())
                    channels.append(entry);
            }
        }
        return channels;
    }

    QList<IrcMessage> messages;

private:
    QByteArray nick_;
    QTcpSocket socket_;
    QByteArray buffer_;
};

} // namespace tunemark::test

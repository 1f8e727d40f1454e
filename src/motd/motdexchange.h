#pragma once

// The message-of-the-day exchange at start: one request datagram to the message server, and
// every reply datagram handled in full while the splash window is open.

#include "model/personaldata.h"
#include "motd/motdreply.h"
#include "motd/motdrequest.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class QUdpSocket;

namespace tunemark {

class MotdExchange final : public QObject {
    Q_OBJECT
public:
    struct Request {
        PersonalData personal;  // as the configuration dialog last applied it
        bool alwaysShow = true; // "Always show MOTD" (the record's hideMotd is 0)
        QString host;           // the motdserver setting: a name or a dotted address
        quint16 port = MessageServerPort;
    };

    explicit MotdExchange(QObject* parent = nullptr);
    ~MotdExchange() override;

    // Makes the installation identifier when missing, reads the stored checksum and sends the
    // request. Once per object; there is no retry.
    void start(const Request& request);
    // The splash window has closed: the socket closes and later replies are lost.
    void close();

    // "Always show MOTD" as the configuration record holds it when a reply arrives.
    void setAlwaysShow(bool on) { alwaysShow_ = on; }

    QByteArray installationCode() const { return code_; }
    std::int32_t storedChecksum() const { return storedChecksum_; }
    // Set by an expiry reply, for the rest of the run.
    bool isExpired() const { return expired_; }
    QByteArray requestText() const { return requestText_; }

    // The caption and text of the question asked after an expiry reply.
    static QString expiryCaption();
    static QString expiryQuestion(const QByteArray& downloadAddress);
    // The maker's download page, from the makerweb setting.
    static QByteArray downloadAddress();
    // The caption and text of the error shown when steered settings or the checksum could not
    // be stored.
    static QString writeFailureCaption();
    static QString writeFailureText();

signals:
    // A datagram is about to be handled: links in the message must not open while it is.
    void replyStarted();
    // An expiry reply: stop anything timed before the question is asked.
    void expired();
    // The message of a reply, and whether the window should grow to show it.
    void messageArrived(const QString& text, bool show);
    // Steered settings were stored: reload the banner values, link buttons and display options.
    void settingsSteered();
    // The reply is fully handled and the checksum stored: links may open again.
    void replyHandled();

    // The exchange opens no dialog itself. These come once the datagram is handled, in this
    // order; whoever shows them does so from the event loop, one at a time.
    // An expiry reply: ask whether to go to the download page.
    void expiryQuestionDue(const QString& caption, const QString& question,
                           const QByteArray& downloadAddress);
    // Steered settings or the checksum could not be stored; the reply's handling stopped there.
    void settingsWriteFailed(const QString& caption, const QString& text);

private:
    void readPending();
    void handle(const QByteArray& datagram);
    bool storePending();

    QUdpSocket* socket_ = nullptr;
    QByteArray requestText_;
    QByteArray code_;
    std::int32_t storedChecksum_ = 0;
    bool alwaysShow_ = true;
    bool expired_ = false;
    bool started_ = false;
    bool closed_ = false;
    bool reading_ = false;
    // What every reply so far asked to store; never cleared, so a second datagram stores the
    // first one's values again together with its own.
    QList<SteeredSetting> pending_;
    bool anyPendingLine_ = false;
};

} // namespace tunemark

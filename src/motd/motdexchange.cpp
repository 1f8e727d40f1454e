// The start-up exchange with the message server, driven by the socket's signals.

#include "motd/motdexchange.h"

#include "model/netutils.h"
#include "model/settings.h"

#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QUdpSocket>

namespace tunemark {

MotdExchange::MotdExchange(QObject* parent) : QObject(parent) {}

MotdExchange::~MotdExchange() = default;

void MotdExchange::start(const Request& request) {
    if (started_)
        return;
    started_ = true;
    alwaysShow_ = request.alwaysShow;
    code_ = ensureInstallationCode();
    storedChecksum_ = readMotdChecksum();
    requestText_ = motdRequestText(request.personal, code_);

    // Connected, so only datagrams from the server's own address and port come in. Errors
    // (an unknown name, nothing listening) are not the person's concern: the splash window
    // simply closes on its timer.
    socket_ = new QUdpSocket(this);
    connect(socket_, &QUdpSocket::connected, this, [this] {
        if (!closed_)
            socket_->write(requestText_);
    });
    connect(socket_, &QUdpSocket::readyRead, this, &MotdExchange::readPending);
    socket_->connectToHost(request.host, request.port);
}

void MotdExchange::close() {
    closed_ = true;
    if (socket_)
        socket_->close();
}

QString MotdExchange::expiryCaption() {
    return QStringLiteral("Warning");
}

QString MotdExchange::expiryQuestion(const QByteArray& downloadAddress) {
    return QStringLiteral("This program has expired. You must download a newer version\n"
                          "A new version is available at: %1\n"
                          "Would you like to go there now?")
        .arg(QString::fromLatin1(downloadAddress));
}

QByteArray MotdExchange::downloadAddress() {
    return "http://" + readSetting(setting::MakerWeb) + "/download";
}

void MotdExchange::readPending() {
    // A receiver of the signals below may run an event loop; a datagram arriving meanwhile
    // waits for this loop instead of being handled in the middle of the one before it.
    if (reading_)
        return;
    reading_ = true;
    const auto done = qScopeGuard([this] { reading_ = false; });
    while (!closed_ && socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        if (datagram.isValid())
            handle(datagram.data());
    }
}

void MotdExchange::handle(const QByteArray& datagram) {
    emit replyStarted();
    const MotdReply reply = parseMotdReply(datagram);
    anyPendingLine_ = anyPendingLine_ || !reply.settingLines.isEmpty();
    mergeSteeredSettings(pending_, reply.settingLines);

    // What the person is to be told waits until the datagram is handled.
    QByteArray questionAddress;
    bool writeFailed = false;
    const auto tell = qScopeGuard([&] {
        if (!questionAddress.isEmpty())
            emit expiryQuestionDue(expiryCaption(), expiryQuestion(questionAddress),
                                   questionAddress);
        if (writeFailed)
            emit settingsWriteFailed(writeFailureCaption(), writeFailureText());
    });

    if (reply.marker == MotdMarker::Expired) {
        expired_ = true;
        emit expired();
        questionAddress = downloadAddress();
    }

    const bool show = alwaysShow_ || reply.checksum != storedChecksum_ || expired_;
    emit messageArrived(motdMessageText(reply.messageLines), show);

    // A failed write ends the handling: the checksum stays as it was, so the next start tries
    // the same message again.
    if (anyPendingLine_) {
        if (!storePending()) {
            writeFailed = true;
            return;
        }
        emit settingsSteered();
    }
    if (!writeMotdChecksum(reply.checksum)) {
        writeFailed = true;
        return;
    }
    emit replyHandled();
}

bool MotdExchange::storePending() {
    for (const SteeredSetting& setting : std::as_const(pending_)) {
        if (!writeSettingByName(setting.name, setting.value))
            return false;
    }
    return true;
}

QString MotdExchange::writeFailureCaption() {
    return QStringLiteral("Error");
}

QString MotdExchange::writeFailureText() {
    return QStringLiteral("Cannot write the settings to %1").arg(settingsStore().filePath());
}

} // namespace tunemark

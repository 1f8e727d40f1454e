#include "transfer/transferoffers.h"

#include "chat/chatconnection.h"
#include "platform/seams.h"
#include "transfer/transferoffer.h"
#include "transfer/transferwindow.h"

#include <utility>

namespace tunemark {

TransferOffers::TransferOffers(ChatConnection& chat, QWidget* windowParent, QObject* parent)
    : QObject(parent), chat_(chat), windowParent_(windowParent) {
    // Queued: accepting an offer asks questions, and a modal dialog must not open while the
    // chat connection is still inside its own read handler.
    connect(
        &chat_, &ChatConnection::privateMessageReceived, this,
        [this](ChatConnection::MessageType type, const QString& sender, const QString& text) {
            privateMessage(type, sender, text);
        },
        Qt::QueuedConnection);
}

TransferOffers::~TransferOffers() {
    // Deleting a window edits windows_ through its destroyed signal.
    const QList<QPointer<TransferWindow>> windows = std::exchange(windows_, {});
    for (const QPointer<TransferWindow>& window : windows)
        delete window.data();
}

QString TransferOffers::quitQuestion(int count) {
    return QStringLiteral("You have %1 DCC transfers open, are you sure you want to quit?")
        .arg(count);
}

QList<TransferWindow*> TransferOffers::windows() const {
    QList<TransferWindow*> open;
    for (const QPointer<TransferWindow>& window : windows_) {
        if (window)
            open.append(window);
    }
    return open;
}

std::optional<QHostAddress> TransferOffers::offerAddress() const {
    if (chat_.state() != ChatConnection::State::Registered)
        return std::nullopt;
    const QHostAddress local = chat_.localAddress();
    bool ok = false;
    const quint32 v4 = local.toIPv4Address(&ok); // also reads ::ffff:a.b.c.d
    if (!ok)
        return std::nullopt;
    return QHostAddress(v4);
}

TransferWindow* TransferOffers::openWindow(const QString& peerName) {
    auto* window = new TransferWindow(peerName, windowParent_);
    windows_.append(window);
    ++openTransfers_;
    connect(window, &TransferWindow::ended, this, [this] {
        --openTransfers_;
        emit openTransfersChanged(openTransfers_);
    });
    connect(window, &QObject::destroyed, this, [this] {
        windows_.removeIf([](const QPointer<TransferWindow>& w) { return w.isNull(); });
    });
    emit openTransfersChanged(openTransfers_);
    window->show();
    emit windowOpened(window);
    return window;
}

TransferWindow* TransferOffers::sendFile(const QString& peerName) {
    QString nickname = peerName;
    while (!nickname.isEmpty() && QStringLiteral("@+%&~").contains(nickname.front()))
        nickname.remove(0, 1);
    if (nickname.isEmpty() || chat_.state() != ChatConnection::State::Registered)
        return nullptr;
    const std::optional<QHostAddress> own = offerAddress();
    if (!own) {
        userInterface().showMessage(
            MessageKind::Error, QStringLiteral("Error"),
            QStringLiteral("Files can only be offered over an IPv4 chat connection."));
        return nullptr;
    }

    TransferWindow* window = openWindow(peerName);
    if (!window->beginSending())
        return window;
    const QByteArray offer =
        buildTransferOffer(offeredFileName(window->fileName()), own->toIPv4Address(),
                           window->port(), window->fileSize());
    if (!chat_.sendPrivateMessage(ChatConnection::Ctcp, QString::fromUtf8(offer), {nickname})) {
        // Nobody can connect to a port nobody heard of: nothing is left to ask about.
        window->abandon(QStringLiteral("The offer could not be sent to %1.").arg(nickname));
    }
    return window;
}

void TransferOffers::privateMessage(int type, const QString& sender, const QString& text) {
    // Offers are CTCP messages; a line someone typed cannot be one, since the chat control
    // never lets \x01 through in typed text.
    if (type != ChatConnection::Ctcp)
        return;
    const std::optional<TransferOffer> offer = parseTransferOffer(text.toUtf8());
    if (!offer)
        return;
    TransferWindow* window = openWindow(sender);
    window->beginReceiving(*offer);
}

} // namespace tunemark

/*
 * Runs one file transfer from the first question to the deletion of its window. beginSending() or
 * beginReceiving() asks the person, creates the sender or the receiver and connects its signals to
 * the handlers here; progress is drawn at most once per timer interval. Two flags carry the life
 * cycle: finished_ means the transfer no longer counts as open, and closing_ means the window is
 * on its way out. Each is set once and never cleared. All ways out lead through requestClose(),
 * which asks only while finished_ is false, so code that must close without a question calls
 * markFinished() first.
 */
#include "transfer/transferwindow.h"

#include "platform/palette.h"
#include "platform/seams.h"
#include "transfer/dccreceiver.h"
#include "transfer/dccsender.h"
#include "transfer/transferprogress.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <climits>

namespace tunemark {
namespace {

const QString closeQuestion = QStringLiteral("Are you sure you want to close this DCC connection?");

// Peer names and paths are shown literally; automatic detection could take angle brackets in them
// for markup.
QLabel* label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

TransferWindow::TransferWindow(const QString& peerName, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), peerName_(peerName) {
    setWindowTitle(QStringLiteral("DCC Connection"));
    setObjectName(QStringLiteral("transferWindow"));
    QPalette p = palette();
    p.setColor(QPalette::Window, palette::background);
    p.setColor(QPalette::WindowText, palette::labelText);
    p.setColor(QPalette::ButtonText, palette::labelText);
    setPalette(p);
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    fileLabel_ = label(QStringLiteral("File: "), this);
    fileLabel_->setObjectName(QStringLiteral("fileLabel"));
    grid->addWidget(fileLabel_, 0, 0, 1, 3);
    grid->addWidget(label(QStringLiteral("Status:"), this), 1, 0);
    status_ = label(QStringLiteral(" Waiting for Connection"), this);
    status_->setObjectName(QStringLiteral("statusLabel"));
    grid->addWidget(status_, 1, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("0%"), this), 2, 0);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(14);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    grid->addWidget(progress_, 2, 1);
    grid->addWidget(label(QStringLiteral("100%"), this), 2, 2);
    speed_ = label(QString(), this);
    speed_->setObjectName(QStringLiteral("amountLabel"));
    grid->addWidget(speed_, 3, 0, 1, 3);
    time_ = label(QString(), this);
    time_->setObjectName(QStringLiteral("timeLabel"));
    grid->addWidget(time_, 4, 0, 1, 2);
    closeButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setFlat(true);
    grid->addWidget(closeButton_, 4, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    resize(295, 108);
    connect(closeButton_, &QPushButton::clicked, this, [this] { requestClose(); });

    displayTimer_.setSingleShot(true);
    displayTimer_.setInterval(displayInterval);
    // Only figures that arrived during the interval cause another refresh, and that refresh starts
    // the timer again. Without new data the cycle ends by itself.
    connect(&displayTimer_, &QTimer::timeout, this, [this] {
        if (displayPending_)
            showProgress();
    });
}

TransferWindow::~TransferWindow() = default;

// Opening the file and listening come first, because the size and port that the caller puts into
// the offer are known only after start().
bool TransferWindow::beginSending() {
    const QString path = userInterface().chooseOpenFile(QStringLiteral("Send a File"), QString());
    if (path.isEmpty()) {
        fileName_.clear();
        // finished_ is still false here, so the person gets the usual question. The result is
        // false whatever the answer, since there is no file to offer.
        requestClose();
        return false;
    }
    fileName_ = path;
    sender_ = std::make_unique<DccSender>();
    if (!sender_->start(path)) {
        // The message is built before abandon() runs, while the sender still holds its error text.
        abandon(QStringLiteral("Cannot send %1: %2").arg(path, sender_->errorString()));
        return false;
    }
    fileSize_ = sender_->fileSize();
    if (fileSize_ == 0) {
        // An offer of nothing is one every receiver ignores: say so instead of waiting forever.
        abandon(QStringLiteral("%1 is empty; there is nothing to send.").arg(path));
        return false;
    }
    port_ = sender_->port();
    setFileLabel(path);
    // Connected only after both checks, so a sender that could not start or has an empty file is
    // reported by abandon() alone and not by onFailed() as well.
    connect(sender_.get(), &DccSender::connected, this, &TransferWindow::onConnected);
    connect(sender_.get(), &DccSender::progressed, this, &TransferWindow::onProgress);
    connect(sender_.get(), &DccSender::finished, this, &TransferWindow::onSendingDone);
    connect(sender_.get(), &DccSender::failed, this, &TransferWindow::onFailed);
    return true;
}

void TransferWindow::beginReceiving(const TransferOffer& offer) {
    // The name, size and port are stored before the first question, so the accessors describe the
    // offer even if it is turned down.
    fileName_ = QString::fromUtf8(offer.fileName);
    fileSize_ = offer.size;
    port_ = offer.port;
    if (!userInterface().askYesNo(QStringLiteral("Confirm"),
                                  peerName_ + QStringLiteral(" wants to send you ") + fileName_ +
                                      QStringLiteral("\nDo you want to accept it?"))) {
        requestClose();
        return;
    }
    const QString path =
        userInterface().chooseSaveFile(QStringLiteral("Save As"), proposedSaveName(offer.fileName));
    if (path.isEmpty()) {
        requestClose();
        return;
    }
    setFileLabel(path);
    receiver_ = std::make_unique<DccReceiver>();
    // Connected before start(), so that a signal sent while it is still running reaches the
    // window.
    connect(receiver_.get(), &DccReceiver::connected, this, &TransferWindow::onConnected);
    connect(receiver_.get(), &DccReceiver::progressed, this, &TransferWindow::onProgress);
    connect(receiver_.get(), &DccReceiver::finished, this, &TransferWindow::onReceivingDone);
    connect(receiver_.get(), &DccReceiver::failed, this, &TransferWindow::onFailed);
    // Queued: the message box must not open inside the socket's own signal.
    connect(receiver_.get(), &DccReceiver::senderClosed, this, &TransferWindow::onSenderClosed,
            Qt::QueuedConnection);
    // QHostAddress reads the number as an IPv4 address in host byte order: 2130706433, or
    // 0x7f000001, is 127.0.0.1.
    if (!receiver_->start(path, QHostAddress(quint32(offer.address)), offer.port, offer.size)) {
        abandon(QStringLiteral("Cannot create %1: %2").arg(path, receiver_->errorString()));
    }
}

void TransferWindow::setFileLabel(const QString& path) {
    fileLabel_->setText(QStringLiteral("File: ") + path + QStringLiteral(" (") + peerName_ +
                        QLatin1Char(')'));
}

bool TransferWindow::requestClose() {
    // A second call while the window is going away reports success and does nothing more, so
    // closed() is emitted once and deletion is requested once.
    if (closing_)
        return true;
    if (!finished_) {
        if (!userInterface().askYesNo(QStringLiteral("Confirm"), closeQuestion))
            return false;
        // The transfer may have finished while the question was open.
        markFinished();
    }
    // Set before anything is hidden, closed or emitted, so that a call coming back in through
    // closeEvent() or a handler of closed() stops at the check above.
    closing_ = true;
    displayTimer_.stop();
    hide();
    if (sender_)
        sender_->close();
    if (receiver_)
        receiver_->close();
    emit closed();
    // Deletion waits for the event loop. Callers further up, such as beginSending() or the
    // button's click handler, can therefore still return through this object.
    deleteLater();
    return true;
}

// Marking the window finished before requestClose() is what skips the question; in the other order
// the person would be asked to confirm dropping a transfer that never began.
void TransferWindow::abandon(const QString& message) {
    userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"), message);
    markFinished();
    requestClose();
}

// Closing from the title bar takes the same path as the button. Ignoring the event after a No
// keeps the window open.
void TransferWindow::closeEvent(QCloseEvent* event) {
    if (closing_ || requestClose())
        event->accept();
    else
        event->ignore();
}

void TransferWindow::onConnected() {
    status_->setText(QStringLiteral("Connected"));
}

void TransferWindow::onProgress() {
    // Figures change with every chunk; redrawing them that often costs more than the transfer.
    displayPending_ = true;
    // While the timer runs the chunk is only marked as pending; otherwise it is drawn now and
    // starts a new interval.
    if (!displayTimer_.isActive())
        showProgress();
}

void TransferWindow::onSendingDone() {
    finish(QStringLiteral("Done Sending"));
}

void TransferWindow::onReceivingDone() {
    finish(QStringLiteral("Done Receiving"));
}

void TransferWindow::onSenderClosed() {
    // The call is queued, so the window may have begun to close between the signal and this point;
    // then no message is wanted.
    if (closing_)
        return;
    userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                QStringLiteral("Sender closed file transfer"));
    // If the transfer is not finished by now, this still asks before closing.
    requestClose();
}

void TransferWindow::onFailed(const QString& reason) {
    // finish() overwrites the status text, so it has to come before the reason is written. It also
    // emits ended() and turns the button to Close.
    finish(QString());
    status_->setText(QStringLiteral("Stopped: ") + reason);
    QPalette p = status_->palette();
    p.setColor(QPalette::WindowText, palette::errorText);
    status_->setPalette(p);
}

void TransferWindow::finish(const QString& status) {
    // Without a sender or receiver there are no figures to show.
    if (sender_ || receiver_)
        showProgress(); // the exact final figures, whatever the refresh interval held back
    // showProgress() has just started the timer, so it is stopped after that call and not before.
    displayTimer_.stop();
    status_->setText(status);
    markFinished();
    closeButton_->setText(QStringLiteral("Close"));
}

// Both finish() and the close path come through here; the guard makes ended() fire once, so
// whoever counts open transfers subtracts one and not two.
void TransferWindow::markFinished() {
    if (finished_)
        return;
    finished_ = true;
    emit ended();
}

// A window has a sender or a receiver according to which begin method ran. Before either exists
// the count is 0.
qint64 TransferWindow::bytesDone() const {
    if (sender_)
        return sender_->bytesSent();
    return receiver_ ? receiver_->bytesReceived() : 0;
}

std::uint32_t TransferWindow::startTick() const {
    if (sender_)
        return sender_->startTick();
    return receiver_ ? receiver_->startTick() : 0;
}

void TransferWindow::showProgress() {
    displayPending_ = false;
    displayTimer_.start();
    const qint64 done = bytesDone();
    // The speed is averaged over the whole time since the start tick, so a short stall lowers it
    // only gradually.
    const qint64 speed = transferSpeed(done, ticksSince(startTick()));
    speed_->setText(transferAmountText(done, fileSize_));
    // Limits the remaining time to about one change a second, while the amount follows each
    // refresh.
    if (ticksSince(lastTimeUpdate_) > 1000) {
        lastTimeUpdate_ = tickNow();
        time_->setText(transferTimeText(done, fileSize_, speed));
    }
    // The bar counts in int: larger files are shown in units of a power of two.
    int shift = 0;
    // For 3221225472 bytes one shift is enough and gives 1610612736. With 1073741824 bytes done
    // the value becomes 536870912, still one third of the bar.
    while ((fileSize_ >> shift) > INT_MAX)
        ++shift;
    // The minimum of 1 avoids the range 0 to 0, which Qt draws as a busy animation.
    progress_->setRange(0, int(std::max<qint64>(fileSize_ >> shift, 1)));
    progress_->setValue(int(done >> shift));
}

QString TransferWindow::fileText() const {
    return fileLabel_->text();
}
QString TransferWindow::statusText() const {
    return status_->text();
}
QString TransferWindow::amountText() const {
    return speed_->text();
}
QString TransferWindow::timeText() const {
    return time_->text();
}
QString TransferWindow::closeButtonText() const {
    return closeButton_->text();
}

} // namespace tunemark

/*
 * Draws one transfer and passes the person's answers on to it. Status changes go through
 * showState, which redraws everything that depends on the state; progress goes through onProgress,
 * which limits how often showProgress redraws the figures. The row keeps no copy of the transfer's
 * state but reads it afresh each time. Declining and closing do not delete anything here: they ask
 * the list to remove the transfer, and the row goes as a result.
 */
#include "transfer/transferrow.h"

#include "platform/palette.h"
#include "platform/seams.h"
#include "transfer/transfer.h"
#include "transfer/transferfolder.h"
#include "transfer/transferlist.h"
#include "transfer/transferoffer.h"
#include "transfer/transferprogress.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <climits>

namespace tunemark {
namespace {

const QString closeQuestion = QStringLiteral("Are you sure you want to close this DCC connection?");

// Plain text is forced because QLabel otherwise guesses the format: a file offered as
// "<b>x</b>.mp3" would lose its tags and show as bold text.
QLabel* label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* button(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFlat(true);
    return b;
}

} // namespace

TransferRow::TransferRow(Transfer& transfer, TransferList& list, QWidget* parent)
    : QWidget(parent), transfer_(transfer), list_(list) {
    setObjectName(QStringLiteral("transferRow"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    fileLabel_ = label(QStringLiteral("File: "), this);
    fileLabel_->setObjectName(QStringLiteral("fileLabel"));
    grid->addWidget(fileLabel_, 0, 0, 1, 3);
    grid->addWidget(label(QStringLiteral("Status:"), this), 1, 0);
    status_ = label(QString(), this);
    status_->setObjectName(QStringLiteral("statusLabel"));
    status_->setWordWrap(true);
    grid->addWidget(status_, 1, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("0%"), this), 2, 0);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(14);
    // An empty bar until the first figures arrive; a range of 0 to 0 would show a busy indicator
    // instead.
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
    auto* buttons = new QHBoxLayout;
    acceptButton_ = button("acceptButton", QStringLiteral("Accept"), this);
    declineButton_ = button("declineButton", QStringLiteral("Decline"), this);
    closeButton_ = button("closeButton", QStringLiteral("Cancel"), this);
    buttons->addWidget(acceptButton_);
    buttons->addWidget(declineButton_);
    buttons->addWidget(closeButton_);
    grid->addLayout(buttons, 4, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    connect(acceptButton_, &QPushButton::clicked, this, &TransferRow::accept);
    connect(declineButton_, &QPushButton::clicked, this, &TransferRow::decline);
    connect(closeButton_, &QPushButton::clicked, this, [this] { requestClose(); });

    // Runs once after each redraw. When it ends with progress pending, showProgress draws and
    // starts it again; with nothing pending it stays idle, and the next progress is drawn at once.
    displayTimer_.setSingleShot(true);
    displayTimer_.setInterval(displayInterval);
    connect(&displayTimer_, &QTimer::timeout, this, [this] {
        if (displayPending_)
            showProgress();
    });
    connect(&transfer_, &Transfer::statusChanged, this, &TransferRow::showState);
    connect(&transfer_, &Transfer::progressed, this, &TransferRow::onProgress);
    // The list deletes the transfer before this row goes: nothing may read it after that.
    connect(&transfer_, &QObject::destroyed, this, [this] {
        displayTimer_.stop();
        displayPending_ = false;
    });
    // Needs all the widgets above, and sets the texts and the visible buttons for whatever state
    // the transfer is in already.
    showState();
}

TransferRow::~TransferRow() = default;

// A received file goes by its offered name until a save path is known, then by that path.
// showState calls this on every status change, which is how the label switches over.
void TransferRow::setFileLabel() {
    const QString file =
        transfer_.direction() == Transfer::Direction::Sending
            ? transfer_.fileName()
            : (transfer_.savePath().isEmpty() ? transfer_.fileName() : transfer_.savePath());
    fileLabel_->setText(QStringLiteral("File: ") + file + QStringLiteral(" (") +
                        transfer_.peerName() + QLatin1Char(')'));
}

void TransferRow::showState() {
    const Transfer::State state = transfer_.state();
    setFileLabel();
    const bool offered = state == Transfer::State::Offered;
    acceptButton_->setVisible(offered);
    declineButton_->setVisible(offered);
    closeButton_->setVisible(!offered);
    closeButton_->setText(transfer_.isOver() ? QStringLiteral("Close") : QStringLiteral("Cancel"));
    if (transfer_.isOver()) {
        // The exact final figures, whatever the refresh interval held back; a finished transfer
        // has nothing left to wait for.
        if (transfer_.startTick() != 0 || transfer_.bytesDone() > 0)
            showProgress();
        // Must follow showProgress, which starts the timer again.
        displayTimer_.stop();
        // Written directly because showProgress may skip the time text when it was refreshed
        // within the last second. Passing the size as both done and size gives no time left: 10000
        // bytes in 4 seconds read "0:00 remaining 2500 cps".
        if (state == Transfer::State::Done)
            time_->setText(transferTimeText(
                transfer_.fileSize(), transfer_.fileSize(),
                transferSpeed(transfer_.bytesDone(), ticksSince(transfer_.startTick()))));
    }
    status_->setText(transfer_.statusText());
    QPalette p = status_->palette();
    // Set on every state change, so the error colour lasts only as long as the failed state.
    p.setColor(QPalette::WindowText,
               state == Transfer::State::Failed ? palette::errorText : palette::labelText);
    status_->setPalette(p);
}

void TransferRow::accept() {
    if (transfer_.state() != Transfer::State::Offered)
        return;
    // The offered name must go through proposedSaveName first, since QDir::filePath returns an
    // absolute name unchanged and so would leave the folder. An offer of "../a.mp3" is proposed as
    // "a.mp3".
    const QString path = userInterface().chooseSaveFile(
        QStringLiteral("Save As"),
        QDir(transferFolder()).filePath(proposedSaveName(transfer_.offer().fileName)));
    if (path.isEmpty())
        return;
    rememberTransferFolder(path);
    transfer_.accept(path);
}

void TransferRow::decline() {
    if (transfer_.state() == Transfer::State::Offered)
        list_.remove(&transfer_); // deletes this row too
}

// The question is asked only for a transfer that is neither over nor still an unanswered offer;
// the other two go at once. No member is read after the removal.
bool TransferRow::requestClose() {
    if (!transfer_.isOver() && transfer_.state() != Transfer::State::Offered &&
        !userInterface().askYesNo(QStringLiteral("Confirm"), closeQuestion))
        return false;
    list_.remove(&transfer_); // deletes this row too
    return true;
}

void TransferRow::onProgress() {
    // Figures change with every chunk; redrawing them that often costs more than the transfer.
    displayPending_ = true;
    // A running timer means the last redraw was less than displayInterval ago, and its timeout
    // will pick up the pending flag. With progress at 0, 30 and 60 ms, the first is drawn at once
    // and the other two share one redraw at about 100 ms.
    if (!displayTimer_.isActive())
        showProgress();
}

void TransferRow::showProgress() {
    displayPending_ = false;
    displayTimer_.start();
    // A failed transfer shows what is known to have arrived, as its status line does, not what
    // was sent ahead into a connection that then broke.
    const qint64 done = transfer_.state() == Transfer::State::Failed ? transfer_.bytesConfirmed()
                                                                     : transfer_.bytesDone();
    const qint64 size = transfer_.fileSize();
    // An average since the start tick, not the momentary rate.
    const qint64 speed = transferSpeed(done, ticksSince(transfer_.startTick()));
    speed_->setText(transferAmountText(done, size));
    // The time text changes at most about once a second, while the amount and the bar follow every
    // redraw.
    if (ticksSince(lastTimeUpdate_) > 1000) {
        lastTimeUpdate_ = tickNow();
        time_->setText(transferTimeText(done, size, speed));
    }
    // The bar counts in int: larger files are shown in units of a power of two.
    int shift = 0;
    // A size of 5000000000 is still above INT_MAX after one shift (2500000000) and fits after two
    // (1250000000). Done is shifted by the same count, so 2500000000 bytes become 625000000, still
    // half the bar.
    while ((size >> shift) > INT_MAX)
        ++shift;
    progress_->setRange(0, int(std::max<qint64>(size >> shift, 1)));
    progress_->setValue(int(done >> shift));
}

QString TransferRow::fileText() const {
    return fileLabel_->text();
}
QString TransferRow::statusText() const {
    return status_->text();
}
// speed_ holds the bytes and the percentage; the cps figure is part of the text in time_.
QString TransferRow::amountText() const {
    return speed_->text();
}
QString TransferRow::timeText() const {
    return time_->text();
}

} // namespace tunemark

// The splash window: picture, message panel, close timer, growing and links.

#include "motd/splashwindow.h"

#include "artwork/artwork.h"
#include "model/netutils.h"
#include "platform/seams.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace tunemark {
namespace {

constexpr int pictureHeight = 230;
constexpr int windowWidth = 350;

// The picture, which also serves as the window's handle: dragging it moves the window.
class SplashPicture final : public QWidget {
public:
    explicit SplashPicture(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("picture"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(rect(), artwork::splashPicture(size(), devicePixelRatioF()));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        // The window system moves the window itself where it can (Wayland allows nothing
        // else); elsewhere the window follows the mouse.
        QWindow* handle = window()->windowHandle();
        if (handle && handle->startSystemMove())
            return;
        dragging_ = true;
        dragOffset_ = event->globalPosition().toPoint() - window()->pos();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (dragging_ && (event->buttons() & Qt::LeftButton))
            window()->move(event->globalPosition().toPoint() - dragOffset_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }

private:
    bool dragging_ = false;
    QPoint dragOffset_;
};

} // namespace

int growthStep(int current, int target) {
    const int step = (target - current) / 10;
    if (target > current)
        return std::max(step, 1);
    if (target < current)
        return std::min(step, -1);
    return 0;
}

int centringShift(int step) {
    const int half = step / 2;
    if (step % 2 == 0 || half % 2 == 0)
        return half;
    return step > 0 ? half + 1 : half - 1;
}

QList<int> growthSteps(int from, int target) {
    QList<int> steps;
    for (int step = growthStep(from, target); step != 0; step = growthStep(from, target)) {
        steps.append(step);
        from += step;
    }
    return steps;
}

SplashWindow::SplashWindow(MotdExchange& exchange, QWidget* parent)
    : SplashWindow(exchange, Timing{}, parent) {}

SplashWindow::SplashWindow(MotdExchange& exchange, const Timing& timing, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      timing_(timing), exchange_(&exchange), picture_(new SplashPicture(this)),
      panel_(new QWidget(this)), messageArea_(new QTextEdit(panel_)),
      okButton_(new QPushButton(QStringLiteral("OK"), panel_)), closeTimer_(new QTimer(this)),
      growTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("splash_form"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);
    resize(windowWidth, startHeight);

    picture_->setGeometry(0, 0, windowWidth, pictureHeight);

    // The panel sits below the picture and is revealed only by growing.
    panel_->setObjectName(QStringLiteral("message_panel"));
    panel_->setGeometry(0, pictureHeight, windowWidth, fullHeight - pictureHeight);
    panel_->setAutoFillBackground(true);
    QPalette panelColours = panel_->palette();
    panelColours.setColor(QPalette::Window, artwork::colours::background);
    panel_->setPalette(panelColours);

    messageArea_->setObjectName(QStringLiteral("message_area"));
    messageArea_->setGeometry(4, -1, 340, 210);
    messageArea_->setReadOnly(true);
    // Read-only, yet the caret moves with the arrow keys, so a link line can be reached and
    // opened from the keyboard.
    messageArea_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    messageArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    messageArea_->setFocus();
    connect(messageArea_, &QTextEdit::cursorPositionChanged, this, &SplashWindow::openLinkAtCaret);

    okButton_->setObjectName(QStringLiteral("ok_button"));
    okButton_->setGeometry(128, 212, 72, 24);
    okButton_->setFlat(true);
    QFont bold = okButton_->font();
    bold.setBold(true);
    okButton_->setFont(bold);
    QPalette buttonColours = okButton_->palette();
    buttonColours.setColor(QPalette::ButtonText, Qt::black);
    okButton_->setPalette(buttonColours);
    connect(okButton_, &QPushButton::clicked, this, &QWidget::close);

    closeTimer_->setObjectName(QStringLiteral("close_timer"));
    closeTimer_->setSingleShot(true);
    closeTimer_->setInterval(timing_.closeMs);
    connect(closeTimer_, &QTimer::timeout, this, &QWidget::close);

    growTimer_->setInterval(timing_.growStepMs);
    connect(growTimer_, &QTimer::timeout, this, &SplashWindow::growOneStep);

    connect(exchange_, &MotdExchange::replyStarted, this, [this] { linksActive_ = false; });
    // Stopped until the question that follows has been answered, so the window cannot close
    // under it.
    connect(exchange_, &MotdExchange::expired, closeTimer_, &QTimer::stop);
    connect(exchange_, &MotdExchange::messageArrived, this, &SplashWindow::showMessage);
    connect(exchange_, &MotdExchange::replyHandled, this, [this] { linksActive_ = true; });
    // Queued: the dialogs open from the event loop, never while the exchange handles a datagram.
    connect(
        exchange_, &MotdExchange::expiryQuestionDue, this,
        [this](const QString& caption, const QString& question, const QByteArray& address) {
            notices_.append(Notice{true, caption, question, address});
            tellNotices();
        },
        Qt::QueuedConnection);
    connect(
        exchange_, &MotdExchange::settingsWriteFailed, this,
        [this](const QString& caption, const QString& text) {
            notices_.append(Notice{false, caption, text, {}});
            tellNotices();
        },
        Qt::QueuedConnection);
}

SplashWindow::~SplashWindow() = default;

void SplashWindow::start(const MotdExchange::Request& request) {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    exchange_->start(request);
    closeTimer_->start();
}

void SplashWindow::showMessage(const QString& text, bool show) {
    messageArea_->setPlainText(text);
    markLinks();
    if (!show)
        return;
    if (!exchange_->isExpired())
        closeTimer_->stop();
    growTo(fullHeight);
    // The message waits for the person: the keyboard comes here, so Enter or Escape closes it.
    raise();
    activateWindow();
    messageArea_->setFocus();
}

void SplashWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SplashWindow::markLinks() {
    QTextCharFormat link;
    link.setForeground(QColor(0, 0, 255));
    link.setFontUnderline(true);
    QTextDocument* document = messageArea_->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.text().startsWith(QLatin1String("http://")))
            continue;
        QTextCursor line(block);
        line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        line.mergeCharFormat(link);
    }
    messageArea_->moveCursor(QTextCursor::Start);
}

// A click or an arrow key that puts the caret on a link line opens the whole line. Sweeping
// out a selection opens nothing more, so dragging across a link does not start a browser for
// every pixel the mouse moves.
void SplashWindow::openLinkAtCaret() {
    if (!linksActive_)
        return;
    const QTextCursor caret = messageArea_->textCursor();
    if (caret.hasSelection())
        return;
    const QString line = caret.block().text();
    if (line.startsWith(QLatin1String("http://")))
        openUrl(line.toLatin1());
}

void SplashWindow::growTo(int height) {
    growTarget_ = height;
    if (!growTimer_->isActive())
        growTimer_->start();
}

void SplashWindow::growOneStep() {
    const QRect frame = geometry();
    const int step = growthStep(frame.height(), growTarget_);
    if (step == 0) {
        growTimer_->stop();
        return;
    }
    setGeometry(frame.x(), frame.y() - centringShift(step), frame.width(), frame.height() + step);
}

void SplashWindow::tellNotices() {
    // A dialog runs an event loop of its own, in which more replies may be handled: what they
    // bring waits for the dialog open now, so dialogs never pile up.
    if (telling_)
        return;
    telling_ = true;
    while (!notices_.isEmpty()) {
        const Notice notice = notices_.takeFirst();
        if (!notice.question) {
            userInterface().showMessage(MessageKind::Error, notice.caption, notice.text);
            continue;
        }
        closeTimer_->stop();
        if (userInterface().askYesNo(notice.caption, notice.text))
            openUrl(notice.address);
        // The program ends a while after the answer.
        closeTimer_->start(timing_.expiredCloseMs);
    }
    telling_ = false;
}

void SplashWindow::closeEvent(QCloseEvent* event) {
    event->accept(); // hidden, never destroyed: the exchange and its state stay for the run
    if (closed_)
        return;
    closed_ = true;
    closeTimer_->stop();
    growTimer_->stop();
    const bool endProgram = exchange_->isExpired();
    exchange_->close();
    if (endProgram)
        emit quitRequested();
    emit closed();
}

} // namespace tunemark

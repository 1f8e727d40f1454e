#pragma once

// The borderless picture shown over everything at start. It starts the program's
// message-of-the-day exchange and, when a message is to be shown, grows downwards to reveal it;
// it asks the exchange's expiry question and shows its write failures.

#include "motd/motdexchange.h"

#include <QList>
#include <QWidget>

class QCloseEvent;
class QKeyEvent;
class QPushButton;
class QTextEdit;
class QTimer;

namespace tunemark {

// One step of growing from `current` towards `target`: a tenth of the distance left, cut
// toward zero, but at least one pixel in the right direction; 0 once there.
int growthStep(int current, int target);
// How far the top edge moves up for a step, so the window grows about its centre: half the
// step, an exact half going to the even neighbour.
int centringShift(int step);
// Every step from `from` to `target`, in order.
QList<int> growthSteps(int from, int target);

class SplashWindow final : public QWidget {
    Q_OBJECT
public:
    struct Timing {
        int closeMs = 2500;         // no message to show: close after this
        int expiredCloseMs = 10000; // after an expiry reply
        int growStepMs = 10;        // between two steps of growing
    };
    static constexpr int startHeight = 229;
    static constexpr int fullHeight = 470;

    // The exchange belongs to the program and outlives the window.
    explicit SplashWindow(MotdExchange& exchange, QWidget* parent = nullptr);
    SplashWindow(MotdExchange& exchange, const Timing& timing, QWidget* parent = nullptr);
    ~SplashWindow() override;

    // Shows the window centred on its screen, sends the request and starts the close timer.
    void start(const MotdExchange::Request& request);

    MotdExchange& exchange() const { return *exchange_; }
    QTextEdit& messageArea() const { return *messageArea_; }
    // Clear while a reply is being handled, so that marking the links opens no browser.
    bool linksActive() const { return linksActive_; }
    bool isClosed() const { return closed_; }

signals:
    // The window has closed and is hidden, not destroyed: the main window re-reads the banner
    // values and the link buttons.
    void closed();
    // Closed after an expiry reply: the program is to end, without the usage report.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter and Escape close the window, as OK does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showMessage(const QString& text, bool show);
    void markLinks();
    void openLinkAtCaret();
    void growTo(int height);
    void growOneStep();
    void tellNotices();

    // What the exchange asked to tell the person: the expiry question or a write failure.
    struct Notice {
        bool question = false;
        QString caption;
        QString text;
        QByteArray address; // for the question: the download page a Yes opens
    };

    Timing timing_;
    MotdExchange* exchange_; // not owned
    QWidget* picture_;
    QWidget* panel_;
    QTextEdit* messageArea_;
    QPushButton* okButton_;
    QTimer* closeTimer_;
    QTimer* growTimer_;
    int growTarget_ = startHeight;
    bool linksActive_ = false;
    QList<Notice> notices_;
    bool telling_ = false;
    bool closed_ = false;
};

} // namespace tunemark

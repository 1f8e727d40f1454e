#pragma once

// SIGINT and SIGTERM as a Qt signal: Ctrl+C in a terminal or a `kill` ends the program the way
// closing its window does, so nothing the person set up is lost.
#include <QObject>

class QSocketNotifier;

namespace tunemark {

// One instance at a time. The handler only writes the signal's number into a pipe; the number
// comes out of the pipe on the thread that made the object, from its event loop. After the
// first request the signals get their default action back, so a second Ctrl+C ends a program
// that hangs while closing.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // The signals get their default action back.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or the handlers could not be set up; the signals then keep their
    // default action.
    bool active() const { return notifier_ != nullptr; }

signals:
    // SIGINT or SIGTERM arrived.
    void terminationRequested(int signalNumber);

private:
    void readPipe();
    void restoreDefaults();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tunemark

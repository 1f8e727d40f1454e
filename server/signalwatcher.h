#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tunemark::server {

// Turns SIGINT and SIGTERM into a Qt signal. The handler only writes one byte into a socket
// pair, the one thing it may safely do; the event loop reads it and emits `stopRequested`.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void stopRequested(int signalNumber);

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tunemark::server

#pragma once

// Tells a directory that one of its stations was played, as Radio Browser asks of its clients.
#include <QObject>
#include <QString>

namespace tunemark {

class NetworkAccess;

// One GET per play; the answer is read and dropped. Nothing waits for it and a failure changes
// nothing for the person.
class PlayCounter final : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeLimitMs = 15000;

    // Requests go out through `access`, which must outlive the counter.
    explicit PlayCounter(NetworkAccess& access, QObject* parent = nullptr);
    void count(const QString& address);
    int pending() const { return pending_; }

signals:
    // The directory answered (ok) or did not.
    void counted(const QString& address, bool ok);

private:
    NetworkAccess& access_;
    int pending_ = 0;
};

} // namespace tunemark

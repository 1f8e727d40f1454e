#pragma once

// Tells a directory that one of its stations was played, as Radio Browser asks of its clients.
#include "model/httpproxy.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;

namespace tunemark {

// One GET per play; the answer is read and dropped. Nothing waits for it and a failure changes
// nothing for the person.
class PlayCounter final : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeLimitMs = 15000;

    explicit PlayCounter(QObject* parent = nullptr);
    void setProxy(const HttpProxy& proxy);
    void setUserAgent(const QByteArray& agent) { userAgent_ = agent; }
    void count(const QString& address);
    int pending() const { return pending_; }

signals:
    // The directory answered (ok) or did not.
    void counted(const QString& address, bool ok);

private:
    QNetworkAccessManager* client_;
    QByteArray userAgent_;
    int pending_ = 0;
};

} // namespace tunemark

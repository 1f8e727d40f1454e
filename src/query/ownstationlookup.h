#pragma once

// What plays at an address the person gives for a station of their own: the stream itself, or
// the first stream of the PLS or M3U playlist found there.
#include "model/favouritesfile.h"
#include "model/networkaccess.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkReply;

namespace tunemark {

// Why the text cannot be a station's address, in the words the person reads; empty when it can
// (an http:// or https:// address).
QString ownStationAddressProblem(const QString& text);

// Asynchronous: start() returns at once and finished() follows exactly once per start, also
// after abort(). One GET of the address: a stream answers with its headers and is left at
// that; a playlist (by its path's suffix or its Content-Type) is read whole within
// MaxPlaylistBytes and TimeLimitMs and its first stream taken. Redirects follow the rules of
// NetworkAccess (the same server only).
class OwnStationLookup final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxPlaylistBytes = 256 * 1024;
    static constexpr int TimeLimitMs = 15000;

    // The station found, or what went wrong in plain words.
    struct Result {
        FavouriteEntry station; // own, with its key, name and stream address
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    explicit OwnStationLookup(QObject* parent = nullptr);
    ~OwnStationLookup() override;

    NetworkAccess& access() { return access_; }
    void setTimeLimit(int ms) { timeLimitMs_ = ms; }

    // Looks for the stream at the address. An empty name becomes the name the stream gives
    // (icy-name), else the playlist's title, else the station's key. Does nothing while a
    // lookup runs.
    void start(const QString& address, const QString& name);
    void abort();
    bool running() const { return reply_ != nullptr; }

signals:
    void finished(const OwnStationLookup::Result& result);

private:
    void headersArrived();
    void dataArrived();
    void replyFinished();
    void end(Result result);
    Result streamAt(const QByteArray& address, const QString& streamName) const;

    NetworkAccess access_;
    QNetworkReply* reply_ = nullptr;
    QTimer limit_;
    int timeLimitMs_ = TimeLimitMs;
    QString name_;
    bool playlist_ = false;
    QByteArray body_;
};

} // namespace tunemark

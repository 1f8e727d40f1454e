#pragma once

// Stations' pictures as the window and the desktop show them: fetched from each station's own
// host only while its row is on screen, a few at a time, kept small in memory and on disk.
#include "logos/logodecoder.h"
#include "model/httpproxy.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QNetworkReply;

namespace tunemark {

class NetworkAccess;

class LogoStore final : public QObject {
    Q_OBJECT
public:
    struct Options {
        LogoDecoder::Folder folder;
        LogoLimits limits;
        // Downloads at once; the rest wait in the order the rows stand.
        int parallel = 4;
        // From the request to the last byte; no data for idleLimitMs ends it sooner.
        int downloadLimitMs = 15000;
        int idleLimitMs = 5000;
        // Pictures kept decoded in memory; others are read back from their files.
        int keptInMemory = 400;
        QByteArray userAgent;
    };

    // The cache folder the program keeps the pictures in ($XDG_CACHE_HOME/tunemark/logos).
    static QString defaultFolder();

    explicit LogoStore(Options options, QObject* parent = nullptr);
    ~LogoStore() override;

    void setProxy(const HttpProxy& proxy);

    // The pictures of the rows now on screen, in their order. Pictures asked for before and not
    // yet started are forgotten; those under way finish.
    void want(const QList<QByteArray>& addresses);
    // A picture wanted whatever the screen shows (the playing station's), before the others.
    void setPinned(const QByteArray& address);
    // The picture, when it has arrived; a null image until then, and for one that failed.
    QImage logo(const QByteArray& address) const;
    // The picture's file in the cache folder, once it was kept there; empty before.
    QString fileOf(const QByteArray& address) const;
    // Whether the address can be fetched at all: http or https with a host.
    static bool isFetchable(const QByteArray& address);

    // Under way now: files being read, downloads and decodes.
    int busy() const { return int(underWay_.size()); }
    int downloads() const { return int(replies_.size()); }

signals:
    void arrived(const QByteArray& address);
    // The picture cannot be had now: not fetched, not a picture, or past a bound.
    void failed(const QByteArray& address);

private:
    void pump();
    void download(const QByteArray& address);
    void finishDownload(QNetworkReply* reply, bool cut);
    void done(const QByteArray& address, const QImage* image);

    Options options_;
    std::unique_ptr<NetworkAccess> access_;
    LogoDecoder decoder_;
    QList<QByteArray> queue_;
    QList<QByteArray> wanted_; // the screen's, as last asked for
    QByteArray pinned_;
    QSet<QByteArray> underWay_;
    // This run's failures and when they came; the folder's marks keep them for the next run.
    QHash<QByteArray, qint64> failed_;
    bool failedRecently(const QByteArray& address) const;
    QSet<QByteArray> kept_; // pictures with a file in the folder
    mutable QCache<QByteArray, QImage> images_;
    struct Download {
        QByteArray address;
        QByteArray body;
        qint64 startedMs;
    };
    QHash<QNetworkReply*, Download> replies_;
};

} // namespace tunemark

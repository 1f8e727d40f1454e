#pragma once

#include "model/networkaccess.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkReply;

// One HTTP GET at a time for the banner or the ticker: asynchronous, bounded in time and size.
namespace tunemark {

class NewsDownload final : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool noCache = false;
        QByteArray userAgent; // empty: the library's own
        int limitMs = 15000;  // from the request to the last byte
        qint64 maxBytes = 1024 * 1024;
    };

    explicit NewsDownload(const Options& options, QObject* parent = nullptr);
    ~NewsDownload() override;

    // Applies to the next download; an empty host means none.
    void setProxy(const HttpProxy& proxy);
    bool isBusy() const { return reply_ != nullptr; }
    // False, and nothing happens, while a download runs.
    bool start(const QUrl& url);
    // Ends a running download at once, without a signal.
    void cancel();

signals:
    // A whole answer arrived, whatever its HTTP status; the body may be empty.
    void received(const QByteArray& body);
    // No whole answer: no connection, a broken transfer, the time limit or too many bytes.
    void failed(const QString& reason);

private:
    void readMore();
    void replyFinished();
    void fail(const QString& reason);
    void release();

    Options options_;
    std::unique_ptr<NetworkAccess> access_;
    QNetworkReply* reply_ = nullptr; // a child of access_ while it runs
    QByteArray body_;
    QTimer limit_;
};

} // namespace tunemark

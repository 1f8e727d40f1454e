#pragma once

#include "query/customgamequery.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace tunemark {

// The engine layer that fetches the server list with one HTTP GET, falling back once to a
// second address, and hands the document to parseList.
class ListDownloadBase : public StationDirectoryBase {
public:
    static constexpr int HeaderLimitMs = 15000; // from the start of an attempt to the headers
    static constexpr int BodyLimitMs = 35000;   // from the start of an attempt to the last byte
    static constexpr int PollMs = 10;
    // List documents are kilobytes; a body past this is not a list and would only eat memory.
    static constexpr qint64 DefaultDocumentLimit = 64 * 1024 * 1024;

    explicit ListDownloadBase(QueryHost& host, QString dataFolder = defaultDataFolder());
    ~ListDownloadBase() override;

    QString address() const { return address_; }
    void setAddress(const QString& address) { address_ = address; }
    QString fallbackAddress() const { return fallbackAddress_; }
    void setFallbackAddress(const QString& address) { fallbackAddress_ = address; }

    // Proxy for every later download; an empty host means none. The workers limit their echo
    // requests while a proxy is in use.
    void setProxy(const QByteArray& host, const QByteArray& port, const QByteArray& password,
                  const QByteArray& user);

    void getServerList(StationList& list) override;
    virtual void parseList(StationList& list, const QByteArray& document) = 0;

    std::int32_t contentLength() const { return contentLength_; }
    std::int32_t receivedBytes() const { return receivedBytes_; }
    void setDocumentLimit(qint64 bytes) { documentLimit_ = bytes; }

private:
    struct Attempt {
        bool document = false; // a whole body arrived
        QByteArray body;
        int status = 0;
        QString reason;
    };
    Attempt download();
    void headersArrived(QNetworkReply& reply);
    void dataArrived(qint64 length);
    QString progressText() const;

    std::unique_ptr<QNetworkAccessManager> client_;
    QString address_;
    QString fallbackAddress_;
    std::int32_t contentLength_ = 0;
    std::int32_t receivedBytes_ = 0;
    qint64 documentLimit_ = DefaultDocumentLimit;
};

} // namespace tunemark

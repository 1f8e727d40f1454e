#pragma once

// The station list's HTTP download: one GET of a genre list, once more from the second list
// server when the first gave no document, with its progress texts and time and size limits.
#include "model/networkaccess.h"
#include "query/listerror.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <vector>

class QNetworkReply;

namespace tunemark {

// Asynchronous: start() returns at once and finished() follows exactly once per start, also
// after abort(). A failure from both addresses ends the download with an error for the person
// ("GET Failed !", then which server or proxy failed and what to try); a download the person
// stopped ends without one.
class ListDownload final : public QObject {
    Q_OBJECT
public:
    static constexpr int HeaderLimitMs = 15000; // from the start of an attempt to the headers
    static constexpr int BodyLimitMs = 35000;   // from the start of an attempt to the last byte
    // List documents are kilobytes; a body past this is not a list and would only eat memory.
    static constexpr qint64 DefaultDocumentLimit = 64 * 1024 * 1024;
    // The most body bytes waiting to be read at a time.
    static constexpr qint64 ReadBufferBytes = 1024 * 1024;
    // Downloads go out through `access`, with its proxy and user agent; it must outlive the
    // download.
    explicit ListDownload(NetworkAccess& access, QObject* parent = nullptr);
    // Ends a running download quietly: no message, no signal.
    ~ListDownload() override;

    void setDocumentLimit(qint64 bytes) { documentLimit_ = bytes; }
    NetworkAccess& access() { return access_; }
    // Both limits count from the start of an attempt; tests shorten them.
    void setTimeLimits(int headerMs, int bodyMs);

    // How the body reaches its reader: kept and handed over whole by finished(), or handed over
    // block by block by blockArrived() as it arrives, keeping none of it.
    enum class Body { Whole, Streamed };
    // Does nothing while a download runs.
    void start(const QString& address, const QString& fallbackAddress, Body body = Body::Whole);
    // Ends the running download at once, without trying the fallback address.
    void abort();
    bool running() const { return running_; }

    // The address of the current (or last) attempt.
    QString address() const { return address_; }
    // The last "content-length" seen, 0 when the answer had none; kept across downloads when a
    // later value is not a number.
    std::int32_t contentLength() const { return contentLength_; }
    // Body bytes of the current attempt.
    std::int32_t receivedBytes() const { return receivedBytes_; }

    // What the person is told besides "GET Failed !": which server or proxy failed and what
    // to try. `failures` holds, per attempt, the address and why it gave no list; `proxy` is
    // "host:port" when the download went through a proxy that failed, else empty.
    struct AttemptFailure {
        QString address;
        QString reason;
    };
    static QString failureAdvice(const std::vector<AttemptFailure>& failures, const QString& proxy);

signals:
    // Pushes (active) or removes a status text: "Getting Server List (<bytes>)".
    void statusMessage(const QString& text, bool active);
    // The gauge in kilobytes: bytes received against the announced length (at least 1).
    void progressChanged(int position, int maximum);
    // The next block of a streamed body. `first` begins an attempt's body: whatever came before
    // it belonged to an attempt that failed. Only an empty failure in finished() makes the
    // blocks a document.
    void blockArrived(const QByteArray& block, bool first);
    // The whole document, or none: failure then says why as "<status> <reason>", and error is
    // what the person is to be told (nothing after abort()). A streamed body is not given again:
    // the document is empty, and an empty failure says the blocks were the whole of it.
    void finished(const QByteArray& document, const QString& failure, const ListError& error);

private:
    void attempt();
    void headersArrived();
    void dataArrived();
    // Ends the current attempt for whatever reason and decides what comes next.
    void endAttempt();
    QString progressText() const;

    NetworkAccess& access_;
    QNetworkReply* reply_ = nullptr;
    QTimer limit_;
    QElapsedTimer attemptClock_;
    QString address_;
    QString fallbackAddress_;
    QString proxyName_;                    // "host:port" of the running download's proxy
    std::vector<AttemptFailure> failures_; // of the running download
    bool proxyFailed_ = false;
    QByteArray body_; // a whole body as it arrives
    qint64 bodyBytes_ = 0;
    Body bodyMode_ = Body::Whole;
    bool firstBlock_ = true;
    std::int32_t contentLength_ = 0;
    std::int32_t receivedBytes_ = 0;
    int gaugeMaximum_ = 1;
    int headerLimitMs_ = HeaderLimitMs;
    int bodyLimitMs_ = BodyLimitMs;
    qint64 documentLimit_ = DefaultDocumentLimit;
    bool running_ = false;
    bool headersSeen_ = false;
    bool tooLarge_ = false;
    bool timedOut_ = false;
    bool aborted_ = false;
};

} // namespace tunemark

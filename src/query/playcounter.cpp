#include "query/playcounter.h"

#include "model/networkaccess.h"

#include <QNetworkReply>

namespace tunemark {

PlayCounter::PlayCounter(NetworkAccess& access, QObject* parent)
    : QObject(parent), access_(access) {}

void PlayCounter::count(const QString& address) {
    // The answer is a few hundred bytes, in whatever encoding the directory likes.
    QNetworkReply* reply = access_.get({QUrl(address), false, false, TimeLimitMs});
    ++pending_;
    // Anything more than the answer is not kept.
    reply->setReadBufferSize(64 * 1024);
    connect(reply, &QNetworkReply::readyRead, reply,
            [reply] { reply->skip(reply->bytesAvailable()); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, address] {
        --pending_;
        const bool ok = reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        emit counted(address, ok);
    });
}

} // namespace tunemark

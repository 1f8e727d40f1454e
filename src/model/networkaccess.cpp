/*
 * Builds the proxy and the GET requests of the program's HTTP clients. The proxy and the user
 * agent are state that get() relies on when it starts a request, so changing either affects later
 * requests only.
 */
#include "model/networkaccess.h"

#include "model/netutils.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace tunemark {

QNetworkProxy networkProxy(const HttpProxy& proxy) {
    if (!proxy.inUse())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // Clamped before the cast, since quint16 would wrap: 70000 becomes 65535 rather than 4464, and
    // -1 becomes 0.
    const auto port = static_cast<quint16>(
        std::clamp(intOr(proxy.port, NetworkAccess::DefaultProxyPort), 0, 65535));
    return QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromLocal8Bit(proxy.host), port,
                         QString::fromLocal8Bit(proxy.user),
                         QString::fromLocal8Bit(proxy.password));
}

NetworkAccess::NetworkAccess(QObject* parent)
    : QObject(parent), client_(new QNetworkAccessManager(this)) {
    // Never the system's proxy: only the one the settings name.
    client_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void NetworkAccess::setProxy(const HttpProxy& proxy) {
    const QNetworkProxy used = networkProxy(proxy);
    client_->setProxy(used);
    // Taken from the converted proxy, so it shows the port really used: host "cache" with port
    // "abc" gives "cache:80". It must stay empty without a proxy, because proxyInUse() tests just
    // that.
    proxyName_ =
        proxy.inUse() ? QStringLiteral("%1:%2").arg(used.hostName()).arg(used.port()) : QString();
}

QNetworkReply* NetworkAccess::get(const Request& request) {
    QNetworkRequest r(request.url);
    // Setting this header by hand also turns off Qt's automatic decompression.
    if (request.identityEncoding)
        r.setRawHeader("Accept-Encoding", "identity");
    if (!userAgent_.isEmpty())
        r.setRawHeader("User-Agent", userAgent_);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::SameOriginRedirectPolicy);
    r.setMaximumRedirectsAllowed(MaxRedirects);
    if (request.noCache) {
        r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        r.setRawHeader("Pragma", "no-cache");
        r.setRawHeader("Cache-Control", "no-cache");
    }
    r.setTransferTimeout(request.idleLimitMs); // 0: none

    return client_->get(r);
}

} // namespace tunemark

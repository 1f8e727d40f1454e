#pragma once

// How the program's HTTP clients reach the network. Each client role (the station lists with
// the play counts, the banner, the ticker) owns one: the proxy the settings name, the name the
// program gives itself, and the rules every request follows.
#include "model/httpproxy.h"

#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace tunemark {

// The proxy as the clients use it; none for an empty host. A port that is not a number is
// 80, the port the settings dialog shows for an empty one.
QNetworkProxy networkProxy(const HttpProxy& proxy);

class NetworkAccess final : public QObject {
    Q_OBJECT
public:
    // Redirects are followed only to the same scheme, host and port, and only this many times:
    // whatever answered a redirect to another host would be taken for the document asked for.
    static constexpr int MaxRedirects = 5;
    static constexpr quint16 DefaultProxyPort = 80;

    struct Request {
        QUrl url;
        // The body as the server has it, so a gauge or a size bound counts what arrives rather
        // than what it would unpack to.
        bool identityEncoding = true;
        // Past any cache on the way, and kept in none.
        bool noCache = false;
        // The reply is aborted once this long passes without any data; 0: no such limit.
        int idleLimitMs = 0;
    };

    explicit NetworkAccess(QObject* parent = nullptr);

    // Used by every later request; an empty host means none.
    void setProxy(const HttpProxy& proxy);
    // "host:port" while a proxy is set, else empty: what the person is told when it fails.
    QString proxyName() const { return proxyName_; }
    bool proxyInUse() const { return !proxyName_.isEmpty(); }
    // How the program names itself in its requests; empty: the library's own name.
    void setUserAgent(const QByteArray& agent) { userAgent_ = agent; }
    QByteArray userAgent() const { return userAgent_; }

    // Starts a GET; the reply is a child of this object until the caller deletes it.
    QNetworkReply* get(const Request& request);

private:
    QNetworkAccessManager* client_;
    QString proxyName_;
    QByteArray userAgent_;
};

} // namespace tunemark

#pragma once

#include <QByteArray>

namespace tunemark {

// The HTTP proxy every download of the program goes through; an empty host means none.
struct HttpProxy {
    QByteArray host;
    QByteArray port = "80";
    QByteArray user;
    QByteArray password;

    bool inUse() const { return !host.isEmpty(); }
    friend bool operator==(const HttpProxy&, const HttpProxy&) = default;
};

} // namespace tunemark

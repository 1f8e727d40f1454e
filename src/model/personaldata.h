#pragma once

#include <QByteArray>

namespace tunemark {

// What the person chose to tell the message server; sent in clear with the start-up request.
struct PersonalData {
    QByteArray email;
    QByteArray realName;
    QByteArray age;
    QByteArray zip;
    QByteArray notify = "1"; // "1" or "0"

    friend bool operator==(const PersonalData&, const PersonalData&) = default;
};

} // namespace tunemark

#pragma once

// The message server's reply: setting lines, a marker line, then the message; and the few
// settings the server is allowed to steer.
//
//     bannerinterval=60000        setting lines, name=value (a line without "=" is ignored)
//     MOTD                        or MOTD-EXPIRED; exact, case-sensitive
//     Welcome to Tunemark!        message lines, shown as they stand
//
// Lines end in CR, LF or CR LF. A reply without a marker is all setting lines.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace tunemark {

enum class MotdMarker { None, Message, Expired };

struct MotdReply {
    std::int32_t checksum = 0; // over the whole datagram, before anything is taken from it
    QList<QByteArray> settingLines;
    MotdMarker marker = MotdMarker::None;
    QList<QByteArray> messageLines;
};

// Linear in the size of the datagram, whatever it holds (NUL bytes, endless lines).
MotdReply parseMotdReply(QByteArrayView datagram);

// The message lines as display text, one paragraph each. NUL bytes become blanks so the text
// view never sees a string terminator inside the text.
QString motdMessageText(const QList<QByteArray>& messageLines);

// The stored spelling of a setting the server may steer (chatoff, bannerurl, bannerimgurl,
// bannerinterval, lb1text ... lb5url), for a name in any letter case; nothing for every other
// name, so a reply can never reach the player, the nickname, the personal data or the proxy.
std::optional<QByteArray> steeredSettingName(QByteArrayView name);

struct SteeredSetting {
    QByteArray name; // stored spelling
    QByteArray value;
    friend bool operator==(const SteeredSetting&, const SteeredSetting&) = default;
};

// Adds the steered settings of these lines to those already pending. A name keeps the first
// value it was ever given, in this reply or an earlier one, whatever its letter case; so the
// pending list holds each steered name at most once and cannot grow with a flood of lines.
void mergeSteeredSettings(QList<SteeredSetting>& pending, const QList<QByteArray>& settingLines);

} // namespace tunemark

#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The program names its channels as people read them ("#Jazz", "#Rock/Alt.", "#80's",
// "#10.0.0.5:8000", "#[::1]:8000", "#radio.example:8000/live"). channelWireName gives the name
// that goes to the server, the same in every copy of the program on every server, so that
// everyone listening to a station meets in one channel, and so that a user of another IRC
// client can type it; it is also how the program shows the channel to the person:
//   - A name gets a leading '#' when it has none.
//   - ':' becomes '|'. RFC 2812 and ngircd refuse ':' in a channel name; '|' reads as a
//     separator, occurs in no host name and is not allowed unescaped in a web address, so two
//     station keys never meet in one name ("#10.0.0.5|8000", "#[||1]|8000").
//   - Every other byte stays, letter case included; servers compare names without case, as
//     host names are compared.
//   - A name that holds a byte no server takes (a blank, a comma, a control character) or one
//     that could pass for a stand-in ('|', and '\\' '{' '}' '^', which servers may fold into
//     '|' '[' ']' '~'), or that is longer than the server's limit, keeps the readable start
//     that fits, without those bytes, and ends in '~' and the first 8 hex digits of the
//     SHA-256 of the whole program name. None of these bytes occurs in a host name, and none
//     is allowed unescaped in a web address.
// Only bytes a server accepts in a channel name reach the wire, so no name can split a command.
namespace tunemark {

inline constexpr char channelColonStandIn = '|';

QByteArray channelWireName(QByteArrayView programName, qsizetype maxLength = 50);

} // namespace tunemark

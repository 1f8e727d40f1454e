#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The program names its channels freely ("#10.0.0.5:8000", "#Rock/Alt.", "#80's"); chat servers
// refuse some of those characters and fold letter case. These two functions turn a program name
// into the name sent to the server and back, the same way in every copy of the program, so that
// everyone listening to a station meets in the same channel.
//
// The rule, on the name's bytes:
//   - A leading '#' stays; each byte of the rest stays when it is one of a-z 0-9 - . _ and
//     becomes '=' followed by two lower-case hex digits otherwise ("#10.0.0.5:8000" ->
//     "#10.0.0.5=3a8000", "#Talk" -> "#=54alk"). Upper-case letters are escaped too, because
//     servers treat "#Talk" and "#talk" as one channel while the program keeps them apart.
//   - A name that does not start with '#' is written "#=-" followed by all its bytes escaped.
//   - When the result would be longer than maxWireChannelLength (ngircd's default limit), the
//     wire name is "#=h" followed by the first 40 hex digits of the SHA-256 of the program name.
// Escaped names are unique by construction, and "=-" and "=h" never occur in them, so the three
// forms cannot meet; two long names share a wire name only if SHA-256 collides on 160 bits.
// Only the character set above and '=' reach the server, so no name can split a command.
namespace tunemark {

inline constexpr qsizetype maxWireChannelLength = 50;

QByteArray channelWireName(QByteArrayView programName);

// The program name for a wire name produced by channelWireName. Nothing for a digest name (its
// program name cannot be recovered; whoever joined it remembers it) and for anything that is not
// exactly what channelWireName would produce, so that a decoded name always encodes back to the
// same wire name.
std::optional<QByteArray> channelProgramName(QByteArrayView wireName);

} // namespace tunemark

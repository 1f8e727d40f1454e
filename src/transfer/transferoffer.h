// The one-line offer that announces a file to another chat user, both ways, and the file names
// that travel in it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace tunemark {

// The body of the CTCP message (without its \x01 framing):
//
//     DCC SEND <name> <address> <port> <size>
//
// fields separated by single blanks and nothing after the size. The address is an IPv4 address
// as one unsigned decimal number, first octet most significant (10.0.0.5 is 167772165). Other
// IRC clients quote names that hold blanks ("my song.mp3"); we never send one.
struct TransferOffer {
    QByteArray fileName; // as offered, letter case kept; never empty
    std::uint32_t address = 0;
    quint16 port = 0;
    qint64 size = 0; // 1 to 2^63-1

    QString dottedAddress() const;
};

// Reads an offer out of a private message. Everything up to the first "DCC SEND " is skipped,
// the keyword found in any letter case, so it may follow other text; the fields are read as
// sent. Nothing when a field is missing, when anything follows the size, when the address
// or size is not a decimal number, when the size is 0 or when the port is not 1 to 65535. The
// address keeps its low 32 bits.
std::optional<TransferOffer> parseTransferOffer(QByteArrayView text);

// The offer for a file: name (as made by offeredFileName), address, port and size.
QByteArray buildTransferOffer(QByteArrayView fileName, std::uint32_t address, quint16 port,
                              qint64 size);

// The name to offer for a local path: its last part, with blanks, control characters and double
// quotes made '_', since the receiver splits the fields at blanks.
QByteArray offeredFileName(const QString& path);

// An offered name as it is shown: without what singleLineText drops (control characters, line
// and paragraph separators, direction marks, overrides, isolates, invisible format characters),
// so "EVIL\u202EGPJ.EXE" cannot pass for a picture.
QString shownFileName(QByteArrayView offeredName);

// The name proposed when saving an offered file: a bare name that cannot point anywhere but the
// folder the person picks: no folder part, no leading dots (no "..", no hidden file), none of the
// characters shownFileName drops. "received-file" when nothing is left.
QString proposedSaveName(QByteArrayView offeredName);

} // namespace tunemark

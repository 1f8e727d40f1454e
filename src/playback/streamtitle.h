// What plays now, as a stream tells it.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace tunemark {

// A stream's metadata as the player reports it: each name with the bytes the stream sent for
// it, undecoded.
using StreamMetadata = QMap<QByteArray, QByteArray>;

// From a stream's metadata: the ICY StreamTitle ("icy-title"), else "artist - title" from the
// stream's comments (Ogg Vorbis, Opus, FLAC), else the title alone; empty when the stream names
// nothing. Names compare without regard to case. Values are read as UTF-8 when they are valid
// UTF-8, else as Windows-1252 (stream servers send ICY titles in ISO-8859-1 by default);
// in an ICY title a numeric character reference ("&#9749;", "&#x2615;") of a valid code point
// is the character, as stream servers write what their title's encoding cannot hold. Whatever
// a station sends stays one short line: runs of blanks and control characters become one
// blank, and the text is cut to DisplayExcerptLength characters.
QString streamTitle(const StreamMetadata& metadata);

} // namespace tunemark

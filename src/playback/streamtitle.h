// What plays now, as a stream tells it.
#pragma once

#include <QString>
#include <QVariantMap>

namespace tunemark {

// From a stream's metadata as the player reports it (names as the stream sent them, values as
// text): the ICY StreamTitle ("icy-title"), else "artist - title" from the stream's comments
// (Ogg Vorbis, Opus, FLAC), else the title alone; empty when the stream names nothing. Names
// compare without regard to case. Whatever a station sends stays one short line: runs of
// blanks and control characters become one blank, and the text is cut to
// DisplayExcerptLength characters.
QString streamTitle(const QVariantMap& metadata);

} // namespace tunemark

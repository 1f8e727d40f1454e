// What a recording of a station is called.
#pragma once

#include <QDateTime>
#include <QString>

namespace tunemark {

// "<station> <yyyy-MM-dd HH-mm-ss>.<extension>". The station's name is made safe as a file
// name on any desktop file system: no path separators, none of the characters Windows refuses,
// no control characters, no leading dot and at most MaxRecordingNameBytes bytes of UTF-8 (file
// systems count bytes); "Station" when nothing is left of it.
QString recordingFileName(const QString& stationName, const QDateTime& started,
                          const QString& extension);
inline constexpr qsizetype MaxRecordingNameBytes = 120;

// "<title>.<extension>" for a recording of one track, the title ("Artist - Title") made safe as
// the station's name is above; "Track" when nothing is left of it.
QString trackFileName(const QString& title, const QString& extension);

// The extension for a stream kept as it arrives, by the name the player gives its audio codec:
// the codec's usual file type, and Matroska audio, which holds any codec, for the rest.
QString recordingExtension(const QString& codec);

} // namespace tunemark

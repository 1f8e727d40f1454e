// The sound every sample station of the companion server plays: a short music-like loop made
// in code, sent as an endless WAV stream.
#pragma once

#include <QByteArray>

namespace tunemark::server {

// 16-bit signed little-endian PCM, mono: every player on the desktop decodes it without a codec
// library, and on loopback its 353 kbit/s cost nothing.
inline constexpr int StreamSampleRate = 22050;
inline constexpr int StreamBytesPerSecond = StreamSampleRate * 2;

// The 44-byte header of a WAV stream without an end: both lengths are at their largest, which
// decoders read as "until the connection closes".
QByteArray endlessWavHeader();

// A listener that asks for titles ("Icy-MetaData: 1") gets a metadata block after every this
// many bytes of the body, as station servers commonly send them.
inline constexpr int StreamMetaInterval = 16000;

// The title the stream announces while the loop plays for the n-th time (from 0): a new one
// every repetition, so players show the title changing every few seconds.
QByteArray tuneTitle(qint64 repetition);

// One ICY metadata block: a byte giving the length in 16-byte units, then
// "StreamTitle='<title>';" padded with zero bytes. A null title gives the single zero byte
// that means "no change". Quotes and control characters cannot end the field early; a title
// too long for the 4080 bytes a block holds is cut.
QByteArray icyMetadataBlock(const QByteArray& title);

// Four seconds of melody over a bass line whose every note fades out within the loop, so it
// repeats without a click. Made on first use and shared by every connection.
const QByteArray& stationLoop();

} // namespace tunemark::server

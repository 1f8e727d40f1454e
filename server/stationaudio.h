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

// Four seconds of melody over a bass line whose every note fades out within the loop, so it
// repeats without a click. Made on first use and shared by every connection.
const QByteArray& stationLoop();

} // namespace tunemark::server

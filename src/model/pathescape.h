#pragma once

// How a stream address's path is written: printable ASCII as it is, every other byte as %XX.
#include <QByteArrayView>

namespace tunemark {

// Printable ASCII that needs no escaping in a URL, a playlist line or a favourites file.
constexpr bool keptInPath(unsigned char c) {
    return c > 0x20 && c < 0x7f && c != '\\' && c != '"' && c != '<' && c != '>' && c != '`' &&
           c != '{' && c != '}' && c != '|' && c != '^';
}

// Room writeEscapedPath may need for a path of that many bytes: three a byte, and a few it
// writes past the end.
constexpr qsizetype escapedPathRoom(qsizetype pathBytes) {
    return 3 * pathBytes + 16;
}

// Writes the path up to its first '#' (where the fragment begins) with every byte keptInPath
// refuses as %XX in capitals, at `out`, which has escapedPathRoom bytes; returns the end of what
// it wrote. Bytes past the end within that room may be overwritten.
char* writeEscapedPath(QByteArrayView path, char* out);

// Whether the path is written sixteen bytes at a time on this machine (SSSE3 where the build
// allows it), for the tests that check each way is the one they test.
bool pathEscapeUsesSimd();
// Whether runs of the path go thirty-two bytes at a time (AVX2, where the build allows it).
bool pathEscapeUsesAvx2();

} // namespace tunemark

// Escaping a stream path. Listen addresses arrive by the hundred thousand, some made of nothing
// but bytes that each take three, so the path is written without a branch a byte and, where
// the processor has SSSE3, sixteen bytes at a time.
#include "model/pathescape.h"

#include <array>
#include <cstdint>
#include <cstring>

// TUNEMARK_SIMD (on by default) allows the SSSE3 path on x86 machines that have it; the check
// is made at run time, since the build targets every x86-64 machine.
#if !defined(TUNEMARK_SIMD)
#define TUNEMARK_SIMD 1
#endif
#if TUNEMARK_SIMD && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define TUNEMARK_PATH_SSSE3 1
#include <tmmintrin.h>
#else
#define TUNEMARK_PATH_SSSE3 0
#endif

namespace tunemark {
namespace {

constexpr char Hex[] = "0123456789ABCDEF";

// Each byte as a path writes it: itself, or "%XX". Four bytes are written for every byte and
// the output moves on by its size.
struct PathByte {
    std::array<char, 4> text{};
    std::uint8_t size = 1;
    bool fragment = false; // '#', where the path ends
};

constexpr std::array<PathByte, 256> PathBytes = [] {
    std::array<PathByte, 256> bytes{};
    for (int c = 0; c < 256; ++c) {
        PathByte& b = bytes[std::size_t(c)];
        if (keptInPath(static_cast<unsigned char>(c))) {
            b.text = {static_cast<char>(c), 0, 0, 0};
            b.size = 1;
        } else {
            b.text = {'%', Hex[c >> 4], Hex[c & 15], 0};
            b.size = 3;
        }
        b.fragment = c == '#';
    }
    return bytes;
}();

// A byte at a time up to '#' or the end; `stopped` tells which.
char* writeBytes(const char*& at, const char* end, char* out, bool& stopped) {
    for (; at < end; ++at) {
        const PathByte& b = PathBytes[static_cast<unsigned char>(*at)];
        if (b.fragment) {
            stopped = true;
            return out;
        }
        std::memcpy(out, b.text.data(), b.text.size());
        out += b.size;
    }
    return out;
}

#if TUNEMARK_PATH_SSSE3
// A byte's class is looked up by its two half-bytes: it is escaped (or '#') when the bits the
// low half-byte's entry and the high one's share are not all zero.
// Bit 0: every byte of its row (controls, 0x80 and up); bit 1: ' ' and '"'; bit 2: '<' '>' and
// '\' '^' (the same low half-bytes); bit 3: '`'; bit 4: '{' '|' '}' and DEL; bit 5: '#'.
constexpr std::array<std::uint8_t, 16> LowClasses = [] {
    std::array<std::uint8_t, 16> c{};
    for (auto& bits : c)
        bits = 1;
    c[0x0] |= 2 | 8;
    c[0x2] |= 2;
    c[0x3] |= 32;
    c[0xC] |= 4 | 16;
    c[0xE] |= 4;
    c[0xB] |= 16;
    c[0xD] |= 16;
    c[0xF] |= 16;
    return c;
}();
constexpr std::array<std::uint8_t, 16> HighClasses{1, 1, 2 | 32, 4, 0, 4, 8, 16,
                                                   1, 1, 1,      1, 1, 1, 1, 1};

static_assert([] {
    for (int c = 0; c < 256; ++c) {
        const bool marked =
            (LowClasses[std::size_t(c & 15)] & HighClasses[std::size_t(c >> 4)]) != 0;
        if (marked != (!keptInPath(static_cast<unsigned char>(c)) || c == '#'))
            return false;
    }
    return true;
}());

__m128i load16(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

// Where each output byte of a run of "%XX" comes from: its triple's high digit or low digit
// among the interleaved digits of bytes `first` to `first + 7` (index 2t or 2t + 1), or
// nothing (0x80, the shuffle's zero) for a '%' or a byte of the other half.
constexpr std::array<std::uint8_t, 16> tripleSources(int outputAt, int first) {
    std::array<std::uint8_t, 16> index{};
    for (int j = 0; j < 16; ++j) {
        const int p = outputAt + j, t = p / 3, o = p % 3;
        index[std::size_t(j)] =
            o == 0 || t < first || t >= first + 8 ? 0x80 : std::uint8_t(2 * (t - first) + o - 1);
    }
    return index;
}
constexpr std::array<std::uint8_t, 16> percentSigns(int outputAt) {
    std::array<std::uint8_t, 16> bytes{};
    for (int j = 0; j < 16; ++j)
        bytes[std::size_t(j)] = (outputAt + j) % 3 == 0 ? '%' : 0;
    return bytes;
}

alignas(16) constexpr std::array<std::uint8_t,
                                 16> Low0 = tripleSources(0, 0),
                                     Low1 = tripleSources(16, 0), High1 = tripleSources(16, 8),
                                     High2 = tripleSources(32, 8), Percent0 = percentSigns(0),
                                     Percent1 = percentSigns(16), Percent2 = percentSigns(32);
alignas(16) constexpr std::array<char, 16> HexDigits = [] {
    std::array<char, 16> h{};
    for (int i = 0; i < 16; ++i)
        h[std::size_t(i)] = Hex[i];
    return h;
}();

[[gnu::target("ssse3")]] char* writeSimd(const char*& at, const char* end, char* out,
                                         bool& stopped) {
    const __m128i lowClasses = load16(LowClasses.data()), highClasses = load16(HighClasses.data());
    const __m128i halfByte = _mm_set1_epi8(15), hex = load16(HexDigits.data());
    while (end - at >= 16) {
        const __m128i bytes = load16(at);
        const __m128i low = _mm_and_si128(bytes, halfByte);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), halfByte);
        const __m128i classes =
            _mm_and_si128(_mm_shuffle_epi8(lowClasses, low), _mm_shuffle_epi8(highClasses, high));
        const unsigned kept =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(classes, _mm_setzero_si128())));
        if (kept == 0xffff) {
            // Most paths are all kept bytes.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
            out += 16;
            at += 16;
            continue;
        }
        const bool fragment = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('#'))) != 0;
        if (kept != 0 || fragment) {
            // A mix, or the end of the path: a byte at a time.
            out = writeBytes(at, at + 16, out, stopped);
            if (stopped)
                return out;
            continue;
        }
        // All sixteen escaped: their digits interleaved, high first, then spread into triples.
        const __m128i highDigits = _mm_shuffle_epi8(hex, high);
        const __m128i lowDigits = _mm_shuffle_epi8(hex, low);
        const __m128i first = _mm_unpacklo_epi8(highDigits, lowDigits);
        const __m128i second = _mm_unpackhi_epi8(highDigits, lowDigits);
        const __m128i out0 =
            _mm_or_si128(_mm_shuffle_epi8(first, load16(Low0.data())), load16(Percent0.data()));
        const __m128i out1 =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, load16(Low1.data())),
                                      _mm_shuffle_epi8(second, load16(High1.data()))),
                         load16(Percent1.data()));
        const __m128i out2 =
            _mm_or_si128(_mm_shuffle_epi8(second, load16(High2.data())), load16(Percent2.data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), out0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), out1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), out2);
        out += 48;
        at += 16;
    }
    return out;
}

bool hasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

} // namespace

char* writeEscapedPath(QByteArrayView path, char* out) {
    const char* at = path.data();
    const char* const end = at + path.size();
    bool stopped = false;
#if TUNEMARK_PATH_SSSE3
    if (hasSsse3()) {
        out = writeSimd(at, end, out, stopped);
        if (stopped)
            return out;
    }
#endif
    return writeBytes(at, end, out, stopped);
}

bool pathEscapeUsesSimd() {
#if TUNEMARK_PATH_SSSE3
    return hasSsse3();
#else
    return false;
#endif
}

} // namespace tunemark

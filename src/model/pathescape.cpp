// Escaping a stream path. Listen addresses arrive by the hundred thousand, some made of nothing
// but bytes that each take three, so the path is written without a branch a byte and, where
// the processor has SSSE3, sixteen bytes at a time (thirty-two with AVX2).
#include "model/pathescape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// TUNEMARK_SIMD (on by default) allows the SSSE3 path on x86 machines that have it; the check
// is made at run time, since the build targets every x86-64 machine.
#if !defined(TUNEMARK_SIMD)
#define TUNEMARK_SIMD 1
#endif
#if TUNEMARK_SIMD && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define TUNEMARK_PATH_SSSE3 1
#include <immintrin.h>
#else
#define TUNEMARK_PATH_SSSE3 0
#endif
// Where the processor has AVX2 too, runs of kept or escaped bytes go thirty-two at a time;
// TUNEMARK_PATH_AVX2=0 leaves the sixteen-byte writing alone, for the tests of it.
#if !defined(TUNEMARK_PATH_AVX2)
#define TUNEMARK_PATH_AVX2 TUNEMARK_PATH_SSSE3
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

// The three blocks of output of sixteen bytes that all escape, from their half-bytes.
[[gnu::target("ssse3"), gnu::always_inline]] inline void
tripleDigits(__m128i low, __m128i high, __m128i& out0, __m128i& out1, __m128i& out2) {
    const __m128i hex = load16(HexDigits.data());
    // Their digits interleaved, high first, then spread into triples.
    const __m128i highDigits = _mm_shuffle_epi8(hex, high);
    const __m128i lowDigits = _mm_shuffle_epi8(hex, low);
    const __m128i first = _mm_unpacklo_epi8(highDigits, lowDigits);
    const __m128i second = _mm_unpackhi_epi8(highDigits, lowDigits);
    out0 = _mm_or_si128(_mm_shuffle_epi8(first, load16(Low0.data())), load16(Percent0.data()));
    out1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, load16(Low1.data())),
                                     _mm_shuffle_epi8(second, load16(High1.data()))),
                        load16(Percent1.data()));
    out2 = _mm_or_si128(_mm_shuffle_epi8(second, load16(High2.data())), load16(Percent2.data()));
}

// Moving bytes down a block by `n`: the indexes and the kept bytes that fill the top, from `n` on.
alignas(16) constexpr std::array<std::uint8_t, 32> TailIndexes = [] {
    std::array<std::uint8_t, 32> index{};
    for (int i = 0; i < 32; ++i)
        index[std::size_t(i)] = i < 16 ? std::uint8_t(i) : 0x80;
    return index;
}();
alignas(16) constexpr std::array<std::uint8_t, 32> TailPadding = [] {
    std::array<std::uint8_t, 32> pad{};
    for (int i = 16; i < 32; ++i)
        pad[std::size_t(i)] = 'a';
    return pad;
}();

// One step over the next bytes, at most sixteen: the run of kept bytes or of escaped bytes they
// begin with, which one block store or three write whole. The last bytes of a path are read
// with the block before them, or from a copy of a short path, and the rest of the block is
// kept bytes, so nothing past its end is read. A short escaped run
// among kept bytes is written a byte at a time with the rest of its block, since a step for
// every byte or two would be slower than that. Returns false at '#'.
[[gnu::target("ssse3"), gnu::always_inline]] inline bool
stepSimd(const char* begin, const char*& at, const char* end, char*& out) {
    const std::ptrdiff_t left = end - at;
    __m128i bytes;
    if (left >= 16) {
        bytes = load16(at);
    } else if (end - begin >= 16) {
        // The last sixteen bytes of the path, moved down to the first of those not yet written.
        const std::ptrdiff_t written = 16 - left;
        bytes =
            _mm_or_si128(_mm_shuffle_epi8(load16(end - 16), load16(TailIndexes.data() + written)),
                         load16(TailPadding.data() + written));
    } else {
        alignas(16) char padded[16];
        std::memset(padded, 'a', sizeof padded);
        std::memcpy(padded, at, std::size_t(left));
        bytes = load16(padded);
    }
    const __m128i halfByte = _mm_set1_epi8(15);
    const __m128i low = _mm_and_si128(bytes, halfByte);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), halfByte);
    const __m128i classes = _mm_and_si128(_mm_shuffle_epi8(load16(LowClasses.data()), low),
                                          _mm_shuffle_epi8(load16(HighClasses.data()), high));
    // The padding is kept bytes, so an escaped run ends within the path.
    const unsigned marked =
        ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(classes, _mm_setzero_si128()))) & 0xffff;
    if (!(marked & 1)) {
        // Kept bytes: the block as it is, of which the run is kept.
        const int run = int(std::min<std::ptrdiff_t>(std::countr_zero(marked | 0x10000), left));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        out += run;
        at += run;
        return true;
    }
    const unsigned fragment =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('#'))));
    // Escaped bytes up to the first kept byte or '#'.
    const int run = std::countr_zero((~marked | fragment) & 0x1ffff);
    if (run == 0)
        return false;
    if (run < 4 && left > run) {
        bool stopped = false;
        out = writeBytes(at, at + std::min<std::ptrdiff_t>(left, 16), out, stopped);
        return !stopped;
    }
    __m128i out0, out1, out2;
    tripleDigits(low, high, out0, out1, out2);
    // Only the blocks the run reaches are written, so the room past a path's end is the same
    // whatever its length.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), out0);
    if (run > 5)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), out1);
    if (run > 10)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), out2);
    out += 3 * run;
    at += run;
    return true;
}

[[gnu::target("ssse3")]] char* writeSimd(const char* begin, const char*& at, const char* end,
                                         char* out, bool& stopped) {
    while (at < end) {
        if (!stepSimd(begin, at, end, out)) {
            stopped = true;
            return out;
        }
    }
    return out;
}

#if TUNEMARK_PATH_AVX2
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load32(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

// Two blocks' worth of shuffle indexes side by side, for the two halves of a 32-byte register.
constexpr std::array<std::uint8_t, 32> pair(const std::array<std::uint8_t, 16>& lower,
                                            const std::array<std::uint8_t, 16>& upper) {
    std::array<std::uint8_t, 32> both{};
    for (int i = 0; i < 16; ++i) {
        both[std::size_t(i)] = lower[std::size_t(i)];
        both[std::size_t(i + 16)] = upper[std::size_t(i)];
    }
    return both;
}
constexpr std::array<std::uint8_t, 16> Nothing = [] {
    std::array<std::uint8_t, 16> none{};
    for (auto& b : none)
        b = 0x80;
    return none;
}();
alignas(32) constexpr std::array<std::uint8_t, 32> LowClasses2 = pair(LowClasses, LowClasses),
                                                   HighClasses2 = pair(HighClasses, HighClasses),
                                                   HexDigits2 = [] {
                                                       std::array<std::uint8_t, 32> h{};
                                                       for (int i = 0; i < 32; ++i)
                                                           h[std::size_t(i)] = Hex[i % 16];
                                                       return h;
                                                   }();
// Output block k of the 96 bytes takes the digits of the first eight bytes of a half (`first`)
// and of its last eight (`second`); each register below holds one half's digits in both its
// halves, and these indexes pick from them.
alignas(32) constexpr std::array<
    std::uint8_t, 32> FirstLowHalf = pair(Low0, Low1),
                      SecondLowHalf = pair(Nothing, High1), SecondLowHalfEnd = pair(High2, Nothing),
                      FirstHighHalf = pair(Nothing, Low0), FirstHighHalfEnd = pair(Low1, Nothing),
                      SecondHighHalf = pair(High1, High2), Percent01 = pair(Percent0, Percent1),
                      Percent20 = pair(Percent2, Percent0), Percent12 = pair(Percent1, Percent2);

// Thirty-two bytes at a time where they are all kept or all escaped (the shape of most paths,
// and of the longest), a step of the sixteen-byte writing otherwise.
[[gnu::target("avx2")]] char* writeAvx2(const char* begin, const char*& at, const char* end,
                                        char* out, bool& stopped) {
    const __m256i lowClasses = load32(LowClasses2.data()),
                  highClasses = load32(HighClasses2.data());
    const __m256i halfByte = _mm256_set1_epi8(15), hash = _mm256_set1_epi8('#');
    while (end - at >= 32) {
        const __m256i bytes = load32(at);
        const __m256i low = _mm256_and_si256(bytes, halfByte);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halfByte);
        const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(lowClasses, low),
                                                 _mm256_shuffle_epi8(highClasses, high));
        const unsigned kept =
            unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256())));
        if (kept == 0xffffffffu) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
            out += 32;
            at += 32;
            continue;
        }
        if (kept != 0 || _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, hash)) != 0) {
            if (!stepSimd(begin, at, end, out)) {
                stopped = true;
                return out;
            }
            continue;
        }
        const __m256i hex = load32(HexDigits2.data());
        const __m256i highDigits = _mm256_shuffle_epi8(hex, high);
        const __m256i lowDigits = _mm256_shuffle_epi8(hex, low);
        // In each half: the digits of its first eight bytes, and of its last eight.
        const __m256i first = _mm256_unpacklo_epi8(highDigits, lowDigits);
        const __m256i second = _mm256_unpackhi_epi8(highDigits, lowDigits);
        const __m256i firstLow = _mm256_permute2x128_si256(first, first, 0x00);
        const __m256i secondLow = _mm256_permute2x128_si256(second, second, 0x00);
        const __m256i firstHigh = _mm256_permute2x128_si256(first, first, 0x11);
        const __m256i secondHigh = _mm256_permute2x128_si256(second, second, 0x11);
        const __m256i out0 = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(firstLow, load32(FirstLowHalf.data())),
                            _mm256_shuffle_epi8(secondLow, load32(SecondLowHalf.data()))),
            load32(Percent01.data()));
        const __m256i out1 = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(secondLow, load32(SecondLowHalfEnd.data())),
                            _mm256_shuffle_epi8(firstHigh, load32(FirstHighHalf.data()))),
            load32(Percent20.data()));
        const __m256i out2 = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(firstHigh, load32(FirstHighHalfEnd.data())),
                            _mm256_shuffle_epi8(secondHigh, load32(SecondHighHalf.data()))),
            load32(Percent12.data()));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), out0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), out1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), out2);
        out += 96;
        at += 32;
    }
    return writeSimd(begin, at, end, out, stopped);
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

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
#if TUNEMARK_PATH_AVX2
    if (hasAvx2())
        return writeAvx2(at, at, end, out, stopped);
#endif
    if (hasSsse3())
        return writeSimd(at, at, end, out, stopped);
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

bool pathEscapeUsesAvx2() {
#if TUNEMARK_PATH_AVX2
    return hasAvx2();
#else
    return false;
#endif
}

} // namespace tunemark

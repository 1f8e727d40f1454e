#include "query/catalogue.h"
#include "query/listformat.h"
#include "query/listwriter.h"

#include <array>

namespace tunemark {
namespace {

// A small generator of our own: the standard distributions differ between libraries, and the
// same seed must give the same catalogue everywhere.
class Rng {
public:
    // The arithmetic wraps modulo 2^32. The addition keeps seed 0 from giving state 0, which the
    // shifts and XORs in next() could never leave.
    explicit Rng(std::uint32_t seed) : state_(seed * 2654435761u + 0x9e3779b9u) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to n - 1. n must be positive, since 0 would make the remainder undefined.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& from) {
        return from[below(int(N))];
    }

private:
    std::uint32_t state_;
};

constexpr std::array<const char*, 16> adjectives{
    "Midnight", "Golden",  "Electric", "Velvet", "Northern", "Blue",   "Wild",  "Lazy",
    "Neon",     "Crystal", "Rusty",    "Urban",  "Cosmic",   "Silent", "Happy", "Caf\xc3\xa9"};
constexpr std::array<const char*, 12> nouns{"Wave",  "Groove", "Signal", "Lounge",
                                            "Beat",  "Vibes",  "Circle", "Express",
                                            "Radio", "Sound",  "Pulse",  "Station"};
constexpr std::array<std::int32_t, 9> maxima{16, 32, 50, 64, 100, 128, 200, 256, 500};
constexpr std::array<std::int32_t, 10> bitrates{24, 32, 56, 64, 96, 128, 160, 192, 256, 320};
// A repeated entry is a weight: 8000 fills three of the eight places, so about three stations in
// eight get it.
constexpr std::array<int, 8> ports{8000, 8000, 8000, 8010, 8100, 8200, 9000, 7999};

QByteArray randomUptime(Rng& rng) {
    const qint64 days = rng.below(4) == 0 ? rng.below(40) : 0;
    const qint64 hours = rng.below(24);
    const qint64 minutes = rng.below(60);
    // This draw once chose units in lower case for some stations. The catalogue now writes
    // every uptime as the lists do; the draw stays so that a seed gives the stations it always
    // gave.
    rng.below(5);
    return uptimeText(((days * 24 + hours) * 60 + minutes) * 60000);
}

} // namespace

std::vector<CatalogueStation> generateCatalogue(int count, std::uint32_t seed) {
    std::vector<QByteArray> words;
    for (const GenreInfo& g : genres()) {
        if (*g.word)
            words.emplace_back(g.word);
    }
    Rng rng(seed);
    std::vector<CatalogueStation> out;
    out.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        CatalogueStation entry;
        const QByteArray& genre = words[std::size_t(i) % words.size()];
        entry.genres.append(genre);
        if (rng.below(3) == 0) {
            const QByteArray& second = words[std::size_t(rng.below(int(words.size())))];
            if (second != genre)
                entry.genres.append(second);
        }
        Station& s = entry.station;
        s.name = QByteArray(rng.pick(adjectives)) + ' ' + rng.pick(nouns) + ' ' + genre + " #" +
                 QByteArray::number(i + 1);
        // 127.N.10-249.1-250: unique for the first 15 million stations, never one of the
        // 127.0.0.x addresses the servers themselves use.
        s.address = "127." + QByteArray::number(i / 60000 % 256) + '.' +
                    QByteArray::number(10 + i / 250 % 240) + '.' + QByteArray::number(1 + i % 250);
        s.port = QByteArray::number(rng.pick(ports));
        s.maxListeners = rng.pick(maxima);
        switch (rng.below(8)) {
        case 0:
            s.listeners = 0;
            break;
        case 1:
            s.listeners = s.maxListeners;
            break;
        default:
            s.listeners = rng.below(s.maxListeners + 1);
        }
        s.bitrate = rng.pick(bitrates);
        s.avgTime = QByteArray::number(1 + rng.below(180));
        s.uptime = randomUptime(rng);
        if (rng.below(6) != 0)
            s.url = "http://127.0.0.1:8000/stations/" + QByteArray::number(i + 1);
        // Every third station has a picture, which the companion server draws.
        if (i % 3 == 0)
            s.logo = "http://127.0.0.1:8000/logos/" + QByteArray::number(i + 1) + ".png";
        out.push_back(std::move(entry));
    }
    return out;
}

} // namespace tunemark

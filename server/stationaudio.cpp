#include "stationaudio.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tunemark::server {
namespace {

constexpr int Beats = 8;
constexpr int BeatSamples = StreamSampleRate / 2; // 120 beats a minute

// A minor pentatonic up and down over A, F and G in the bass: pleasant enough to leave on.
constexpr std::array<double, Beats> melody{440.00, 523.25, 587.33, 659.25,
                                           783.99, 659.25, 587.33, 523.25};
constexpr std::array<double, Beats> bass{110.00, 110.00, 110.00, 110.00,
                                         87.31,  87.31,  98.00,  98.00};

// Rises over 10 ms and falls to exactly zero at the end of the beat, so notes join without a
// step and the loop's end meets its start.
double envelope(int sample) {
    const double t = double(sample) / StreamSampleRate;
    const double rest = 1.0 - double(sample) / BeatSamples;
    return std::min(1.0, t / 0.01) * rest * std::sqrt(rest);
}

QByteArray makeLoop() {
    QByteArray pcm(qsizetype(Beats) * BeatSamples * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(pcm.data());
    constexpr double tau = 2.0 * std::numbers::pi;
    for (int beat = 0; beat < Beats; ++beat) {
        for (int i = 0; i < BeatSamples; ++i) {
            const double t = double(i) / StreamSampleRate;
            const double m = melody[beat] * tau * t;
            const double lead = std::sin(m) + 0.3 * std::sin(2 * m) + 0.15 * std::sin(3 * m);
            const double low = std::sin(bass[beat] * tau * t);
            const double mix = envelope(i) * (0.35 * lead + 0.3 * low);
            const auto sample = qint16(std::lround(std::clamp(mix, -1.0, 1.0) * 26000.0));
            qToLittleEndian(sample, out);
            out += 2;
        }
    }
    return pcm;
}

} // namespace

QByteArray tuneTitle(qint64 repetition) {
    // Made-up artists and tunes; seven, so the order does not line up with anything else.
    static constexpr std::array<const char*, 7> titles{"The Night Owls - Pentatonic Morning",
                                                       "Bassline Quartet - A, F and G",
                                                       "Mira Kollund - Eight Beats to the Bar",
                                                       "Loop Station - Four Seconds Forever",
                                                       "Echo Tree - Fade to Silence",
                                                       "The Sample Rates - 22050",
                                                       "Tunemark House Band - Once More, Softly"};
    return QByteArray(titles[std::size_t(repetition % qint64(titles.size()))]);
}

QByteArray icyMetadataBlock(const QByteArray& title) {
    if (title.isNull())
        return QByteArray(1, '\0');
    constexpr qsizetype MaxBlock = 255 * 16;
    QByteArray text = title;
    for (char& c : text) {
        // "';" ends the field for many readers; so a quote inside becomes a backtick.
        if (uchar(c) < 0x20 || c == 0x7f)
            c = ' ';
        else if (c == '\'')
            c = '`';
    }
    const QByteArray prefix = "StreamTitle='";
    const QByteArray suffix = "';";
    text.truncate(MaxBlock - prefix.size() - suffix.size());
    QByteArray field = prefix + text + suffix;
    const qsizetype units = (field.size() + 15) / 16;
    field.resize(units * 16, '\0');
    return char(units) + field;
}

QByteArray endlessWavHeader() {
    QByteArray header(44, Qt::Uninitialized);
    auto* p = reinterpret_cast<uchar*>(header.data());
    const auto put32 = [&p](quint32 v) {
        qToLittleEndian(v, p);
        p += 4;
    };
    const auto put16 = [&p](quint16 v) {
        qToLittleEndian(v, p);
        p += 2;
    };
    const auto tag = [&p](const char* t) {
        std::copy(t, t + 4, p);
        p += 4;
    };
    tag("RIFF");
    put32(0xFFFFFFFFu);
    tag("WAVE");
    tag("fmt ");
    put32(16); // the plain PCM format chunk
    put16(1);  // PCM
    put16(1);  // mono
    put32(StreamSampleRate);
    put32(StreamBytesPerSecond);
    put16(2);  // bytes per frame
    put16(16); // bits per sample
    tag("data");
    put32(0xFFFFFFFFu);
    return header;
}

const QByteArray& stationLoop() {
    static const QByteArray loop = makeLoop();
    return loop;
}

} // namespace tunemark::server

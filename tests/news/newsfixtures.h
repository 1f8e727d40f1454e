#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QRgb>
#include <QString>

// Banner files for the tests: real pictures from the companion server's data folder, and GIFs
// built byte by byte where a test needs a shape no image writer makes.
namespace tunemark::test {

inline QByteArray dataFile(const QString& name) {
    QFile file(QStringLiteral(TUNEMARK_SERVER_DATA) + QStringLiteral("/banners/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray animatedGif() {
    return dataFile(QStringLiteral("tunemark-animated.gif"));
}

inline QByteArray jpegBanner() {
    return dataFile(QStringLiteral("tunemark-listen.jpg"));
}

// A 1 x 1 GIF of one frame per colour, each shown for delayCentiseconds, looping for ever.
inline QByteArray tinyGif(const QList<QRgb>& frames, int delayCentiseconds) {
    QByteArray gif("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13);
    gif += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const QRgb colour : frames) {
        gif += QByteArray("\x21\xF9\x04\x00", 4);
        gif += char(delayCentiseconds & 0xFF);
        gif += char((delayCentiseconds >> 8) & 0xFF);
        gif += QByteArray("\x00\x00", 2);
        // Image descriptor with a local colour table of two entries.
        gif += QByteArray("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x80", 10);
        gif += char(qRed(colour));
        gif += char(qGreen(colour));
        gif += char(qBlue(colour));
        gif += QByteArray("\x00\x00\x00", 3);
        // LZW, minimum code size 2: clear, index 0, end.
        gif += QByteArray("\x02\x02\x44\x01\x00", 5);
    }
    gif += '\x3B';
    return gif;
}

// A GIF of 1 x 1 frames on a logical screen of the given size: small on the wire, but its
// decoder paints every frame onto a canvas of the screen's size.
inline QByteArray gifOnCanvas(int width, int height, int frames) {
    QList<QRgb> colours;
    for (int i = 0; i < frames; ++i)
        colours.append(qRgb(i * 40 % 256, 0, 0));
    QByteArray gif = tinyGif(colours, 10);
    gif[6] = char(width & 0xFF);
    gif[7] = char(width >> 8);
    gif[8] = char(height & 0xFF);
    gif[9] = char(height >> 8);
    return gif;
}

// A progressive JPEG of side x side pixels whose last scan is repeated until the file has about
// `bytes` bytes: each repeat is a few bytes on the wire and a pass over every block of the
// picture for the decoder.
inline QByteArray jpegWithRepeatedScans(int side, qsizetype bytes) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = qRgb(x * 255 / side, y * 255 / side, (x ^ y) & 0xFF);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(30);
    if (!writer.write(image))
        return {};
    QByteArray jpeg = buffer.data();
    // Entropy-coded data never holds FF DA, so the last one begins the last scan, which runs
    // to the end-of-image marker.
    const qsizetype lastScan = jpeg.lastIndexOf(QByteArrayView("\xFF\xDA", 2));
    if (lastScan < 0 || !jpeg.endsWith(QByteArrayView("\xFF\xD9", 2)))
        return {};
    const QByteArray scan = jpeg.sliced(lastScan, jpeg.size() - 2 - lastScan);
    jpeg.chop(2);
    while (jpeg.size() + scan.size() + 2 <= bytes)
        jpeg += scan;
    return jpeg + QByteArray("\xFF\xD9", 2);
}

// Writes the files into a fresh banner folder below dir and returns its path.
inline QString bannerFolder(const QDir& dir, const QList<std::pair<QString, QByteArray>>& files) {
    const QString path = dir.filePath(QStringLiteral("banners"));
    QDir().mkpath(path);
    for (const auto& [name, bytes] : files) {
        QFile file(path + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    return path;
}

} // namespace tunemark::test

#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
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

// What a station's picture may be: the formats taken, the bounds on bytes and pixels checked
// before anything is decoded, and the size a picture is kept at.
#include "logos/logodecoder.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QtEndian>

using namespace tunemark;

namespace {

QByteArray encoded(QSize size, const char* format, QColor colour = QColor(200, 40, 40)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 1x1 GIF whose header gives the logical screen's size.
QByteArray gif(int screenWidth, int screenHeight) {
    QByteArray bytes =
        QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c"
                            "00000000010001000002024401003b");
    qToLittleEndian<quint16>(quint16(screenWidth), bytes.data() + 6);
    qToLittleEndian<quint16>(quint16(screenHeight), bytes.data() + 8);
    return bytes;
}

// A PNG whose header asks for the size, with the data of a tiny picture after it.
QByteArray pngClaiming(QSize size) {
    QByteArray bytes = encoded(QSize(4, 4), "png");
    qToBigEndian<quint32>(quint32(size.width()), bytes.data() + 16);
    qToBigEndian<quint32>(quint32(size.height()), bytes.data() + 20);
    return bytes;
}

} // namespace

class TestLogoDecoder : public QObject {
    Q_OBJECT
private slots:
    void decodes_data();
    void decodes();
    void keptColour();
};

void TestLogoDecoder::decodes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("kept"); // invalid: refused
    QTest::newRow("png") << encoded(QSize(64, 64), "png") << QSize(64, 64);
    QTest::newRow("large jpeg scaled down") << encoded(QSize(1200, 600), "jpeg") << QSize(96, 48);
    QTest::newRow("tall png scaled down") << encoded(QSize(100, 400), "png") << QSize(24, 96);
    QTest::newRow("bmp") << encoded(QSize(16, 16), "bmp") << QSize(16, 16);
    QTest::newRow("small gif") << gif(1, 1) << QSize(1, 1);
    QTest::newRow("gif on a huge screen") << gif(60000, 60000) << QSize();
    QTest::newRow("png past the side bound") << pngClaiming(QSize(2049, 10)) << QSize();
    QTest::newRow("png past the pixel bound") << pngClaiming(QSize(2048, 2048)) << QSize();
    QTest::newRow("png of 40000 x 40000") << pngClaiming(QSize(40000, 40000)) << QSize();
    QTest::newRow("past the byte bound")
        << encoded(QSize(64, 64), "png") + QByteArray(600000, 0) << QSize();
    QTest::newRow("web page") << QByteArray("<!DOCTYPE html><html><body>x</body></html>")
                              << QSize();
    QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
                                       "height=\"10\"><rect width=\"10\" height=\"10\"/></svg>")
                         << QSize();
    QTest::newRow("empty") << QByteArray() << QSize();
    QTest::newRow("cut short") << encoded(QSize(64, 64), "png").left(60) << QSize();
}

void TestLogoDecoder::decodes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, kept);
    const std::optional<QImage> image = decodeLogo(bytes, LogoLimits{});
    QCOMPARE(image.has_value(), kept.isValid());
    if (image)
        QCOMPARE(image->size(), kept);
}

void TestLogoDecoder::keptColour() {
    // What is kept is the picture: scaled, but its colour survives.
    const std::optional<QImage> image =
        decodeLogo(encoded(QSize(300, 300), "png", QColor(10, 120, 230)), LogoLimits{});
    QVERIFY(image);
    QCOMPARE(image->pixelColor(48, 48).rgb(), QColor(10, 120, 230).rgb());
    LogoLimits small;
    small.keptSide = 20;
    QCOMPARE(decodeLogo(encoded(QSize(300, 300), "png"), small)->size(), QSize(20, 20));
}

QTEST_MAIN(TestLogoDecoder)
#include "tst_logodecoder.moc"

/*
 * Checks drawn artwork by measuring its pixels, with no stored reference images to compare
 * against. A list of pictures, each with its expected size and a draw function, feeds the
 * table-driven tests, which pass only a list index from table to test. A drawn pixmap is turned
 * into a plain image of device pixels, and small measures such as covered share, dominant hue, ink
 * and edge sharpness reduce that image to a number held against a threshold. Three of these
 * measures together decide whether a 2x picture was really drawn at 2x, and one test feeds that
 * decision fakes to prove it can fail. The tests share no state, so each can run alone.
 */
#include "artwork/artwork.h"
#include "model/station.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSet>
#include <QTest>

#include <cmath>
#include <functional>

using namespace tunemark;
using namespace tunemark::artwork;

namespace {

// One picture under test. `logical` is in device-independent pixels, and `draw` takes the pixel
// ratio, so the pixmap it returns must measure `logical` times that ratio.
struct Picture {
    QString name;
    QSize logical;
    std::function<QPixmap(qreal)> draw;
    qreal minCoverage; // 1 for backgrounds, which must cover every pixel
};

// Builds the list afresh on each call, always in the same order. The tables carry only an index,
// because a draw function is no convenient table value, so the order must not vary between the
// call that fills the table and the one that looks the picture up.
QList<Picture> allPictures() {
    QList<Picture> list;
    for (int i = 0; i < GridPictureCount; ++i)
        list.append({QStringLiteral("grid %1").arg(i), gridPictureSize,
                     [i](qreal dpr) { return gridPicture(i, dpr); }, 0.2});
    // The top strip has no fixed width, so this is one sample width; topStripFollowsWidth() tries
    // others.
    const QSize top(640, topStripHeight);
    list.append({"top strip", top, [top](qreal dpr) { return topStrip(top, dpr); }, 1.0});
    list.append({"left strip", leftStripSize,
                 [](qreal dpr) { return leftStrip(leftStripSize, dpr); }, 1.0});
    for (int c = 0; c < commandCount; ++c) {
        for (bool pressed : {false, true}) {
            // The draw functions capture the loop variables by value, since they are called long
            // after the loops have ended.
            list.append({QStringLiteral("button %1%2").arg(c).arg(pressed ? " down" : ""),
                         commandButtonSize,
                         [c, pressed](qreal dpr) {
                             return commandButton(Command(c), commandButtonSize, dpr, pressed);
                         },
                         0.9});
        }
    }
    for (int b = 0; b < playerButtonCount; ++b) {
        for (bool on : {false, true}) {
            list.append({QStringLiteral("player button %1%2").arg(b).arg(on ? " on" : ""),
                         playerButtonSize,
                         [b, on](qreal dpr) {
                             return playerButton(PlayerButton(b), playerButtonSize, dpr, on);
                         },
                         0.6});
        }
    }
    // The minimum is low because a picture may be mostly transparent; it only has to put down
    // something visible.
    list.append({"product logo", productLogoSize,
                 [](qreal dpr) { return productLogo(productLogoSize, dpr); }, 0.08});
    list.append({"maker logo", makerLogoSize,
                 [](qreal dpr) { return makerLogo(makerLogoSize, dpr); }, 0.7});
    list.append(
        {"splash", splashSize, [](qreal dpr) { return splashPicture(splashSize, dpr); }, 1.0});
    list.append({"tips", tipsSize, [](qreal dpr) { return tipsPicture(tipsSize, dpr); }, 0.3});
    for (int side : {24, 48, 96})
        list.append(
            {QStringLiteral("cover %1").arg(side), QSize(side, side),
             [side](qreal dpr) { return stationCover(u"Jazz Radio One", QSize(side, side), dpr); },
             0.9});
    for (int side : {16, 32, 64, 128})
        list.append({QStringLiteral("icon %1").arg(side), QSize(side, side),
                     [side](qreal dpr) { return applicationIconPicture(side, dpr); }, 0.9});
    return list;
}

// Sets the ratio back to 1 so that the measures see a bare grid of device pixels: a 16 x 16
// picture drawn at 2 becomes 32 x 32 with no scale attached. The fixed format also makes images
// directly comparable.
QImage pixels(const QPixmap& pixmap) {
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(1);
    return image;
}

// Share of pixels with an alpha above 16 of 255, so the faintest fringe of a soft edge does not
// count as covered. The image must have at least one pixel, as the count is divided by the area.
qreal coverage(const QImage& image) {
    qint64 covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 16;
    return qreal(covered) / (qint64(image.width()) * image.height());
}

// Counts whole ARGB values, so one colour at two opacities counts as two.
int distinctColours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

// Hue (degrees) of the strongly coloured, clearly visible pixels, or -1 when there are none.
// A circular mean, so reds either side of 0 degrees do not average to cyan.
qreal dominantHue(const QImage& image) {
    qreal sx = 0, sy = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // fromRgba() keeps the alpha. Constructing the colour straight from the QRgb would
            // make it opaque, and the alpha test below would let every pixel through.
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            // Leaves out translucent edges, greys and near blacks, whose hue means little. It also
            // keeps out colourless pixels, for which hsvHue() is -1 and not an angle.
            if (c.alpha() < 200 || c.hsvSaturationF() < 0.4 || c.valueF() < 0.25)
                continue;
            // Each pixel adds a vector of length 1 pointing at its hue. Hues 350 and 10 add up to
            // about (1.97, 0), which points at 0, where a plain average would give 180.
            const qreal h = qDegreesToRadians(qreal(c.hsvHue()));
            sx += std::cos(h);
            sy += std::sin(h);
        }
    }
    // Comparing with exactly 0 works here because the sums keep their starting value when no pixel
    // was accepted.
    if (sx == 0 && sy == 0)
        return -1;
    // atan2() gives -180 to 180, so -10 becomes 350. Real hues are therefore never negative, which
    // leaves -1 free to mean no colour.
    const qreal deg = qRadiansToDegrees(std::atan2(sy, sx));
    return deg < 0 ? deg + 360 : deg;
}

// Averages only nearly opaque pixels, so transparent surroundings do not dilute the result. An
// image without such pixels gives 0, the same as pure grey.
qreal meanSaturation(const QImage& image) {
    qreal sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() < 200)
                continue;
            sum += c.hsvSaturationF();
            ++n;
        }
    }
    return n ? sum / n : 0;
}

// How much dark, opaque ink a picture puts down.
qreal inkAmount(const QImage& image) {
    qreal ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // An opaque black pixel adds 1, a white or fully transparent one 0. The result is a
            // sum and not a mean, so it grows with the pixel count and only compares between
            // pictures of the same size and ratio.
            ink += qAlpha(p) / 255.0 * (1.0 - qGray(p) / 255.0);
        }
    return ink;
}

// Ignores alpha and returns an opaque colour, so it suits areas that are fully painted;
// transparent pixels would count with whatever colour they hold.
QColor meanColour(const QImage& image) {
    qint64 r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const qint64 n = qint64(image.width()) * image.height();
    return QColor(int(r / n), int(g / n), int(b / n));
}

// Largest difference in any single channel, alpha included: (10, 20, 30) and (12, 50, 30), both
// opaque, give 30.
int channelSpread(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

// Share of 2 x 2 device-pixel blocks whose pixels clearly differ; a picture blown up from 1x
// without smoothing has none.
qreal splitBlocks(const QImage& image) {
    int split = 0, blocks = 0;
    // Blocks start at even coordinates because doubling turns pixel (x, y) into the block at (2x,
    // 2y). Blocks starting at odd coordinates would straddle two source pixels and look split even
    // in a plain doubling. An odd last row or column is left out.
    for (int y = 0; y + 1 < image.height(); y += 2) {
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb a = image.pixel(x, y);
            const int spread = std::max({channelSpread(a, image.pixel(x + 1, y)),
                                         channelSpread(a, image.pixel(x, y + 1)),
                                         channelSpread(a, image.pixel(x + 1, y + 1))});
            split += spread > 24;
            ++blocks;
        }
    }
    return blocks ? qreal(split) / blocks : 0;
}

// Sum of squared neighbour differences over premultiplied colour: sharp edges score high,
// edges softened by smooth enlargement score about half.
qreal edgeEnergy(const QImage& image) {
    // Without premultiplying, the unseen colour of transparent pixels would add edges nobody can
    // see.
    const QImage pm = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    qreal energy = 0;
    for (int y = 0; y < pm.height(); ++y) {
        for (int x = 0; x < pm.width(); ++x) {
            const QRgb p = pm.pixel(x, y);
            // Looking only right and down counts each pair of neighbours once.
            for (QPoint n : {QPoint(x + 1, y), QPoint(x, y + 1)}) {
                if (!pm.valid(n))
                    continue;
                const QRgb q = pm.pixel(n);
                // Squaring is what rewards sharpness: a jump of 200 in one step scores 40000,
                // while the same rise in two steps of 100 scores 20000.
                for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q),
                              qAlpha(p) - qAlpha(q)})
                    energy += qreal(d) * d;
            }
        }
    }
    return energy;
}

// Mean per-channel difference between two images of the same size. Premultiplied, so the
// invisible colour of fully transparent pixels does not count.
qreal meanDifference(const QImage& first, const QImage& second) {
    // Q_ASSERT is compiled out when Qt's debug checks are off, so callers must pass equal sizes
    // themselves; the loop below reads both images using the size of the first.
    Q_ASSERT(first.size() == second.size());
    const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    qreal sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    // Divided by four channels per pixel, so the result runs from 0 to 255. One channel off by 4
    // in every pixel gives 1.
    return sum / (4.0 * a.width() * a.height());
}

// The rectangle is in device pixels. copy() fills any part of it outside the image with
// transparent pixels.
QImage region(const QImage& image, const QRect& r) {
    return image.copy(r);
}

// Empty when `two` looks drawn for double density, otherwise what gives it away as the 1x
// picture enlarged (or as a different picture altogether).
QString enlargementProblem(const QImage& one, const QImage& two) {
    // Same picture: shrunk back to 1x it matches the 1x drawing closely.
    const QImage shrunk = two.scaled(one.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // This comes first because the two later tests only ask for fine detail, which a different but
    // detailed picture would also have.
    const qreal drift = meanDifference(shrunk, one);
    if (drift >= 12)
        return QStringLiteral("2x drifts from 1x by %1").arg(drift);

    // Not the 1x pixels doubled: 2 x 2 blocks hold more than one colour along the edges, and
    // in the small pictures, which are nearly all edge, a good share of them do.
    const qreal split = splitBlocks(two);
    // Halving in whole numbers matches the blocks splitBlocks() visits, so the share times this is
    // the number of split blocks.
    const qreal blocks = (two.width() / 2) * (two.height() / 2);
    // A count and not a share, because in a large picture with wide plain areas the edges are only
    // a small part of all blocks.
    if (split * blocks < 40)
        return QStringLiteral("only %1 blocks split").arg(split * blocks);
    // At 16 x 16 the 2x image has 256 blocks, so this asks for 64 split ones where the count above
    // is content with 40.
    if (one.width() <= 16 && split < 0.25)
        return QStringLiteral("only %1 of blocks split").arg(split);

    // Not the 1x picture smoothed up either: its edges are sharper than such an enlargement's.
    const QImage enlarged = one.scaled(two.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A smooth enlargement keeps about half the edge energy, so a true 2x drawing should score
    // near twice as much. Asking for more than 1.5 times leaves room on both sides.
    const qreal native = edgeEnergy(two);
    const qreal blown = edgeEnergy(enlarged);
    if (native <= 1.5 * blown)
        return QStringLiteral("edge energy %1 vs enlarged %2").arg(native).arg(blown);
    return {};
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without the ending, which then runs once per row.
class TestArtwork : public QObject {
    Q_OBJECT
private slots:
    void sizeAndRatio_data();
    void sizeAndRatio();
    void notBlank_data();
    void notBlank();
    void doubleDensityIsDrawnNotEnlarged_data();
    void doubleDensityIsDrawnNotEnlarged();
    void detailMeasuresRejectEnlargements();
    void lightsAreTellableApartByHue_data();
    void lightsAreTellableApartByHue();
    void unmeasuredLightIsGrey();
    void fullnessPicturesFillUp();
    void badGridIndexIsEmpty();
    void stripsKeepTheirColours();
    void topStripFollowsWidth();
    void leftStripLeavesButtonAreasQuiet();
    void buttonsCarryCaptionsAndPressedLook();
    void applicationIconSizes();
    void coverInitials_data();
    void coverInitials();
    void coverColourFollowsTheName();
};

// Makes a row for each picture at each ratio, labelled like "grid 0 @2x", so a failure names the
// picture and density.
void TestArtwork::sizeAndRatio_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<qreal>("dpr");
    const QList<Picture> list = allPictures();
    for (int i = 0; i < list.size(); ++i)
        for (qreal dpr : {1.0, 2.0})
            QTest::addRow("%s @%gx", qPrintable(list[i].name), dpr) << i << dpr;
}

void TestArtwork::sizeAndRatio() {
    QFETCH(int, which);
    QFETCH(qreal, dpr);
    const Picture picture = allPictures().at(which);
    const QPixmap pixmap = picture.draw(dpr);
    // size() counts device pixels, so 640 logical pixels at ratio 2 must give 1280. Checking the
    // ratio and the device-independent size as well catches a pixmap with the right pixels but its
    // ratio left at 1.
    QCOMPARE(pixmap.devicePixelRatio(), dpr);
    QCOMPARE(pixmap.size(), picture.logical * dpr);
    QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(picture.logical));
}

// Reuses the other table, so both tests must go on fetching the same columns, `which` and `dpr`.
void TestArtwork::notBlank_data() {
    sizeAndRatio_data();
}

void TestArtwork::notBlank() {
    QFETCH(int, which);
    QFETCH(qreal, dpr);
    const Picture picture = allPictures().at(which);
    const QImage image = pixels(picture.draw(dpr));
    const qreal covered = coverage(image);
    // Exact comparison is sound: with all pixels covered the share is n / n, which is exactly 1,
    // and a single missed pixel fails.
    if (picture.minCoverage == 1.0)
        QCOMPARE(covered, 1.0);
    else
        QVERIFY2(covered >= picture.minCoverage,
                 qPrintable(QStringLiteral("only %1 covered").arg(covered)));
    // A flat fill is not a picture.
    QVERIFY2(distinctColours(image) >= 8, qPrintable(QString::number(distinctColours(image))));
}

// There is no ratio column because the test itself draws the picture at both densities.
void TestArtwork::doubleDensityIsDrawnNotEnlarged_data() {
    QTest::addColumn<int>("which");
    const QList<Picture> list = allPictures();
    for (int i = 0; i < list.size(); ++i)
        QTest::addRow("%s", qPrintable(list[i].name)) << i;
}

void TestArtwork::doubleDensityIsDrawnNotEnlarged() {
    QFETCH(int, which);
    const Picture picture = allPictures().at(which);
    const QImage one = pixels(picture.draw(1));
    const QImage two = pixels(picture.draw(2));
    const QString problem = enlargementProblem(one, two);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// The check above must be able to fail: 2x pictures made by enlarging the 1x one, the way a
// screen would scale a 1x pixmap, are each caught.
void TestArtwork::detailMeasuresRejectEnlargements() {
    for (int index : {int(PicPingGood), int(PicFull), int(PicFavouritesHeading)}) {
        const QImage one = pixels(gridPicture(index, 1));
        // scaled() defaults to the fast, unsmoothed mode, so each pixel becomes a block of one
        // colour and no block is split.
        const QImage doubled = one.scaled(one.size() * 2, Qt::IgnoreAspectRatio);
        QVERIFY(!enlargementProblem(one, doubled).isEmpty());

        // The second fake is smoothed. Blending can split blocks as a real drawing does, which is
        // the case the edge energy measure is there for.
        QImage painted(one.size() * 2, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, and the drawing is blended over them, so it has to
        // be cleared first.
        painted.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is measured.
            QPainter p(&painted);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRect(QPoint(0, 0), painted.size()), one);
        }
        QVERIFY(!enlargementProblem(one, painted).isEmpty());
        // And the genuine 2x passes, so the fakes fail for the right reason.
        QVERIFY(enlargementProblem(one, pixels(gridPicture(index, 2))).isEmpty());
    }
}

// The hue bands do not touch: 15 to 38 and 66 to 90 degrees are left free, so no hue can pass for
// two lights.
void TestArtwork::lightsAreTellableApartByHue_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<qreal>("low");
    QTest::addColumn<qreal>("high");
    for (qreal dpr : {1.0, 2.0}) {
        QTest::addRow("good @%gx", dpr) << int(PicPingGood) << dpr << 90.0 << 150.0;
        QTest::addRow("fair @%gx", dpr) << int(PicPingFair) << dpr << 38.0 << 66.0;
        // Red wraps round: -15..15 degrees, written as 345..375.
        QTest::addRow("poor @%gx", dpr) << int(PicPingPoor) << dpr << 345.0 << 375.0;
    }
}

void TestArtwork::lightsAreTellableApartByHue() {
    QFETCH(int, index);
    QFETCH(qreal, dpr);
    QFETCH(qreal, low);
    QFETCH(qreal, high);
    const qreal hue = dominantHue(pixels(gridPicture(index, dpr)));
    // Must come before the unwrapping: the -1 for no colour would otherwise become 359 and pass as
    // red.
    QVERIFY2(hue >= 0, "no coloured pixels at all");
    // Lifts hues past 0 into the red band: 5 becomes 365, within 345 to 375, while 350 stays. For
    // the other bands a hue that is too low still fails, as 80 becomes 440 against a limit of 150.
    const qreal unwrapped = hue < low ? hue + 360 : hue;
    QVERIFY2(unwrapped >= low && unwrapped <= high, qPrintable(QStringLiteral("hue %1").arg(hue)));
}

void TestArtwork::unmeasuredLightIsGrey() {
    for (qreal dpr : {1.0, 2.0}) {
        // Both sides are checked, so the grey light must be nearly colourless and each lit one
        // clearly coloured; a mere difference between them would not do.
        const qreal grey = meanSaturation(pixels(gridPicture(PicNotQueried, dpr)));
        for (int lit : {PicPingGood, PicPingFair, PicPingPoor}) {
            const qreal coloured = meanSaturation(pixels(gridPicture(lit, dpr)));
            QVERIFY2(grey < 0.1 && coloured > 0.4,
                     qPrintable(QStringLiteral("grey %1, lit %2").arg(grey).arg(coloured)));
        }
    }
}

void TestArtwork::fullnessPicturesFillUp() {
    for (qreal dpr : {1.0, 2.0}) {
        // All three are drawn at the same ratio because ink is a sum over pixels. Each step needs
        // over 30% more: with 100 for none, some must exceed 130, and if that is 140, full must
        // exceed 182.
        const qreal none = inkAmount(pixels(gridPicture(PicNoListeners, dpr)));
        const qreal some = inkAmount(pixels(gridPicture(PicSomeListeners, dpr)));
        const qreal full = inkAmount(pixels(gridPicture(PicFull, dpr)));
        QVERIFY2(none * 1.3 < some && some * 1.3 < full,
                 qPrintable(QStringLiteral("%1 / %2 / %3").arg(none).arg(some).arg(full)));
        // Only the full picture carries the warm accent.
        QVERIFY(dominantHue(pixels(gridPicture(PicNoListeners, dpr))) < 0);
        // The band also rules out -1, so a full picture with no strong colour fails.
        const qreal accentHue = dominantHue(pixels(gridPicture(PicFull, dpr)));
        QVERIFY2(accentHue > 20 && accentHue < 45, qPrintable(QString::number(accentHue)));
    }
}

// Tries an index below the range, the first one past its end and one far beyond. Each must still
// give a pixmap of the normal size, fully transparent, so callers can draw it without a special
// case.
void TestArtwork::badGridIndexIsEmpty() {
    for (int index : {-1, int(GridPictureCount), 1000}) {
        const QImage image = pixels(gridPicture(index, 2));
        QCOMPARE(image.size(), gridPictureSize * 2);
        QCOMPARE(coverage(image), 0.0);
    }
}

void TestArtwork::stripsKeepTheirColours() {
    const auto near = [](const QColor& a, const QColor& b, int within) {
        return std::abs(a.red() - b.red()) <= within && std::abs(a.green() - b.green()) <= within &&
               std::abs(a.blue() - b.blue()) <= within;
    };
    for (qreal dpr : {1.0, 2.0}) {
        // The mean covers the whole strip, so decoration is allowed as long as it shifts the
        // average by no more than 8 levels in any channel.
        const QColor top = meanColour(pixels(topStrip(QSize(500, topStripHeight), dpr)));
        QVERIFY2(near(top, colours::darkPanel, 8), qPrintable(top.name()));
        const QColor left = meanColour(pixels(leftStrip(leftStripSize, dpr)));
        QVERIFY2(near(left, colours::background, 8), qPrintable(left.name()));
    }
}

void TestArtwork::topStripFollowsWidth() {
    const QImage narrow = pixels(topStrip(QSize(300, topStripHeight), 1));
    const QImage wide = pixels(topStrip(QSize(1600, topStripHeight), 1));
    QCOMPARE(narrow.width(), 300);
    QCOMPARE(wide.width(), 1600);
    // The design spans the whole width: the right end is as detailed as the left.
    const QImage leftEnd = region(wide, QRect(0, 0, 200, topStripHeight));
    // The last 200 of the 1600 pixels. The comparison below wants more than half the left end's
    // colours: with 40 on the left, at least 21 here.
    const QImage rightEnd = region(wide, QRect(1400, 0, 200, topStripHeight));
    QVERIFY(distinctColours(rightEnd) * 2 > distinctColours(leftEnd));
}

void TestArtwork::leftStripLeavesButtonAreasQuiet() {
    // Buttons sit on these areas; a busy background would show round their edges.
    const QImage strip = pixels(leftStrip(leftStripSize, 1));
    // Fixed positions in the strip, valid as they stand because it is drawn at ratio 1. They have
    // to follow if the buttons move.
    for (const QRect& area :
         {QRect(8, 8, 112, 80), QRect(8, 96, 112, 112), QRect(8, 248, 112, 80)}) {
        const QImage part = region(strip, area);
        const QColor mean = meanColour(part);
        int far = 0;
        // The mean is opaque and the spread includes alpha, so a translucent pixel counts as busy
        // too. Not one is tolerated.
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                far += channelSpread(part.pixel(x, y), mean.rgba()) > 20;
        QVERIFY2(far == 0, qPrintable(QStringLiteral("%1 busy pixels").arg(far)));
    }
}

void TestArtwork::buttonsCarryCaptionsAndPressedLook() {
    // The bottom 14 pixels are taken as the caption band and everything above as the icon; drawing
    // at ratio 1 keeps logical and device pixels the same.
    const int captionTop = commandButtonSize.height() - 14;
    QList<QImage> icons;
    for (int c = 0; c < commandCount; ++c) {
        const QImage up = pixels(commandButton(Command(c), commandButtonSize, 1, false));
        const QImage down = pixels(commandButton(Command(c), commandButtonSize, 1, true));
        QVERIFY(meanDifference(up, down) > 2);
        // Caption letters in the light text colour along the bottom.
        const QImage caption = region(up, QRect(0, captionTop, up.width(), 14));
        int lettering = 0;
        // Smoothed letter edges blend into the button and may miss the text colour, so only a
        // handful of close matches is required.
        for (int y = 0; y < caption.height(); ++y)
            for (int x = 0; x < caption.width(); ++x)
                lettering += channelSpread(caption.pixel(x, y), colours::lightText.rgba()) < 24;
        QVERIFY2(lettering >= 6, qPrintable(QStringLiteral("%1 letter pixels").arg(lettering)));
        // Keeps only the part above the caption. Captions differ from each other, so whole buttons
        // would pass the comparison below even with identical icons.
        icons.append(region(up, QRect(0, 0, up.width(), captionTop)));
    }
    // Each command has its own icon.
    for (int a = 0; a < icons.size(); ++a)
        for (int b = a + 1; b < icons.size(); ++b)
            QVERIFY2(meanDifference(icons[a], icons[b]) > 2,
                     qPrintable(QString("%1 vs %2").arg(a).arg(b)));
    // The caption uses the American spelling although the enumerator does not.
    QCOMPARE(commandCaption(Command::Favourites), QStringLiteral("Favorites"));
}

void TestArtwork::applicationIconSizes() {
    const QIcon icon = applicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 32, 64, 128})
        QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    // coverage() is a share, so the check holds whatever pixel density pixmap() picks for the
    // screen.
    QVERIFY(coverage(pixels(icon.pixmap(QSize(16, 16)))) > 0.8);
}

// The rows set the rule: the first letter or digit of each of the first two words, in upper case.
// Anything else separates words, and a third word is ignored, so "jazz radio one" gives "JR".
void TestArtwork::coverInitials_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initials");
    QTest::newRow("two words") << "jazz radio one"
                               << "JR";
    QTest::newRow("one word") << "Klassik"
                              << "K";
    QTest::newRow("punctuation between") << "  -- Radio/Paradise!"
                                         << "RP";
    QTest::newRow("digits count") << "1LIVE diggi"
                                  << "1D";
    // This first letter takes two QChars in UTF-16, so code that reads one QChar at a time would
    // cut it in half. The literal is split because "b" and "c" are hex digits and would otherwise
    // be read as part of the escape before them.
    QTest::newRow("letters beyond the first plane") << QString::fromUtf8("\xf0\x9d\x90\x80"
                                                                         "bc xy")
                                                    << QString::fromUtf8("\xf0\x9d\x90\x80X");
    // Upper-casing has to work beyond ASCII. The literals are split for the same reason as above,
    // as "c" and "f" are hex digits too.
    QTest::newRow("accented") << QString::fromUtf8("\xc3\xa9"
                                                   "cole \xc3\xb6"
                                                   "ffentlich")
                              << QString::fromUtf8("\xc3\x89\xc3\x96");
    // Without a letter or digit the initials are empty, and the test still expects a filled cover.
    QTest::newRow("no letters") << "*** ---"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestArtwork::coverInitials() {
    QFETCH(QString, name);
    QFETCH(QString, initials);
    QCOMPARE(stationInitials(name), initials);
    // Every cover, with or without initials, fills its square at both densities.
    for (qreal dpr : {1.0, 2.0}) {
        const QPixmap cover = stationCover(name, QSize(32, 32), dpr);
        QCOMPARE(cover.size(), QSize(32, 32) * dpr);
        QVERIFY(coverage(pixels(cover)) > 0.9);
    }
}

void TestArtwork::coverColourFollowsTheName() {
    // The same name gives the same colour on every call; a set of names gives many colours.
    const QStringList names = {"Radio One", "Radio Two",    "Jazz FM", "Jazz FM 2",
                               "Classic",   "Rock Antenne", "Talk 24", "Nachtwelle",
                               "Lounge",    "Metal Zone"};
    QSet<int> hues;
    for (const QString& name : names) {
        QCOMPARE(stationColour(name), stationColour(QString(name)));
        // Sorts hues into steps of 20 degrees, 18 in all, so 95 falls into step 4. Near-equal hues
        // then count once, and the ten names must reach at least six steps.
        hues.insert(stationColour(name).hsvHue() / 20);
        // The middle row of the cover, left of the initials, is in the name's colour.
        const QImage image = pixels(stationCover(name, QSize(48, 48), 1));
        const QColor edge = image.pixelColor(4, 24);
        // Hue is a circle, so a large difference can mean close colours: 2 and 358 differ by 356
        // but lie 4 degrees apart. Hence 352, which is 360 less the tolerance of 8.
        QVERIFY2(std::abs(edge.hsvHue() - stationColour(name).hsvHue()) <= 8 ||
                     std::abs(edge.hsvHue() - stationColour(name).hsvHue()) >= 352,
                 qPrintable(name));
    }
    QVERIFY2(hues.size() >= 6, qPrintable(QString::number(hues.size())));
    // Covers of different names differ.
    QVERIFY(pixels(stationCover(u"Radio One")) != pixels(stationCover(u"Radio Two")));
}

// Creates a GUI application object before the tests run, which QPixmap needs; the guiless variant
// would not do here.
QTEST_MAIN(TestArtwork)
#include "tst_artwork.moc"

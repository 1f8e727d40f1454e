/*
 * Paints the program's pictures in code with QPainter, so that a picture can be made for a given
 * size and pixel ratio without image files. A public picture function gets a transparent pixmap
 * from canvas(), opens a painter on it, sets the hints with prepare(), and then paints from the
 * back layer to the front, in logical units. The helpers share no state but the painter: several
 * leave their own pen and brush set, so the code after such a call sets what it needs. Station
 * covers depend on the name alone, through stationInitials() and stationColour(). Pixmaps and
 * fonts need a running QGuiApplication.
 */
#include "artwork/artwork.h"

#include "model/station.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tunemark::artwork {

namespace {

// Pictures are painted in logical coordinates; the painter scales by the pixmap's ratio. Lines one
// logical pixel wide sit on half-pixel centres so they land on whole device pixels at 1x and 2x.
QPixmap canvas(QSize size, qreal dpr) {
    // A ratio of zero or less is taken as 1. Callers still hand their own dpr to the helpers,
    // which agrees with this, since hairline() gives 1.0 for such a value too.
    if (dpr <= 0)
        dpr = 1;
    // Rounds to whole device pixels: 15 logical pixels at a ratio of 1.25 are 18.75 and become 19.
    // The lower bound of 1 keeps an empty size from giving a null pixmap, on which no painter can
    // be opened.
    const QSize device(qMax(1, qRound(size.width() * dpr)), qMax(1, qRound(size.height() * dpr)));
    QPixmap pixmap(device);
    // The ratio has to be set before a painter is opened on the pixmap, because the painter takes
    // its scale from it.
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap holds undefined pixels; filling it with transparent clears them and gives it an
    // alpha channel for the rounded shapes.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The hints are part of the painter's state, so one call at the start serves the whole picture,
// and helpers that save and restore the painter leave them as they were.
void prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The thinnest line that still shows: one device pixel, never less than half a logical one.
qreal hairline(qreal dpr) {
    // Exactly one device pixel at ratios 1 and 2. Between and above them the line is wider: at 1.5
    // it is 1.0 logical, and at 3 it is 0.5 logical, both 1.5 device pixels.
    return dpr >= 2 ? 0.5 : 1.0;
}

// Replaces the alpha (0 to 255) instead of scaling it, so a colour that was already translucent
// loses its old value. The colour comes by value; the caller's constant is untouched.
QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// Blends each channel in a straight line, alpha included: t = 0 gives a, t = 1 gives b. From a red
// of 78 towards white, 0.45 gives 78 + 177 * 0.45, about 158. Keep t within 0 to 1, since it is
// not clamped here.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Sizes are in pixels, not points, so text keeps its proportion to the drawing whatever the
// screen's resolution setting. They are rounded to whole pixels and kept at 1 or more, as Qt does
// not accept a pixel size of zero. The style hint steers the substitute when the named family is
// not installed.
QFont uiFont(qreal pixelSize, int weight = QFont::Normal) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Walks ten corners 36 degrees apart, even ones on the outer radius and odd ones on the inner,
// which gives five points. It starts at -90 degrees, which is straight up because y grows
// downwards, so the star stands on two points.
QPainterPath starPath(QPointF centre, qreal outer, qreal inner) {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = (i % 2 == 0) ? outer : inner;
        const qreal angle = qDegreesToRadians(-90.0 + i * 36.0);
        const QPointF pt(centre.x() + radius * std::cos(angle),
                         centre.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

// The program's mark: a transmitter dot with waves spreading to both sides.
void drawWaveMark(QPainter& p, QPointF centre, qreal radius, int waves, const QColor& dot,
                  const QColor& wave, qreal penWidth) {
    // Saved here and restored at the end, so this helper does not disturb the caller's pen and
    // brush.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    const qreal dotRadius = radius * 0.22;
    p.drawEllipse(centre, dotRadius, dotRadius);
    QPen pen(wave, penWidth, Qt::SolidLine, Qt::RoundCap);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= waves; ++i) {
        // Spaces the waves evenly from the dot's edge to the full radius. With radius 15 and three
        // waves the dot is 3.3, and the waves lie at 7.2, 11.1 and 15.
        const qreal r = dotRadius + (radius - dotRadius) * i / waves;
        // Each wave starts again from the given colour, with its alpha multiplied by 1.0, 0.78,
        // 0.56, 0.34 and so on. The factor turns negative at the sixth wave, so the fade has to
        // change before more than five are drawn.
        QColor c = wave;
        // Outer waves fade, as a signal does.
        c.setAlphaF(float(wave.alphaF() * (1.0 - 0.22 * (i - 1))));
        // The painter keeps its own copy of a pen, so the new colour takes effect only through the
        // setPen() that follows.
        pen.setColor(c);
        p.setPen(pen);
        const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This arc runs from -40 to 40 degrees on the right; the next runs from 140 to 220 on the
        // left.
        p.drawArc(box, 16 * -40, 16 * 80);
        p.drawArc(box, 16 * 140, 16 * 80);
    }
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// Grid pictures

void drawFavouriteMark(QPainter& p, qreal dpr) {
    // A five-pointed star reaches further above its centre than below it. Centred at 7.4 with
    // radius 6.2 it spans about 1.2 to 12.4 in height, which balances it in the 14-unit square the
    // grid pictures are laid out on.
    const QPainterPath star = starPath(QPointF(7, 7.4), 6.2, 2.6);
    p.setBrush(withAlpha(colours::accent, 90));
    // The exact comparison works because hairline() returns one of two literals. The outline is
    // made slightly thinner at high density, where the glint below needs room.
    QPen pen(colours::accent.darker(125), hairline(dpr) == 1.0 ? 1.1 : 0.9);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.drawPath(star);
    if (dpr >= 2) {
        // A glint on the upper arm that only has room at high density.
        p.setPen(QPen(withAlpha(Qt::white, 200), 0.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6.6, 3.4), QPointF(6.0, 5.3));
    }
}

void drawLed(QPainter& p, const QColor& base, qreal dpr) {
    // Layers go from back to front: halo, coloured body, glass highlight, then the small details
    // for high density. Their order matters, since the body covers the middle of the halo and the
    // highlight is translucent over the body.
    const QPointF centre(7, 7);
    const qreal radius = 5.5;

    // Soft halo so a lit light reads as glowing even on a white grid.
    QRadialGradient halo(centre, 7);
    // The halo keeps its strength out to 0.7 * 7 = 4.9 units and fades to nothing at 7. The body
    // with its outline reaches 5.5, so just the fading ring shows.
    halo.setColorAt(0.7, withAlpha(base, 70));
    halo.setColorAt(1.0, withAlpha(base, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(centre, 7, 7);

    // The third argument is the focal point, set up and left of the centre, which makes the light
    // seem to fall from there.
    QRadialGradient body(centre, radius, QPointF(5.6, 5.2));
    body.setColorAt(0.0, base.lighter(160));
    body.setColorAt(0.45, base);
    body.setColorAt(1.0, base.darker(150));
    p.setBrush(body);
    p.setPen(QPen(base.darker(220), 1.0));
    // The outline is one unit wide and straddles the ellipse, so drawing at radius 5 puts its
    // outer edge at 5.5.
    p.drawEllipse(centre, radius - 0.5, radius - 0.5);

    // Glass highlight: a small bright cap near the top.
    QLinearGradient shine(QPointF(0, 2.5), QPointF(0, 7));
    shine.setColorAt(0.0, withAlpha(Qt::white, 230));
    shine.setColorAt(1.0, withAlpha(Qt::white, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(QRectF(4.0, 2.7, 6.0, 4.0));

    if (dpr >= 2) {
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(4.9, 3.4, 1.6, 1.1));
        // Light bouncing back up inside the lens.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(base.lighter(170), 170), 0.5, Qt::SolidLine, Qt::RoundCap));
        // Runs from 210 to 330 degrees, through the bottom of the lens, opposite the highlight.
        p.drawArc(QRectF(3.2, 3.2, 7.6, 7.6), 16 * 210, 16 * 120);
    }
}

void drawUnlitLed(QPainter& p, qreal dpr) {
    // Has the same place and nearly the same size as a lit light but no halo, so the two line up
    // in a column while this one looks switched off.
    const QPointF centre(7, 7);
    QRadialGradient body(centre, 5, QPointF(5.6, 5.4));
    body.setColorAt(0.0, QColor(250, 250, 250));
    body.setColorAt(1.0, QColor(208, 208, 208));
    p.setBrush(body);
    p.setPen(QPen(QColor(128, 128, 128), 1.0));
    p.drawEllipse(centre, 5, 5);
    if (dpr >= 2) {
        // A dull glint only: the lens is there, but nothing shines through it yet.
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::white, 230));
        p.drawEllipse(QRectF(4.6, 3.8, 1.8, 1.2));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(160, 160, 160), hairline(dpr)));
        p.drawArc(QRectF(3.0, 3.0, 8.0, 8.0), 16 * 230, 16 * 80);
    }
}

QPainterPath personPath() {
    QPainterPath path;
    // The head ends at 6.8 and the bust begins at 7.9. The gap keeps the two outlines apart, and
    // with no overlap the path's fill rule cannot cut a hole in the figure.
    path.addEllipse(QPointF(7, 4.2), 2.6, 2.6);
    // Shoulders: a rounded bust from the neck down to the bottom edge.
    QPainterPath bust;
    bust.moveTo(1.8, 13.0);
    bust.cubicTo(1.8, 9.4, 4.0, 7.9, 7.0, 7.9);
    bust.cubicTo(10.0, 7.9, 12.2, 9.4, 12.2, 13.0);
    bust.closeSubpath();
    path.addPath(bust);
    return path;
}

void drawListeners(QPainter& p, int level, qreal dpr) {
    // One silhouette serves all levels, so the figure does not jump when a row changes: 0 draws
    // the outline alone, 1 fills the lower part, and other values fill it whole and add the badge.
    const QPainterPath person = personPath();
    const QColor ink(78, 72, 86);
    if (level == 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(150, 150, 150), 1.0));
        p.drawPath(person);
        return;
    }
    if (level == 1) {
        p.save();
        // The clip lets the fill through from y = 8.5 down, so the head and the top of the
        // shoulders stay empty.
        p.setClipRect(QRectF(0, 8.5, 14, 6));
        p.setPen(Qt::NoPen);
        p.setBrush(mix(ink, Qt::white, 0.45));
        p.drawPath(person);
        // The clip has to be gone before the outline is drawn, or the head would lose its contour.
        p.restore();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(mix(ink, Qt::white, 0.2), 1.0));
        p.drawPath(person);
        return;
    }
    QLinearGradient fill(QPointF(0, 1.5), QPointF(0, 13));
    fill.setColorAt(0.0, ink.lighter(140));
    fill.setColorAt(1.0, ink);
    p.setBrush(fill);
    p.setPen(QPen(ink.darker(140), 1.0));
    p.drawPath(person);
    // Full house: a warm badge in the corner. At 1x an outline would eat the whole dot.
    if (dpr >= 2)
        p.setPen(QPen(Qt::white, hairline(dpr)));
    else
        p.setPen(Qt::NoPen);
    // The badge spans 8.8 to 13.2 across and so overlaps the right side of the head, which ends at
    // 9.6. It is painted after the figure for that reason.
    p.setBrush(colours::accent);
    p.drawEllipse(QPointF(11, 3), 2.2, 2.2);
    if (dpr >= 2) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::white, 200));
        p.drawEllipse(QRectF(10.0, 1.8, 1.1, 0.8));
    }
}

// ---------------------------------------------------------------------------------------------
// Command buttons

void drawRefreshIcon(QPainter& p, QPointF c, const QColor& ink, qreal dpr) {
    const qreal r = 7;
    QPen pen(ink, dpr >= 2 ? 2.0 : 2.0, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // Starts at 100 degrees and sweeps 260 counter-clockwise to 360, which leaves the upper right
    // quarter of the ring open.
    p.drawArc(box, 16 * 100, 16 * 260);
    // Arrowhead at the arc's open end, pointing along the direction of travel.
    const qreal a = qDegreesToRadians(100.0);
    // Arc angles run counter-clockwise while y grows downwards, hence the minus before the sine.
    // At 100 degrees the point is about 1.2 left of the centre and 6.9 above it.
    const QPointF tip(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
    QPainterPath head;
    head.moveTo(tip + QPointF(-4.2, 0));
    head.lineTo(tip + QPointF(1.6, -4.0));
    head.lineTo(tip + QPointF(1.6, 4.0));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colours::accent);
    p.drawPath(head);
}

void drawFavouritesIcon(QPainter& p, QPointF c, const QColor& ink, bool on, qreal dpr) {
    const QPainterPath star = starPath(c + QPointF(0, 0.6), 8.5, 3.6);
    // Here `on` is the button's pressed state, handed in by commandButton(). It turns the ink
    // outline to the accent colour and the faint tint into a full gradient, so the star appears to
    // light up.
    QPen pen(on ? colours::accent.lighter(115) : ink, 1.3);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    if (on) {
        QLinearGradient g(c + QPointF(0, -8), c + QPointF(0, 8));
        g.setColorAt(0, colours::accent.lighter(130));
        g.setColorAt(1, colours::accent.darker(115));
        p.setBrush(g);
    } else {
        p.setBrush(withAlpha(colours::accent, 60));
    }
    p.drawPath(star);
    if (dpr >= 2) {
        p.setPen(QPen(withAlpha(Qt::white, on ? 220 : 120), 0.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-0.5, -5.5), c + QPointF(-1.3, -3.0));
    }
}

void drawConfigureIcon(QPainter& p, QPointF c, const QColor& ink, qreal dpr) {
    // Three faders of a mixing desk, knobs at different levels.
    const qreal xs[3] = {c.x() - 6, c.x(), c.x() + 6};
    const qreal knobs[3] = {c.y() + 2.5, c.y() - 3.5, c.y() + 0.5};
    for (int i = 0; i < 3; ++i) {
        // Moves each track to the middle of a pixel column, so its line one unit wide stays sharp:
        // x positions of 24 and 24.5 both become 24.5.
        const qreal x = std::floor(xs[i]) + 0.5;
        p.setPen(QPen(withAlpha(ink, 150), 1.0));
        p.drawLine(QPointF(x, c.y() - 7.5), QPointF(x, c.y() + 7.5));
        const QRectF knob(x - 2.5, std::floor(knobs[i]) - 1.5, 5, 3);
        p.setPen(QPen(ink.darker(180), hairline(dpr)));
        p.setBrush(i == 1 ? colours::accent : ink);
        p.drawRoundedRect(knob, 0.8, 0.8);
    }
}

void drawHelpIcon(QPainter& p, QPointF c, const QColor& ink, qreal) {
    p.setPen(QPen(ink, 1.6));
    p.setBrush(withAlpha(colours::accent, 40));
    p.drawEllipse(c, 7.6, 7.6);
    QFont f = uiFont(12, QFont::Bold);
    p.setFont(f);
    p.setPen(colours::accent);
    // The box is half a unit taller than it is wide, which lowers the centred question mark by a
    // quarter of a unit within the ring.
    const QRectF box(c.x() - 8, c.y() - 8, 16, 16.5);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
}

// ---------------------------------------------------------------------------------------------
// Shared backgrounds

void paintDarkPanel(QPainter& p, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor(60, 52, 60));
    g.setColorAt(0.5, colours::darkPanel);
    g.setColorAt(1.0, QColor(38, 32, 38));
    p.fillRect(r, g);
}

// Faint sine waves: the signal motif behind dark panels.
void paintSignalLines(QPainter& p, const QRectF& r, qreal dpr, int alpha) {
    p.save();
    // Keeps the waves inside r, including the last step of each, which runs past the right edge.
    // The caller's clip comes back with restore().
    p.setClipRect(r);
    const qreal mid = r.center().y();
    const int lines = 3;
    for (int k = 0; k < lines; ++k) {
        QPainterPath wave;
        // The three waves differ in height, length and phase so that they cross instead of running
        // side by side. Amplitudes are 0.16, 0.23 and 0.30 of the height, all under half, so no
        // crest reaches the edge of r.
        const qreal amplitude = r.height() * (0.16 + 0.07 * k);
        const qreal period = 170.0 + 60.0 * k;
        const qreal phase = k * 1.7;
        // A point every two units is close enough for a smooth curve at these periods. The loop
        // goes two units too far so that the line does not stop short of the right edge. r needs a
        // width above zero, since the swell is worked out by dividing by it.
        for (qreal x = r.left(); x <= r.right() + 2; x += 2) {
            // The swell in the middle of the panel, quiet at the ends.
            const qreal envelope = 0.55 + 0.45 * std::sin(M_PI * (x - r.left()) / r.width());
            const qreal y =
                mid + amplitude * envelope * std::sin(2 * M_PI * (x - r.left()) / period + phase);
            // The comparison is exact on purpose: x starts as a copy of r.left(), so it is true in
            // the first round and not again.
            if (x == r.left())
                wave.moveTo(x, y);
            else
                wave.lineTo(x, y);
        }
        QColor c = k == 1 ? colours::accent : colours::lightText;
        // Integer steps down by a fifth for each wave: an alpha of 60 gives 60, 48 and 36, and 34
        // gives 34, 28 and 21.
        c.setAlpha(alpha - k * alpha / 5);
        p.setPen(QPen(c, hairline(dpr) * (k == 0 ? 1.5 : 1.0)));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
    }
    p.restore();
}

// Shrinks from pixelSize until the word fits the box, so no font or size ever clips it.
void drawWordmark(QPainter& p, const QRectF& box, qreal pixelSize, Qt::Alignment align) {
    const QString first = QStringLiteral("Tune");
    const QString second = QStringLiteral("mark");
    QFont f;
    qreal width = 0;
    // Tries whole pixel sizes downwards and keeps the first that fits, or 6 when none does.
    // pixelSize has to round to at least 6, because the loop is also what sets the font and the
    // width used below.
    for (int size = qRound(pixelSize); size >= 6; --size) {
        f = uiFont(size, QFont::Bold);
        // The tighter spacing has to be set before measuring, since the advances taken from the
        // metrics include it.
        f.setLetterSpacing(QFont::PercentageSpacing, 96);
        const QFontMetricsF m(f);
        width = m.horizontalAdvance(first) + m.horizontalAdvance(second);
        if (width <= box.width())
            break;
    }
    p.setFont(f);
    const QFontMetricsF fm(f);
    qreal x = box.left();
    if (align & Qt::AlignHCenter)
        x = box.center().x() - width / 2;
    else if (align & Qt::AlignRight)
        x = box.right() - width;
    // Centres the letters between ascent and descent. With the box's centre at 50, an ascent of 20
    // and a descent of 5, the baseline is 57.5 and becomes 58; a whole number keeps the letters
    // crisp.
    const qreal baseline = std::round(box.center().y() + (fm.ascent() - fm.descent()) / 2);
    // A dark shadow under the letters lifts them off the striped background.
    p.setPen(withAlpha(Qt::black, 110));
    p.drawText(QPointF(x + 1, baseline + 1), first + second);
    p.setPen(QColor(236, 232, 205));
    p.drawText(QPointF(x, baseline), first);
    p.setPen(colours::accent);
    // The second half starts where the first one's advance ends, which is the sum the width was
    // fitted by, so the two colours read as one word.
    p.drawText(QPointF(x + fm.horizontalAdvance(first), baseline), second);
}

} // namespace

// ---------------------------------------------------------------------------------------------

QPixmap gridPicture(int index, qreal dpr) {
    // The helpers use fixed coordinates on a 14-unit square and do not scale, so a change of
    // gridPictureSize means redrawing them.
    QPixmap pixmap = canvas(gridPictureSize, dpr);
    QPainter p(&pixmap);
    prepare(p);
    switch (index) {
    case PicFavouritesHeading:
        drawFavouriteMark(p, dpr);
        break;
    case PicPingGood:
        drawLed(p, QColor(46, 184, 58), dpr);
        break;
    case PicPingFair:
        drawLed(p, QColor(238, 196, 30), dpr);
        break;
    case PicPingPoor:
        drawLed(p, QColor(214, 44, 36), dpr);
        break;
    case PicNotQueried:
        drawUnlitLed(p, dpr);
        break;
    case PicNoListeners:
        drawListeners(p, 0, dpr);
        break;
    case PicSomeListeners:
        drawListeners(p, 1, dpr);
        break;
    case PicFull:
        drawListeners(p, 2, dpr);
        break;
    // An index without a picture gives a fully transparent pixmap of the usual size, not a null
    // one.
    default:
        break;
    }
    return pixmap;
}

QPixmap topStrip(QSize size, qreal dpr) {
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    prepare(p);
    const QRectF r(0, 0, size.width(), size.height());
    paintDarkPanel(p, r);
    // Kept 8 units clear of the top and bottom, so the waves do not run into the bevel lines drawn
    // afterwards.
    paintSignalLines(p, r.adjusted(0, 8, 0, -8), dpr, 34);
    // Bevel: light along the top, a dark edge where the strip meets the window below.
    p.setPen(QPen(QColor(84, 74, 84), 1.0));
    p.drawLine(QPointF(0, 0.5), QPointF(size.width(), 0.5));
    p.setPen(QPen(QColor(24, 20, 24), 1.0));
    p.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
    p.setPen(QPen(withAlpha(colours::accent, 90), hairline(dpr)));
    // Puts the accent line directly above the dark bottom edge, whichever width hairline() gives.
    // For a height of 60 the dark line's centre is at 59.5, and the accent's is at 58.5 at 1x and
    // 58.75 at 2x.
    const qreal accentY = size.height() - 1 - hairline(dpr) / 2;
    p.drawLine(QPointF(0, accentY), QPointF(size.width(), accentY));
    return pixmap;
}

QPixmap leftStrip(QSize size, qreal dpr) {
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    prepare(p);
    const qreal w = size.width();
    const qreal h = size.height();
    QLinearGradient g(QPointF(0, 0), QPointF(0, h));
    g.setColorAt(0.0, colours::background.lighter(106));
    g.setColorAt(0.6, colours::background);
    g.setColorAt(1.0, colours::background.darker(104));
    p.fillRect(QRectF(0, 0, w, h), g);

    // Engraved rules in the gaps between the button groups: under the commands, under the
    // genres and under the four link buttons, with room for genre buttons a few pixels taller
    // than designed. The groups keep their places from the top whatever the strip's height (the
    // space left over goes below them), so the rules do too.
    const qreal gaps[] = {92, 228, 356};
    // The positions must stay in ascending order, because the loop ends at the first one below the
    // strip.
    for (qreal gy : gaps) {
        if (gy >= h)
            break;
        // One device pixel of shade over one of light: a groove, at any density.
        const qreal t = hairline(dpr);
        // The two lines meet at a whole y, each centred half its width away. For 92 that is 91.5
        // and 92.5 at 1x, and 91.75 and 92.25 at 2x, so both fill whole device pixels.
        const qreal y = std::floor(gy);
        p.setPen(QPen(colours::background.darker(122), t));
        p.drawLine(QPointF(10, y - t / 2), QPointF(w - 10, y - t / 2));
        p.setPen(QPen(colours::background.lighter(112), t));
        p.drawLine(QPointF(10, y + t / 2), QPointF(w - 10, y + t / 2));
    }

    // A faint transmitter mark in the free band between the genre and link buttons.
    drawWaveMark(p, QPointF(w / 2, 228 - 10), 15, 3, withAlpha(colours::darkPanel, 40),
                 withAlpha(colours::darkPanel, 36), hairline(dpr) * 1.5);

    // The strip's right edge casts a little shade onto the grid beside it.
    p.setPen(QPen(colours::background.darker(135), 1.0));
    p.drawLine(QPointF(w - 0.5, 0), QPointF(w - 0.5, h));
    p.setPen(QPen(colours::background.lighter(112), 1.0));
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, h));
    return pixmap;
}

QString commandCaption(Command which) {
    switch (which) {
    case Command::Refresh:
        return QStringLiteral("Refresh");
    case Command::Favourites:
        return QStringLiteral("Favorites");
    case Command::Configure:
        return QStringLiteral("Configure");
    case Command::Help:
        return QStringLiteral("Help");
    }
    // Reached just for a value outside the enumerators; the empty caption then draws nothing.
    return {};
}

QPixmap commandButton(Command which, QSize size, qreal dpr, bool pressed) {
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    prepare(p);
    const qreal w = size.width();
    const qreal h = size.height();
    // Inset by half a unit, so the one-unit outline lies fully inside the pixmap and on whole
    // pixels.
    const QRectF outer(0.5, 0.5, w - 1, h - 1);

    QLinearGradient face(QPointF(0, 0), QPointF(0, h));
    if (pressed) {
        face.setColorAt(0.0, QColor(28, 23, 28));
        face.setColorAt(1.0, QColor(46, 39, 46));
    } else {
        face.setColorAt(0.0, QColor(72, 62, 72));
        face.setColorAt(0.5, colours::darkPanel);
        face.setColorAt(1.0, QColor(36, 30, 36));
    }
    p.setBrush(face);
    p.setPen(QPen(QColor(20, 16, 20), 1.0));
    p.drawRoundedRect(outer, 4, 4);

    // Inner rim: a highlight on top when raised, a shadow when sunk.
    p.setBrush(Qt::NoBrush);
    const QRectF inner = outer.adjusted(1, 1, -1, -1);
    if (pressed) {
        p.setPen(QPen(withAlpha(Qt::black, 120), 1.0));
        // The line stops 3 units short at both ends, the corner radius of the inner rim, so it
        // does not stick out past the rounding.
        p.drawLine(QPointF(inner.left() + 3, inner.top()), QPointF(inner.right() - 3, inner.top()));
        p.setPen(QPen(withAlpha(colours::accent, 150), hairline(dpr)));
        p.drawRoundedRect(inner, 3, 3);
    } else {
        p.setPen(QPen(withAlpha(Qt::white, 40), 1.0));
        p.drawLine(QPointF(inner.left() + 3, inner.top()), QPointF(inner.right() - 3, inner.top()));
    }

    // Pressed content sinks a pixel, as the face does.
    const QPointF shift = pressed ? QPointF(1, 1) : QPointF(0, 0);
    // The bottom 14 units belong to the caption, and the icon is centred in the rest with 2 units
    // of margin. At a height of 48 the icon's centre is at y = 19 and the caption's box runs from
    // 34 to 46. The icons have fixed sizes and do not shrink with the button.
    const qreal iconSpace = h - 14;
    const QPointF iconCentre = QPointF(w / 2, 2 + iconSpace / 2) + shift;
    const QColor ink = pressed ? colours::lightText.lighter(112) : colours::lightText;
    switch (which) {
    case Command::Refresh:
        drawRefreshIcon(p, iconCentre, ink, dpr);
        break;
    case Command::Favourites:
        drawFavouritesIcon(p, iconCentre, ink, pressed, dpr);
        break;
    case Command::Configure:
        drawConfigureIcon(p, iconCentre, ink, dpr);
        break;
    case Command::Help:
        drawHelpIcon(p, iconCentre, ink, dpr);
        break;
    }

    p.setFont(uiFont(9));
    p.setPen(pressed ? colours::accent.lighter(110) : colours::lightText);
    p.drawText(QRectF(0, h - 14, w, 12).translated(shift), Qt::AlignHCenter | Qt::AlignBottom,
               commandCaption(which));
    return pixmap;
}

QPixmap playerButton(PlayerButton which, QSize size, qreal dpr, bool on) {
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    prepare(p);
    // The disc takes the shorter side and is centred on the longer one: in 30 x 24 it is 23 wide
    // and starts at x = 3.5, with half a unit left around it for the rim.
    const qreal side = std::min(size.width(), size.height());
    const QRectF disc((size.width() - side) / 2 + 0.5, (size.height() - side) / 2 + 0.5, side - 1,
                      side - 1);
    const QPointF c = disc.center();
    const qreal r = disc.width() / 2;

    // A dark disc lit from above, with a light rim, like the command buttons' panels.
    QRadialGradient body(c.x(), c.y() - r * 0.6, r * 1.6);
    const QColor base = on ? mix(colours::darkPanel, colours::accent, 0.35) : colours::darkPanel;
    body.setColorAt(0, base.lighter(190));
    body.setColorAt(0.55, base.lighter(120));
    body.setColorAt(1, base);
    p.setBrush(body);
    p.setPen(QPen(withAlpha(colours::lightText, 200), hairline(dpr)));
    p.drawEllipse(disc);

    const QColor ink = on ? colours::accent.lighter(130) : colours::lightText;
    const qreal u = r / 10; // the glyphs are drawn on a 20-unit grid across the disc
    // The glyphs are filled shapes without an outline unless a case below sets its own pen.
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    switch (which) {
    case PlayerButton::Play: {
        QPainterPath triangle;
        // The triangle reaches further right (5.2) than left (3.2) because most of its area lies
        // at the left. Its centre of gravity is then 0.4 units from the disc's centre, and it
        // looks centred.
        triangle.moveTo(c.x() - 3.2 * u, c.y() - 5 * u);
        triangle.lineTo(c.x() + 5.2 * u, c.y());
        triangle.lineTo(c.x() - 3.2 * u, c.y() + 5 * u);
        triangle.closeSubpath();
        p.drawPath(triangle);
        break;
    }
    case PlayerButton::Stop:
        p.drawRoundedRect(QRectF(c.x() - 4 * u, c.y() - 4 * u, 8 * u, 8 * u), u, u);
        break;
    case PlayerButton::Record: {
        QRadialGradient dot(c.x() - 1.5 * u, c.y() - 1.5 * u, 6 * u);
        // The record dot stays red in both states, only brighter when on, instead of taking the
        // ink colour as the other glyphs do.
        const QColor red = on ? QColor(255, 70, 50) : QColor(200, 45, 40);
        dot.setColorAt(0, red.lighter(150));
        dot.setColorAt(1, red);
        p.setBrush(dot);
        p.drawEllipse(c, 4.6 * u, 4.6 * u);
        break;
    }
    case PlayerButton::Copy: {
        // Two sheets, the front one over the back one.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.4 * u));
        p.drawRoundedRect(QRectF(c.x() - 4.5 * u, c.y() - 5 * u, 6.5 * u, 7.5 * u), u, u);
        // The front sheet needs an opaque fill, or the back sheet's lines would show through it.
        p.setBrush(base.lighter(140));
        p.drawRoundedRect(QRectF(c.x() - 1.5 * u, c.y() - 2 * u, 6.5 * u, 7.5 * u), u, u);
        break;
    }
    case PlayerButton::Titles:
        // A short list: a note head beside each line.
        for (int line = -1; line <= 1; ++line) {
            const qreal y = c.y() + line * 3.6 * u;
            p.drawEllipse(QPointF(c.x() - 4.2 * u, y), 1.2 * u, 1.2 * u);
            p.drawRoundedRect(QRectF(c.x() - 2 * u, y - 0.8 * u, 7 * u, 1.6 * u), 0.8 * u, 0.8 * u);
        }
        break;
    case PlayerButton::Sleep: {
        // A crescent moon: a disc with a smaller one taken out of its upper right.
        QPainterPath moon;
        moon.addEllipse(QPointF(c.x() - 0.5 * u, c.y() + 0.3 * u), 5.2 * u, 5.2 * u);
        QPainterPath bite;
        bite.addEllipse(QPointF(c.x() + 2.3 * u, c.y() - 2.2 * u), 4.4 * u, 4.4 * u);
        // The bite is cut out of the path, not painted over, because the disc behind is a gradient
        // that no single covering colour would match.
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case PlayerButton::Level:
        // Bars of a meter, all brought to one height under a line.
        p.drawRoundedRect(QRectF(c.x() - 5.5 * u, c.y() - 5 * u, 11 * u, 1.4 * u), 0.7 * u,
                          0.7 * u);
        for (int bar = -1; bar <= 1; ++bar)
            p.drawRoundedRect(
                QRectF(c.x() + bar * 3.6 * u - 1.2 * u, c.y() - 2 * u, 2.4 * u, 7 * u), 0.6 * u,
                0.6 * u);
        break;
    case PlayerButton::Alarm: {
        // A bell: its body widening to a rim, the clapper under it.
        QPainterPath bell;
        bell.moveTo(c.x() - 4.8 * u, c.y() + 3 * u);
        bell.cubicTo(c.x() - 3.2 * u, c.y() + 1 * u, c.x() - 4.2 * u, c.y() - 5.5 * u, c.x(),
                     c.y() - 5.5 * u);
        bell.cubicTo(c.x() + 4.2 * u, c.y() - 5.5 * u, c.x() + 3.2 * u, c.y() + 1 * u,
                     c.x() + 4.8 * u, c.y() + 3 * u);
        bell.closeSubpath();
        p.drawPath(bell);
        // The clapper's top is at 3.1 units, just under the rim at 3, so it reads as a separate
        // piece.
        p.drawEllipse(QPointF(c.x(), c.y() + 4.4 * u), 1.3 * u, 1.3 * u);
        break;
    }
    }
    return pixmap;
}

QPixmap productLogo(QSize size, qreal dpr) {
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    prepare(p);
    const qreal w = size.width();
    const qreal h = size.height();
    // The mark grows with the height up to a radius of 15, reached at about 68 units. At 60 it is
    // 13.2, which places its centre at x = 19.2 and the word's left edge at 36.4.
    const qreal markRadius = std::min(h * 0.22, 15.0);
    const QPointF markCentre(6 + markRadius, h / 2);
    drawWaveMark(p, markCentre, markRadius, 3, colours::accent, colours::lightText, 2.0);
    const qreal textLeft = markCentre.x() + markRadius + 4;
    drawWordmark(p, QRectF(textLeft, 0, w - textLeft - 2, h), std::min(h * 0.36, 24.0),
                 Qt::AlignLeft);
    // A short rule under the word, the width of the mark's reach.
    p.setPen(QPen(withAlpha(colours::lightText, 110), hairline(dpr)));
    // Adding half the line's width to a whole number puts the line on whole device pixels at 1x
    // and 2x.
    const qreal y = std::round(h / 2 + h * 0.2) + hairline(dpr) / 2;
    p.drawLine(QPointF(textLeft + 1, y), QPointF(w - 8, y));
    return pixmap;
}

QPixmap makerLogo(QSize size, qreal dpr) {
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    prepare(p);
    const qreal side = std::min(size.width(), size.height());
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    // Leaves 4 units around the rim for the soft shadow, whose radius of r + 4 just reaches the
    // edge. The rim and the scale have fixed widths as well: at a side of 48 the long ticks would
    // reach the centre, so the dial needs a good deal more than that.
    const qreal r = side / 2 - 4;

    // A tuning dial: a recessed face on the strip, a scale, and a needle.
    QRadialGradient well(c, r + 4);
    // Full strength lasts to 0.85 of the radius and then fades out. The opaque rim hides the inner
    // part, which leaves a shadow around the dial.
    well.setColorAt(0.85, withAlpha(colours::darkPanel, 60));
    well.setColorAt(1.0, withAlpha(colours::darkPanel, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(well);
    p.drawEllipse(c, r + 4, r + 4);

    QLinearGradient rim(c - QPointF(0, r), c + QPointF(0, r));
    rim.setColorAt(0.0, colours::background.lighter(118));
    rim.setColorAt(1.0, colours::background.darker(130));
    p.setBrush(rim);
    p.setPen(QPen(colours::background.darker(170), 1.0));
    p.drawEllipse(c, r, r);

    const qreal faceR = r - 7;
    QRadialGradient face(c - QPointF(faceR * 0.3, faceR * 0.4), faceR * 1.5);
    face.setColorAt(0.0, QColor(70, 61, 70));
    face.setColorAt(1.0, QColor(30, 25, 30));
    p.setBrush(face);
    p.setPen(QPen(colours::background.darker(160), 1.0));
    p.drawEllipse(c, faceR, faceR);

    // Scale across the upper part of the face.
    const qreal startDeg = 210, spanDeg = -240;
    // 25 ticks divide the 240 degrees into steps of 10, from 210 at the lower left over the top to
    // -30 at the lower right. Every fourth is a long one, which makes seven, 40 degrees apart and
    // with one at each end.
    const int ticks = 25;
    for (int i = 0; i < ticks; ++i) {
        const qreal a = qDegreesToRadians(startDeg + spanDeg * i / (ticks - 1));
        const bool major = i % 4 == 0;
        const qreal outerR = faceR - 5;
        const qreal innerR = outerR - (major ? 8 : 4);
        const QPointF dir(std::cos(a), -std::sin(a));
        p.setPen(QPen(major ? colours::lightText : withAlpha(colours::lightText, 150),
                      major ? 1.6 : hairline(dpr), Qt::SolidLine, Qt::FlatCap));
        p.drawLine(c + dir * innerR, c + dir * outerR);
    }
    // A warm band across the upper arc marks the sweet spot of the scale.
    const qreal bandR = faceR - 2.5;
    p.setPen(QPen(withAlpha(colours::accent, 200), 2.0, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // The band covers 30 to 80 degrees. The needle below stands at 55, its middle, so the two
    // angles should be changed together.
    p.drawArc(QRectF(c.x() - bandR, c.y() - bandR, 2 * bandR, 2 * bandR), 16 * 30, 16 * 50);

    // Needle and hub.
    const qreal needleA = qDegreesToRadians(55.0);
    const QPointF tip = c + QPointF(std::cos(needleA), -std::sin(needleA)) * (faceR - 6);
    p.setPen(QPen(colours::accent, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, tip);
    // Painted after the needle to cover the end that starts at the centre.
    QRadialGradient hub(c - QPointF(1.5, 1.5), 7);
    hub.setColorAt(0, colours::lightText.lighter(125));
    hub.setColorAt(1, colours::lightText.darker(150));
    p.setPen(QPen(QColor(20, 16, 20), 1.0));
    p.setBrush(hub);
    p.drawEllipse(c, 5.5, 5.5);

    // Waves rising from the dial's lower half.
    drawWaveMark(p, c + QPointF(0, faceR * 0.5), faceR * 0.36, 2, colours::accent,
                 withAlpha(colours::lightText, 200), 1.6);

    // Gloss over the upper half of the glass.
    QLinearGradient gloss(c - QPointF(0, faceR), c);
    gloss.setColorAt(0, withAlpha(Qt::white, 50));
    gloss.setColorAt(1, withAlpha(Qt::white, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(QRectF(c.x() - faceR * 0.8, c.y() - faceR + 2, faceR * 1.6, faceR * 1.0));
    return pixmap;
}

QPixmap splashPicture(QSize size, qreal dpr) {
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    prepare(p);
    const qreal w = size.width();
    const qreal h = size.height();
    const QRectF r(0, 0, w, h);
    paintDarkPanel(p, r);
    // All vertical places here are shares of the height. At 300 the waves fill 156 to 276, the
    // mark is centred at 75, the word has 129 to 189 and the line of text starts at 186.
    paintSignalLines(p, QRectF(0, h * 0.52, w, h * 0.4), dpr, 60);

    const QPointF markCentre(w / 2, h * 0.25);
    drawWaveMark(p, markCentre, h * 0.2, 4, colours::accent, colours::lightText, 3.0);
    drawWordmark(p, QRectF(0, h * 0.43, w, h * 0.2), h * 0.17, Qt::AlignHCenter);

    // This text keeps its size of 11 pixels in a box 18 high, while the mark and the word grow
    // with the picture.
    p.setFont(uiFont(11));
    p.setPen(colours::lightText);
    p.drawText(QRectF(0, h * 0.62, w, 18), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Internet radio, station by station"));

    // Frame: dark outline, with an accent line inside it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(20, 16, 20), 1.0));
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
    p.setPen(QPen(withAlpha(colours::accent, 140), hairline(dpr)));
    // Half the line's width is added so that its outer edge is exactly 3 units in: 3.5 at 1x and
    // 3.25 at 2x.
    const qreal inset = 3 + hairline(dpr) / 2;
    p.drawRect(QRectF(inset, inset, w - 2 * inset, h - 2 * inset));
    return pixmap;
}

QPixmap tipsPicture(QSize size, qreal dpr) {
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    prepare(p);
    // Drawn on a 26 x 32 grid and scaled, so other sizes keep the proportions.
    p.scale(size.width() / 26.0, size.height() / 32.0);
    // All coordinates from here on are in grid units. The scale applies to pen widths as well, so
    // hairline() has its usual width at 26 x 32 and grows or shrinks with other sizes.
    const QPointF c(13, 12);
    const qreal r = 7.5;

    // Rays.
    p.setPen(QPen(withAlpha(colours::accent, 200), 1.2, Qt::SolidLine, Qt::RoundCap));
    // These angles go straight into cosine and sine with y growing downwards, so negative ones
    // point up. The rays end 12 units from the centre, and the middle one just touches the top
    // edge at y = 0.
    for (int deg : {-160, -125, -90, -55, -20}) {
        const qreal a = qDegreesToRadians(qreal(deg));
        const QPointF dir(std::cos(a), std::sin(a));
        p.drawLine(c + dir * (r + 2.2), c + dir * (r + 4.5));
    }

    // Glass: round top narrowing into the neck.
    QPainterPath glass;
    glass.moveTo(c.x() - 3.6, 22.5);
    glass.cubicTo(c.x() - 3.6, 19.0, c.x() - r, 17.0, c.x() - r, c.y());
    // Sweeps clockwise over the top from the left side to the right. It begins where the curve
    // before it ended, so arcTo() adds no joining line, and the next curve mirrors the first.
    glass.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 180, -180);
    glass.cubicTo(c.x() + r, 17.0, c.x() + 3.6, 19.0, c.x() + 3.6, 22.5);
    glass.closeSubpath();
    QRadialGradient lit(c - QPointF(2, 2.5), r * 1.4);
    lit.setColorAt(0.0, QColor(255, 250, 215));
    lit.setColorAt(0.5, QColor(250, 220, 110));
    lit.setColorAt(1.0, colours::accent);
    p.setBrush(lit);
    p.setPen(QPen(colours::accent.darker(150), 1.0));
    p.drawPath(glass);

    // Filament.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colours::accent.darker(170), hairline(dpr), Qt::SolidLine, Qt::RoundCap));
    QPainterPath filament;
    filament.moveTo(c.x() - 2, 21);
    filament.lineTo(c.x() - 2, 15);
    filament.lineTo(c.x() - 1, 13.5);
    filament.lineTo(c.x(), 15);
    filament.lineTo(c.x() + 1, 13.5);
    filament.lineTo(c.x() + 2, 15);
    filament.lineTo(c.x() + 2, 21);
    p.drawPath(filament);

    // Highlight on the glass.
    p.setPen(QPen(withAlpha(Qt::white, 210), 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(c.x() - r + 2, c.y() - r + 2, 2 * r - 4, 2 * r - 4), 16 * 110, 16 * 50);

    // Screw base: metal bands and the contact.
    QLinearGradient metal(QPointF(c.x() - 4, 0), QPointF(c.x() + 4, 0));
    metal.setColorAt(0.0, QColor(120, 118, 110));
    metal.setColorAt(0.4, QColor(222, 220, 205));
    metal.setColorAt(1.0, QColor(110, 108, 100));
    p.setPen(QPen(QColor(70, 66, 62), hairline(dpr)));
    p.setBrush(metal);
    // The bands sit edge to edge at 22.5, 24.7 and 26.9 and end at 29.1, where the contact below
    // them begins. The first one meets the foot of the glass.
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(c.x() - 4, 22.5 + i * 2.2, 8, 2.2), 0.8, 0.8);
    p.setBrush(colours::darkPanel);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(c.x() - 2, 29.1, 4, 2.2), 1, 1);
    return pixmap;
}

QPixmap applicationIconPicture(int side, qreal dpr) {
    const QSize size(side, side);
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    prepare(p);
    const qreal s = side;
    const qreal radius = s * 0.2;
    const QRectF tile(0.5, 0.5, s - 1, s - 1);
    QLinearGradient g(QPointF(0, 0), QPointF(0, s));
    g.setColorAt(0.0, QColor(78, 67, 78));
    g.setColorAt(1.0, QColor(33, 28, 33));
    p.setBrush(g);
    p.setPen(QPen(QColor(20, 16, 20), 1.0));
    p.drawRoundedRect(tile, radius, radius);

    // Below 24 pixels the mast and gloss are left out and one wave fewer is drawn, as such detail
    // would blur together.
    const bool small = side < 24;
    // Slightly below the middle. The wave's pen is 0.075 of the side but at least 1.2, which is
    // what a side of 16 gets; 48 gets 3.6.
    const QPointF c(s / 2, s * 0.54);
    // At 16 pixels every wave must be thick enough to survive; two waves, no gloss.
    drawWaveMark(p, c, s * 0.4, small ? 2 : 3, colours::accent, colours::lightText,
                 std::max(s * 0.075, 1.2));
    if (!small) {
        // A khaki baseline, the ground the transmitter stands on.
        p.setPen(QPen(colours::lightText, std::max(s * 0.035, 1.0), Qt::SolidLine, Qt::RoundCap));
        // The mast starts 0.09 of the side below the centre, just under the dot, whose radius is
        // 0.4 * 0.22 = 0.088 of the side.
        p.drawLine(QPointF(s * 0.5, c.y() + s * 0.09), QPointF(s * 0.5, s * 0.84));
        p.drawLine(QPointF(s * 0.36, s * 0.84), QPointF(s * 0.64, s * 0.84));
        QLinearGradient gloss(QPointF(0, 0), QPointF(0, s * 0.5));
        gloss.setColorAt(0, withAlpha(Qt::white, 46));
        gloss.setColorAt(1, withAlpha(Qt::white, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(gloss);
        p.drawRoundedRect(tile.adjusted(1, 1, -1, -s * 0.5), radius - 1, radius - 1);
    }
    return pixmap;
}

// ---------------------------------------------------------------------------------------------
// Station covers

QString stationInitials(QStringView name) {
    // Takes the first letter or digit of each of the first two words, in upper case. Anything that
    // is neither a letter nor a digit ends a word: "Radio 21" gives "R2", and "Rock'n Roll" gives
    // "RN". A name without letters or digits gives an empty string, which stationCover() answers
    // with the wave mark.
    QString initials;
    int letters = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < name.size() && letters < 2; ++i) {
        // Characters beyond the 16-bit range come as two units; they are joined here so that such
        // a letter is tested and copied whole.
        const char32_t c = QChar::isHighSurrogate(name[i].unicode()) && i + 1 < name.size()
                               ? QChar::surrogateToUcs4(name[i], name[i + 1])
                               : char32_t(name[i].unicode());
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(c)) {
            if (!inWord) {
                initials += QString::fromUcs4(&c, 1).toUpper();
                ++letters;
            }
            inWord = true;
        } else {
            inWord = false;
        }
        // Skips the second unit of a pair; the loop's own step does the rest.
        i += width - 1;
    }
    return initials;
}

QColor stationColour(QStringView name) {
    // FNV-1a over the UTF-16 units: the same on every machine and every run, unlike qHash.
    std::uint32_t hash = 2166136261u;
    // Case and blanks count, so names that differ just in these get different colours. The order
    // of the two steps and both constants are part of the result: a change to them recolours the
    // stations.
    for (const QChar c : name) {
        hash ^= c.unicode();
        // The product wraps at 32 bits, which is well defined for this unsigned type and part of
        // the algorithm.
        hash *= 16777619u;
    }
    // Deep, muted colours the light initials read on, of any hue.
    const int hue = int(hash % 360);
    // Saturation and value come from higher bits of the hash, so they vary apart from the hue,
    // within 120 to 189 and 120 to 169. For "A" the hash is 3289118412, which gives hue 12,
    // saturation 139 and value 163.
    const int saturation = 120 + int((hash >> 9) % 70);
    const int value = 120 + int((hash >> 17) % 50);
    return QColor::fromHsv(hue, saturation, value);
}

QPixmap stationCover(QStringView name, QSize size, qreal dpr) {
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    prepare(p);
    const qreal side = std::min(size.width(), size.height());
    // A centred square on the shorter side; the rest stays transparent. In 40 x 24 the tile is 24
    // wide and starts at x = 8.
    const QRectF tile((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    const QColor colour = stationColour(name);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, colour.lighter(118));
    fill.setColorAt(1, colour.darker(112));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const qreal radius = std::max(side * 0.16, 1.5);
    p.drawRoundedRect(tile, radius, radius);
    const QString initials = stationInitials(name);
    if (initials.isEmpty()) {
        // The mark loses a wave below 24 pixels, as in the application icon, and its lines stay at
        // least one unit wide.
        drawWaveMark(p, tile.center(), side * 0.36, side < 24 ? 2 : 3, colours::accent,
                     colours::lightText, std::max(side * 0.07, 1.0));
        return pixmap;
    }
    // Counts code points, not UTF-16 units, so one letter stored as a surrogate pair still gets
    // the larger size. On a 40-unit tile two letters are set at 17 pixels and one at 21.
    const qsizetype letters = initials.toUcs4().size();
    p.setPen(QColor(250, 248, 240));
    // Two letters fill about two thirds of the width; one stands a little larger.
    p.setFont(uiFont(side * (letters > 1 ? 0.42 : 0.52), QFont::DemiBold));
    p.drawText(tile, Qt::AlignCenter, initials);
    return pixmap;
}

QIcon applicationIcon() {
    // Each size is painted on its own instead of being scaled down from a large one, so the
    // simplified small form is used where it belongs. The ratio is 1 because the sides are already
    // in device pixels; QIcon picks the fitting picture when it is shown.
    QIcon icon;
    for (const int side : applicationIconSides)
        icon.addPixmap(applicationIconPicture(side, 1));
    return icon;
}

} // namespace tunemark::artwork

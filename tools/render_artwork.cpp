// Writes every picture the program draws as PNG files, at 1x and 2x, plus a contact sheet that
// magnifies the small grid pictures, so the artwork can be reviewed without starting the program.
//
//     render_artwork <folder>

#include "artwork/artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QTextStream>

#include <functional>

using namespace tunemark::artwork;

namespace {

// The name becomes the file name without its scale and extension. The function draws only when
// called, so main can ask the same entry for a 1x and a 2x picture.
struct Picture {
    QString name;
    std::function<QPixmap(qreal)> draw;
};

QList<Picture> allPictures() {
    // The position in this array is the number passed to gridPicture, so the order matters, and
    // the loop bound of 8 must match the number of names.
    static const char* gridNames[] = {"favourites",     "ping-good",     "ping-fair",
                                      "ping-poor",      "ping-unknown",  "listeners-none",
                                      "listeners-some", "listeners-full"};
    QList<Picture> list;
    // The lambdas run after this function has returned, so they capture loop variables by value; a
    // reference would be dangling by then.
    for (int i = 0; i < 8; ++i)
        list.append({QStringLiteral("grid-%1-%2").arg(i).arg(QLatin1String(gridNames[i])),
                     [i](qreal dpr) { return gridPicture(i, dpr); }});
    list.append({"top-strip", [](qreal dpr) { return topStrip(QSize(800, topStripHeight), dpr); }});
    list.append({"left-strip", [](qreal dpr) { return leftStrip(leftStripSize, dpr); }});
    const Command commands[] = {Command::Refresh, Command::Favourites, Command::Configure,
                                Command::Help};
    for (Command c : commands) {
        // The file name comes from the caption, so changing a caption also renames the two
        // pictures of that button.
        const QString name = commandCaption(c).toLower();
        list.append({"button-" + name,
                     [c](qreal dpr) { return commandButton(c, commandButtonSize, dpr, false); }});
        list.append({"button-" + name + "-down",
                     [c](qreal dpr) { return commandButton(c, commandButtonSize, dpr, true); }});
    }
    // The names are indexed by the PlayerButton value. There must be at least playerButtonCount of
    // them, in the order of the enumeration: button 2 gives player-record and player-record-on.
    static const char* playerNames[] = {"play", "stop", "record", "copy", "titles"};
    for (int b = 0; b < playerButtonCount; ++b) {
        for (bool on : {false, true})
            list.append(
                {QStringLiteral("player-%1%2")
                     .arg(QLatin1String(playerNames[b]), on ? QStringLiteral("-on") : QString()),
                 [b, on](qreal dpr) {
                     return playerButton(PlayerButton(b), playerButtonSize, dpr, on);
                 }});
    }
    list.append({"product-logo", [](qreal dpr) { return productLogo(productLogoSize, dpr); }});
    list.append({"maker-logo", [](qreal dpr) { return makerLogo(makerLogoSize, dpr); }});
    list.append({"splash", [](qreal dpr) { return splashPicture(splashSize, dpr); }});
    list.append({"tips", [](qreal dpr) { return tipsPicture(tipsSize, dpr); }});
    for (int side : {16, 32, 64, 128})
        list.append({QStringLiteral("icon-%1").arg(side),
                     [side](qreal dpr) { return applicationIconPicture(side, dpr); }});
    return list;
}

// Magnified without smoothing, so every device pixel can be judged.
QImage magnified(const QPixmap& pixmap, int factor) {
    QImage image = pixmap.toImage();
    // With its ratio left at 2, a 2x picture would be painted at half size. At 1, each image pixel
    // covers one pixel of the sheet.
    image.setDevicePixelRatio(1);
    return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The grid pictures on white, on a selection colour and on the strip colour: 1x and 2x shown
// pixel for pixel, then drawn natively at 4x; below them the buttons and small pictures.
QImage contactSheet() {
    // Room for a picture 14 pixels across at four times its size, 56 pixels; the pitch of 64
    // leaves a gap of 8.
    const int cell = 14 * 4;
    const int pitch = cell + 8;
    const int labelWidth = 90;
    const QColor grounds[] = {Qt::white, QColor(48, 96, 176), colours::background};
    const int gridRows = 3 * 3;
    // Nine grid rows, one for each pair of ground and scale, put the first button row at 8 + 9 *
    // 64 + 8 = 592.
    const int buttonRowTop = 8 + gridRows * pitch + 8;
    // The sheet is 1058 by 908 pixels. The last row starts at 592 + 2 * 88 = 768, and its
    // pictures, 128 high, fit in the remaining 140.
    QImage sheet(labelWidth + 8 * 120 + 8, buttonRowTop + 2 * 88 + 140, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter p(&sheet);
    p.setPen(Qt::black);
    int y = 8;
    for (const QColor& ground : grounds) {
        for (int scale : {1, 2, 4}) {
            p.drawText(QRect(4, y, labelWidth - 8, cell), Qt::AlignVCenter,
                       QStringLiteral("%1x").arg(scale));
            for (int i = 0; i < 8; ++i) {
                const QRect box(labelWidth + i * pitch, y, cell, cell);
                p.fillRect(box, ground);
                const QPixmap picture = gridPicture(i, scale);
                // The factor makes up for the scale: 1x is magnified by 4, 2x by 2 and 4x by 1, so
                // all three fill the same cell.
                p.drawImage(box.topLeft(), magnified(picture, 4 / scale));
            }
            y += pitch;
        }
    }
    y = buttonRowTop;
    for (bool pressed : {false, true}) {
        int x = labelWidth;
        for (Command c :
             {Command::Refresh, Command::Favourites, Command::Configure, Command::Help}) {
            p.drawImage(x, y, magnified(commandButton(c, commandButtonSize, 1, pressed), 2));
            x += 120;
        }
        // The same buttons drawn natively at 2x stand beside the doubled 1x ones at equal size,
        // for comparison.
        for (Command c : {Command::Refresh, Command::Favourites}) {
            QImage native = commandButton(c, commandButtonSize, 2, pressed).toImage();
            native.setDevicePixelRatio(1);
            p.drawImage(x, y, native);
            x += 120;
        }
        y += 88;
    }
    int x = labelWidth;
    p.fillRect(QRect(x, y, 26 * 4, 32 * 4), colours::background);
    p.drawImage(x, y, magnified(tipsPicture(tipsSize, 1), 4));
    x += 26 * 4 + 8;
    for (int side : {16, 32}) {
        // The factor is 8 for side 16 and 4 for side 32, so both icons come out 128 wide; the step
        // of 136 leaves a gap of 8.
        p.drawImage(x, y, magnified(applicationIconPicture(side, 1), 128 / side));
        x += 136;
    }
    return sheet;
}

// The pictures where the main window puts them, to judge how they sit together.
QImage windowMock(qreal dpr) {
    const QSize size(760, topStripHeight + leftStripSize.height());
    QImage mock(size * dpr, QImage::Format_ARGB32);
    // The image holds size * dpr device pixels, 1520 across at 2x. Setting the ratio before
    // painting lets all coordinates below stay in logical units, the same for both scales.
    mock.setDevicePixelRatio(dpr);
    mock.fill(Qt::white);
    QPainter p(&mock);
    p.drawPixmap(0, 0, topStrip(QSize(size.width(), topStripHeight), dpr));
    p.drawPixmap(6, 6, productLogo(productLogoSize, dpr));
    const QPoint left(0, topStripHeight);
    p.drawPixmap(left, leftStrip(leftStripSize, dpr));
    const Command commands[] = {Command::Refresh, Command::Favourites, Command::Configure,
                                Command::Help};
    // Two columns and two rows: i % 2 picks the column and i / 2 the row, so button 3 lands at
    // (64, 48) within the left strip. Button 1, Favourites, is shown pressed.
    for (int i = 0; i < 4; ++i)
        p.drawPixmap(left + QPoint(8 + (i % 2) * 56, 8 + (i / 2) * 40),
                     commandButton(commands[i], commandButtonSize, dpr, i == 1));
    p.drawPixmap(left + QPoint(4, 344), makerLogo(makerLogoSize, dpr));
    // A few grid rows.
    const int rowHeight = 18;
    for (int row = 0; row < 12; ++row) {
        const int y = topStripHeight + 4 + row * rowHeight;
        if (row % 2)
            p.fillRect(QRect(leftStripSize.width(), y - 2, size.width(), rowHeight),
                       QColor(244, 244, 236));
        // The first column cycles through pictures 1 to 4 and the second through 5 to 7. Since 4
        // and 3 share no factor, the twelve rows show each pairing exactly once.
        p.drawPixmap(leftStripSize.width() + 6, y, gridPicture(1 + row % 4, dpr));
        p.drawPixmap(leftStripSize.width() + 26, y, gridPicture(5 + row % 3, dpr));
        p.setPen(Qt::black);
        p.drawText(QRect(leftStripSize.width() + 46, y - 2, 400, rowHeight), Qt::AlignVCenter,
                   QStringLiteral("Station %1").arg(row + 1));
    }
    // Picture 0 is not part of either cycle, so it gets a place of its own below the last row.
    p.drawPixmap(leftStripSize.width() + 6, topStripHeight + 4 + 12 * rowHeight,
                 gridPicture(0, dpr));
    return mock;
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any QPixmap is made, so it comes ahead of all
    // drawing.
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    // The exit code is 2 for wrong usage, 1 when the folder or a picture cannot be written and 0
    // on success. The first failure ends the run and leaves the files written so far.
    if (argc != 2) {
        err << "usage: render_artwork <folder>\n";
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself with any missing parents, and also succeeds if it already exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        err << "cannot create " << folder.path() << "\n";
        return 1;
    }
    int written = 0;
    for (const Picture& picture : allPictures()) {
        for (int scale : {1, 2}) {
            const QString file =
                folder.filePath(QStringLiteral("%1@%2x.png").arg(picture.name).arg(scale));
            if (!picture.draw(scale).save(file)) {
                err << "cannot write " << file << "\n";
                return 1;
            }
            ++written;
        }
    }
    for (int scale : {1, 2}) {
        const QString file = folder.filePath(QStringLiteral("window-mock@%1x.png").arg(scale));
        if (!windowMock(scale).save(file)) {
            err << "cannot write " << file << "\n";
            return 1;
        }
        ++written;
    }
    const QString sheetFile = folder.filePath(QStringLiteral("contact-sheet.png"));
    if (!contactSheet().save(sheetFile)) {
        err << "cannot write " << sheetFile << "\n";
        return 1;
    }
    // The contact sheet is not counted in written, hence the 1 added here.
    QTextStream(stdout) << written + 1 << " pictures written to " << folder.absolutePath() << "\n";
    return 0;
}

#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// Every picture the program shows is drawn here, so the windows share one palette and stay sharp
// on high-density screens. Each function takes the size in logical pixels and the device pixel
// ratio, and returns a pixmap of size * ratio device pixels carrying that ratio.
namespace tunemark::artwork {

namespace colours {
inline constexpr QColor background{207, 207, 159};
inline constexpr QColor darkPanel{47, 40, 47};
inline constexpr QColor lightText{178, 178, 143};
// The one warm highlight that ties stars, waves and badges together.
inline constexpr QColor accent{232, 158, 58};
} // namespace colours

inline constexpr QSize gridPictureSize{14, 14};
inline constexpr QSize commandButtonSize{56, 40};
inline constexpr QSize productLogoSize{140, 69};
inline constexpr QSize makerLogoSize{121, 121};
inline constexpr QSize splashSize{350, 230};
inline constexpr QSize tipsSize{26, 32};
inline constexpr QSize leftStripSize{129, 463};
inline constexpr int topStripHeight = 81;

// index is a tunemark::GridPicture (model/station.h); anything outside 0..7 gives an empty
// transparent picture so a bad index can never crash the grid.
QPixmap gridPicture(int index, qreal dpr = 1);

QPixmap topStrip(QSize size, qreal dpr = 1);
QPixmap leftStrip(QSize size = leftStripSize, qreal dpr = 1);

enum class Command { Refresh, Favourites, Configure, Help };
inline constexpr int commandCount = 4;
QString commandCaption(Command which);
// pressed draws the sunken look used while a button is held or a toggle is on.
QPixmap commandButton(Command which, QSize size = commandButtonSize, qreal dpr = 1,
                      bool pressed = false);

// The player strip's round buttons. `on` draws the lit look of a button whose action runs
// (Record while recording).
enum class PlayerButton { Play, Stop, Record, Copy, Titles, Sleep, Level, Alarm };
inline constexpr int playerButtonCount = 8;
inline constexpr QSize playerButtonSize{24, 24};
QPixmap playerButton(PlayerButton which, QSize size = playerButtonSize, qreal dpr = 1,
                     bool on = false);

QPixmap productLogo(QSize size = productLogoSize, qreal dpr = 1);
QPixmap makerLogo(QSize size = makerLogoSize, qreal dpr = 1);
QPixmap splashPicture(QSize size = splashSize, qreal dpr = 1);
QPixmap tipsPicture(QSize size = tipsSize, qreal dpr = 1);

// A station's cover where it has no picture of its own: the initials of its first two words on
// a colour made from the whole name, so a station keeps its colour from run to run and two
// names rarely share one. A name without letters or digits gets a wave mark.
inline constexpr QSize stationCoverSize{48, 48};
QPixmap stationCover(QStringView name, QSize size = stationCoverSize, qreal dpr = 1);
// The initials the cover shows: the first letter or digit of each of the first two words,
// in capitals.
QString stationInitials(QStringView name);
// The cover's colour; the same name always gives the same colour.
QColor stationColour(QStringView name);

// The sides the program's icon is drawn for; the installed icon theme gets each of them.
inline constexpr int applicationIconSides[] = {16, 32, 64, 128};
// Square pictures at each of those sides.
QIcon applicationIcon();
QPixmap applicationIconPicture(int side, qreal dpr = 1);

} // namespace tunemark::artwork

// The program's colours, shared by the main window, its dialogs and the artwork.
#pragma once

#include <QColor>

namespace tunemark::palette {

inline constexpr QColor background{207, 207, 159}; // windows and dialogs
inline constexpr QColor darkPanel{47, 40, 47};     // button panels and the top strip
inline constexpr QColor lightText{178, 178, 143};  // text on the dark panels
inline constexpr QColor labelText{0, 0, 0};        // labels and flat buttons on the background
inline constexpr QColor errorText{192, 0, 0};      // a line that says something went wrong
// The one warm highlight that ties stars, waves and badges together.
inline constexpr QColor accent{232, 158, 58};

// The chat transcript: one colour per kind of line.
inline constexpr QColor chatMessage{0, 0, 0};
inline constexpr QColor chatOwnLine{128, 128, 128};
inline constexpr QColor chatNotice{0, 128, 0};
inline constexpr QColor chatServerText{0, 0, 255};
// Notices from the server itself: there, but out of the way.
inline constexpr QColor chatServerNotice{112, 128, 144};
inline constexpr QColor chatAlert{255, 0, 0};
inline constexpr QColor chatJoined{255, 128, 0};

} // namespace tunemark::palette

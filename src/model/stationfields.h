#pragma once

// Every field of a station, once. The editable Station, the StationList::Fields a parser fills,
// the compact ListedStation a list keeps with its accessors, and the texts of a grid row are all
// made from this table, so a new field is one line here. A text the grid shows as it stands
// also needs its StationColumn and heading; a number the grid shows, its cell in
// StationRow::cell and its key in StationRow::numberKey.
//
//   TEXT(name, column)    bytes; a list keeps them in its text blocks, cut at MaxStationText.
//                         The grid column that shows the text as it stands (see StationColumn),
//                         RowOnly for a text a grid row keeps without showing it, or NotInRow
//   KEYTEXT(name, column) a text a list often reads back from the station's key instead of
//                         keeping it twice; its accessor is written by hand
//   NUMBER(name, default) a whole number of 32 bits; a grid row keeps every number and flag,
//                         and StationRow::cell says how a column shows them
//   FLAG(name, default)   yes or no
//
// Texts come first, then numbers, then flags, which is also the order of Fields' members.
#define TUNEMARK_STATION_FIELDS(TEXT, KEYTEXT, NUMBER, FLAG)                                       \
    TEXT(address, NotInRow)                                                                        \
    TEXT(port, NotInRow)                                                                           \
    TEXT(name, ColName)                                                                            \
    TEXT(avgTime, NotInRow)                                                                        \
    TEXT(uptime, ColUptime)                                                                        \
    TEXT(url, ColUrl)                                                                              \
    /* the path of a stream that has one ("/live"); it belongs to the key */                       \
    KEYTEXT(path, NotInRow)                                                                        \
    /* the full stream address a player is given; empty for "http://" and the key */               \
    KEYTEXT(stream, RowOnly)                                                                       \
    /* the broadcaster's own genre words, and what plays now, where the directory says */          \
    TEXT(genre, NotInRow)                                                                          \
    TEXT(song, RowOnly)                                                                            \
    /* what directories other than the program's list servers tell of a station */                 \
    TEXT(codec, ColCodec)                                                                          \
    TEXT(country, ColCountry)                                                                      \
    /* the directory's own name for the station (a play is counted by it) */                       \
    TEXT(sourceId, RowOnly)                                                                        \
    /* the address of the station's picture, where its directory gives one */                      \
    TEXT(logo, RowOnly)                                                                            \
    /* a second stream address of the station, where its directory gives two */                    \
    TEXT(otherStream, RowOnly)                                                                     \
    NUMBER(listeners, 0)                                                                           \
    NUMBER(maxListeners, 0)                                                                        \
    NUMBER(bitrate, 0)                                                                             \
    /* -1: the directory has no votes */                                                           \
    NUMBER(votes, -1)                                                                              \
    /* false: the directory does not count listeners */                                            \
    FLAG(listenersKnown, true)                                                                     \
    /* false: the directory does not know the uptime */                                            \
    FLAG(uptimeKnown, true)                                                                        \
    /* the directory's last check of the stream failed */                                          \
    FLAG(broken, false)                                                                            \
    /* the stream is an HLS playlist (the directory says so) */                                    \
    FLAG(hls, false)

// For the table's columns a use does not need.
#define TUNEMARK_STATION_FIELD_NONE(...)

#pragma once

#include "model/listarena.h"
#include "model/stationfields.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tunemark {

class StationRow;

// One station as a list document describes it; filled once by the parser, read-only afterwards.
// Its fields are those of the table in stationfields.h.
class Station {
public:
#define TUNEMARK_STATION_TEXT(field, column) QByteArray field;
#define TUNEMARK_STATION_NUMBER(field, initial) std::int32_t field = initial;
#define TUNEMARK_STATION_FLAG(field, initial) bool field = initial;
    TUNEMARK_STATION_FIELDS(TUNEMARK_STATION_TEXT, TUNEMARK_STATION_TEXT, TUNEMARK_STATION_NUMBER,
                            TUNEMARK_STATION_FLAG)

    // The one form of a station's key: address, colon, port, then the stream's path if any.
    QByteArray key() const;
};

// A text a list or a grid row keeps is cut at this many bytes. No real name, address or page
// comes near it; a hostile one is cut without touching the texts around it.
inline constexpr qsizetype MaxStationText = 4096;

// A station as a list holds it: read-only, with its texts in the list's text blocks. The
// views show the bytes in place; the QByteArrays are copies.
class ListedStation {
public:
    // The station's key (see Station::key()).
    QByteArray key() const { return text(KeyText); }
    QByteArrayView keyView() const { return view(KeyText); }
    // A copy of each text, and its bytes without a QByteArray.
#define TUNEMARK_LISTED_TEXT(field, column)                                                        \
    QByteArray field() const { return text(field##Text); }                                         \
    QByteArrayView field##View() const { return view(field##Text); }
    TUNEMARK_STATION_FIELDS(TUNEMARK_LISTED_TEXT, TUNEMARK_STATION_FIELD_NONE,
                            TUNEMARK_STATION_FIELD_NONE, TUNEMARK_STATION_FIELD_NONE)
#undef TUNEMARK_LISTED_TEXT
    QByteArray path() const { return pathView().toByteArray(); }
    QByteArrayView pathView() const;
    QByteArray stream() const;

    // The station as an editable record.
    Station toStation() const;

    // The texts in the order a list keeps them: the key, then those of the table.
    enum Text : int {
        KeyText,
#define TUNEMARK_LISTED_ENUM(field, column) field##Text,
        TUNEMARK_STATION_FIELDS(TUNEMARK_LISTED_ENUM, TUNEMARK_LISTED_ENUM,
                                TUNEMARK_STATION_FIELD_NONE, TUNEMARK_STATION_FIELD_NONE)
#undef TUNEMARK_LISTED_ENUM
            TextCount
    };
    QByteArrayView view(Text which) const;
    QByteArray text(Text which) const;

private:
    friend class StationList;

    // A stream's path is the end of its key, and its address most often "http://" (or
    // "https://") and the key; such texts are not kept a second time. Escaping can make a stream
    // address three times as long as the list wrote it, so keeping it once matters for what a
    // hostile list can make the program hold.
    enum Derived : std::uint8_t { PathFromKey = 1, StreamFromKey = 2, SecureStream = 4 };

    ListBlock* block_ = nullptr; // the block holding the texts, which the list keeps
    // Where the texts begin in its room (a block's room is at most 2 MiB), and the Derived bits.
    std::uint32_t textsAt_ : 24 = 0;
    std::uint32_t derived_ : 8 = 0;

public:
    // The numbers before the texts' ends and the flags after them, so the station packs into
    // 64 bytes. (The flags stay whole bytes: as bits, setting them
    // cost the parse of a long list about 4%.)
    TUNEMARK_STATION_FIELDS(TUNEMARK_STATION_FIELD_NONE, TUNEMARK_STATION_FIELD_NONE,
                            TUNEMARK_STATION_NUMBER, TUNEMARK_STATION_FIELD_NONE)

private:
    // Where each text ends, from textsAt_; the texts follow one another.
    std::array<std::uint16_t, TextCount> ends_{};

public:
#define TUNEMARK_LISTED_FLAG(field, initial) bool field = initial;
    TUNEMARK_STATION_FIELDS(TUNEMARK_STATION_FIELD_NONE, TUNEMARK_STATION_FIELD_NONE,
                            TUNEMARK_STATION_FIELD_NONE, TUNEMARK_LISTED_FLAG)
#undef TUNEMARK_LISTED_FLAG
};

// The stations of one refresh pass in document order. Duplicate keys are kept. The texts of
// all stations go into a few large shared blocks and the stations into arrays of a thousand in
// blocks of their own, so a list costs a few allocations and little more than the document it
// came from. A station stays at its address until the list is cleared or destroyed. Station i
// belongs to row i of the grid.
class StationList {
public:
    // A station to add, as views of texts kept elsewhere: they are copied into the list.
    struct Fields {
        QByteArrayView key;
#define TUNEMARK_FIELDS_TEXT(field, column) QByteArrayView field;
        TUNEMARK_STATION_FIELDS(TUNEMARK_FIELDS_TEXT, TUNEMARK_FIELDS_TEXT, TUNEMARK_STATION_NUMBER,
                                TUNEMARK_STATION_FLAG)
#undef TUNEMARK_FIELDS_TEXT
    };

    StationList() = default;
    ~StationList();
    StationList(const StationList&) = delete;
    StationList& operator=(const StationList&) = delete;

    // Copies the fields in; every text is cut at MaxStationText bytes, and the last ones so that
    // the station's texts together stay within 65535 bytes.
    void add(const Fields& fields);
    // The station under the key given.
    void append(QByteArrayView key, const Station& station);
    // A station of another list; its texts are shared, not copied.
    void append(const ListedStation& station);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const ListedStation& operator[](std::size_t i) const {
        return chunks_[i / ChunkStations][i % ChunkStations];
    }
    // Forgets every station and gives back the memory.
    void clear();
    // Bytes of text copied into the list (not those of stations taken from another list).
    qint64 textBytes() const;

private:
    static constexpr std::size_t ChunkStations = 1024;
    ListedStation& next();

    std::vector<ListedStation*> chunks_; // in stationMemory_
    std::size_t size_ = 0;
    ListArena stationMemory_;
    ListArena textMemory_;
    qint64 textBytes_ = 0;
};

inline constexpr std::int32_t NoPing = 9999;
inline constexpr const char* NotResponding = "Not Responding";
inline constexpr const char* DefaultStationPort = "8000";

// Columns of a station row; the grid's headings name them.
enum StationColumn : int {
    ColFavourite = 0,
    ColName = 1,
    ColPing = 2,
    ColListeners = 3,
    ColBitrate = 4,
    ColUptime = 5,
    ColAddress = 6,
    ColUrl = 7,
    // Shown only for directories that tell them.
    ColCodec = 8,
    ColCountry = 9,
    ColVotes = 10,
    StationColumnCount = 11
};

// A cell whose value the station's directory does not give; it sorts after every known value.
inline constexpr const char* UnknownText = "unknown";

// Indices into the grid's picture list.
enum GridPicture : std::int8_t {
    NoPicture = -1,
    PicFavouritesHeading = 0,
    PicPingGood = 1,
    PicPingFair = 2,
    PicPingPoor = 3,
    PicNotQueried = 4,
    PicNoListeners = 5,
    PicSomeListeners = 6,
    PicFull = 7,
    GridPictureCount = 8
};

GridPicture pingPicture(std::int32_t ping);
GridPicture fullnessPicture(std::int32_t listeners, std::int32_t maxListeners);

// A number a grid column sorts by: listeners by count, then by maximum; other columns by the
// number alone.
using NumberKey = std::pair<std::int64_t, std::int64_t>;

// Where the table of station fields puts a text that no column shows.
inline constexpr int NotInRow = -1; // the grid row does not keep it
inline constexpr int RowOnly = -2;  // the grid row keeps it without showing it

// Which of a list's texts a grid row keeps, from the table of station fields.
namespace rowlayout {
// The column of each of a list's texts in a row; the key is the address.
inline constexpr std::array<int, ListedStation::TextCount> ColumnOfText{
    ColAddress,
#define TUNEMARK_ROW_COLUMN(field, column) column,
    TUNEMARK_STATION_FIELDS(TUNEMARK_ROW_COLUMN, TUNEMARK_ROW_COLUMN,
                            TUNEMARK_STATION_FIELD_NONE, TUNEMARK_STATION_FIELD_NONE)
#undef TUNEMARK_ROW_COLUMN
};
// Where a list's text lies among the row's own, or -1 when the row does not keep it.
constexpr int slotOfText(int which) {
    if (ColumnOfText[std::size_t(which)] == NotInRow)
        return -1;
    int slot = 0;
    for (int i = 0; i < which; ++i)
        slot += ColumnOfText[std::size_t(i)] != NotInRow;
    return slot;
}
constexpr int slotOfColumn(int column) {
    for (int i = 0; i < ListedStation::TextCount; ++i) {
        if (ColumnOfText[std::size_t(i)] == column)
            return slotOfText(i);
    }
    return -1;
}
constexpr int keptTexts() {
    int count = 0;
    for (const int column : ColumnOfText)
        count += column != NotInRow;
    return count;
}
} // namespace rowlayout

// One row of the station grid. A grid holds a row per station, a hundred thousand of them in a
// long list, so a row is small: the texts it keeps (those the table of station fields gives a
// column or RowOnly, and the key) share one block; the station's numbers and flags are kept as
// they are, and cell() is the one place that turns them into text.
class StationRow {
public:
    StationRow() = default;

    // The cell's text as the grid shows it (as bytes, decoded for display).
    QByteArray cell(int column) const;
    // Writes the text of a column that shows a text as it stands (the name, the address, the
    // uptime, ...); other columns are not written as text and are left alone.
    void setText(int column, QByteArrayView text);

    // The stream address a player is given; empty for "http://" and the key.
    QByteArray stream() const { return listedText(ListedStation::streamText).toByteArray(); }
    QByteArray song() const { return listedText(ListedStation::songText).toByteArray(); }
    QByteArray sourceId() const { return listedText(ListedStation::sourceIdText).toByteArray(); }
    // The address of the station's picture; empty where its directory gives none.
    QByteArray logo() const { return listedText(ListedStation::logoText).toByteArray(); }
    // The station's second stream address, where its directory gives two; empty otherwise.
    QByteArray otherStream() const {
        return listedText(ListedStation::otherStreamText).toByteArray();
    }
    // The name's and the address's bytes, without a QByteArray.
    QByteArrayView nameView() const { return text(slotOfColumn(ColName)); }
    QByteArrayView addressView() const { return listedText(ListedStation::KeyText); }
    // The round trip of the station's echo in milliseconds; NoPing for a station not queried.
    std::int32_t ping() const { return ping_; }

    // What the grid sorts a numeric column by (columnSortsByNumber), or nothing for a value the
    // directory does not give, which sorts after every known value.
    std::optional<NumberKey> numberKey(int column) const;
    static bool columnSortsByNumber(int column);

    // The favourite mark (its check box and tick) travels from `other`.
    void takeFavouriteMark(const StationRow& other);

    GridPicture namePicture = NoPicture;
    GridPicture listenersPicture = NoPicture;
    bool hasCheckBox = false;
    // The row's station is one of the person's favourites; column 0 shows a ticked box.
    bool favourite = false;
    // How often the person started the station since its row was written; its name is drawn in
    // red once it has been played.
    std::int32_t plays = 0;
    // The station's numbers and flags as its list gave them.
    TUNEMARK_STATION_FIELDS(TUNEMARK_STATION_FIELD_NONE, TUNEMARK_STATION_FIELD_NONE,
                            TUNEMARK_STATION_NUMBER, TUNEMARK_STATION_FLAG)

private:
    friend StationRow placeholderRow(QByteArrayView key, const ListedStation* station);
    friend StationRow publishedRow(const ListedStation& station, std::int32_t ping);

    // What the row knows: nothing (an empty grid), a listed station not queried yet, or a
    // station's answer with all it was listed with.
    enum class Stage : std::uint8_t { Empty, Placeholder, Published };

    static constexpr int TextCount = rowlayout::keptTexts();
    static constexpr int slotOfText(int which) { return rowlayout::slotOfText(which); }
    static constexpr int slotOfColumn(int column) { return rowlayout::slotOfColumn(column); }
    using Texts = std::array<QByteArrayView, TextCount>;

    QByteArrayView text(int slot) const;
    QByteArrayView listedText(ListedStation::Text which) const { return text(slotOfText(which)); }
    Texts texts() const;
    // Stores every text in one block.
    void setTexts(const Texts& texts);

    QByteArray block_;
    // Where each text ends in the block; a text begins where the one before it ends. Each text
    // is cut at MaxStationText bytes.
    std::array<std::uint16_t, TextCount> ends_{};
    Stage stage_ = Stage::Empty;
    std::int32_t ping_ = 0;
    std::int64_t uptimeMinutes_ = 0;
};

// Minutes of an uptime text such as "2d 3h 15m": digits are collected and each D, H or M (any
// case) turns them into days, hours or minutes. Other characters are skipped; digits with no
// unit after them are dropped.
std::int64_t uptimeMinutes(QByteArrayView text);

// The placeholder written for every listed station before it has been queried; with the
// station, it already knows how to play it.
StationRow placeholderRow(QByteArrayView key, const ListedStation* station = nullptr);
// The finished row of a queried station: all texts from the station, the ping from the query.
StationRow publishedRow(const ListedStation& station, std::int32_t ping);
// The row of a station the person added by its address: its name and stream, not queried, and
// ticked as the favourite it is.
StationRow ownStationRow(QByteArrayView key, QByteArrayView name, QByteArrayView stream);

} // namespace tunemark

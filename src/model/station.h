#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tunemark {

// One station as a list document describes it; filled once by the parser, read-only afterwards.
class Station {
public:
    QByteArray address;
    QByteArray port;
    QByteArray name;
    std::int32_t listeners = 0;
    std::int32_t maxListeners = 0;
    std::int32_t bitrate = 0;
    QByteArray avgTime;
    QByteArray uptime;
    QByteArray url;
    // The path of a stream that has one ("/live"); it belongs to the key.
    QByteArray path;
    // The full stream address a player is given; empty for "http://" and the key.
    QByteArray stream;
    // The broadcaster's own genre words, and what plays now, where the directory says.
    QByteArray genre;
    QByteArray song;
    // What directories other than the program's list servers tell of a station.
    QByteArray codec;
    QByteArray country;
    QByteArray sourceId;     // the directory's own name for the station (a play is counted by it)
    std::int32_t votes = -1; // -1: the directory has no votes
    bool listenersKnown = true; // false: the directory does not count listeners
    bool uptimeKnown = true;    // false: the directory does not know the uptime
    bool broken = false;        // the directory's last check of the stream failed

    // The one form of a station's key: address, colon, port, then the stream's path if any.
    QByteArray key() const;
};

// Builds texts that share one heap block, so a station's handful of short texts costs one
// allocation instead of one each. Each text is an ordinary QByteArray: copies share the block
// by reference count, and changing one copies it out first.
class SharedTextBlock {
public:
    explicit SharedTextBlock(qsizetype capacity);
    ~SharedTextBlock();
    SharedTextBlock(const SharedTextBlock&) = delete;
    SharedTextBlock& operator=(const SharedTextBlock&) = delete;

    // Copies the text into the block; when the block is full the text gets its own allocation.
    QByteArray add(QByteArrayView text);

private:
    QArrayData* header_ = nullptr;
    char* begin_ = nullptr;
    qsizetype capacity_ = 0;
    qsizetype used_ = 0;
};

// The stations of one refresh pass in document order. Duplicate keys are kept; the list owns
// its station objects, which stay at their address until the list is cleared or destroyed.
// Entry i belongs to row i of the grid.
class StationList {
public:
    struct Entry {
        QByteArray key;
        Station* station;
    };

    StationList() = default;
    ~StationList();
    StationList(const StationList&) = delete;
    StationList& operator=(const StationList&) = delete;

    // Takes a station made elsewhere.
    void append(QByteArray key, std::unique_ptr<Station> station);
    // A new empty station owned by the list; the caller fills it, then calls commitNew().
    Station& appendNew();
    void commitNew(QByteArray key);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }
    void reserve(std::size_t n) { entries_.reserve(n); }
    // Destroys every station object, then forgets the entries.
    void clear();

private:
    // Stations live in chunks that grow from small to large, so a short list stays small and a
    // long one costs few allocations (and, on Linux, few page faults).
    struct Chunk {
        Station* stations;
        std::size_t capacity;
        std::size_t used;
        bool huge;
    };
    void addChunk();

    std::vector<Entry> entries_;
    std::vector<Chunk> chunks_;
    std::vector<std::unique_ptr<Station>> adopted_;
    Station* pending_ = nullptr;
};

// Bytes of text the list's keys and stations hold, a text shared by several counted once: what a
// parse keeps of its document.
qint64 heldTextBytes(const StationList& list);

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
// first number alone.
using NumberKey = std::pair<std::int64_t, std::int64_t>;

// One row of the station grid. A grid holds a row per station, a hundred thousand of them in a
// long list, so a row is small: its texts share one block, the numbers a published row shows
// are kept as numbers and written out only when a cell is asked for, and the keys the grid
// sorts by are worked out once, when a cell is written.
class StationRow {
public:
    StationRow() = default;

    // The cell's text as the grid shows it (as bytes, decoded for display).
    QByteArray cell(int column) const;
    // Writes one cell; columns outside the grid are ignored.
    void setCell(int column, QByteArrayView text);

    // The stream address a player is given; empty for "http://" and the key.
    QByteArray stream() const { return text(StreamText).toByteArray(); }
    QByteArray song() const { return text(SongText).toByteArray(); }
    QByteArray sourceId() const { return text(SourceIdText).toByteArray(); }
    // The name folded for the search field (foldedForSearch), as UTF-8, worked out whenever the
    // name is written so a keystroke only compares bytes.
    QByteArrayView searchName() const { return text(SearchText); }

    // What the grid sorts a numeric column by.
    NumberKey numberKey(int column) const;
    // The cell says the directory does not give its value ("unknown"); it sorts last.
    bool isUnknown(int column) const { return column >= 0 && (unknownCells_ >> column) & 1; }

    // The favourite mark of column 0 (its blank text, its check box) travels from `other`.
    void takeFavouriteMark(const StationRow& other);

    GridPicture namePicture = NoPicture;
    GridPicture listenersPicture = NoPicture;
    bool hasCheckBox = false;
    bool checked = false;
    // The directory's last check of the stream failed.
    bool broken = false;
    // How often the person started the station since its row was written; its name is drawn in
    // red once it has been played.
    std::int32_t plays = 0;

private:
    friend StationRow placeholderRow(const QByteArray& key, const Station* station);
    friend StationRow publishedRow(const Station& station, std::int32_t ping);

    // The texts of a row: one per column, then these.
    enum Text : int {
        StreamText = StationColumnCount,
        SongText,
        SourceIdText,
        SearchText,
        TextCount
    };
    using Texts = std::array<QByteArrayView, TextCount>;

    QByteArrayView text(int which) const;
    Texts texts() const;
    // Stores every text in one block; the search name is folded from the name's text.
    void setTexts(const Texts& texts);
    // The sort keys a column's text gives, for a cell written as text.
    void takeKeysFromText(int column, QByteArrayView text);
    bool madeFromNumbers(int column) const { return (numberCells_ >> column) & 1; }

    QByteArray block_;
    // Where each text ends in the block; a text begins where the one before it ends. Each text
    // is cut at 4096 bytes, which cuts only absurd texts (a name is cut at 200 already).
    std::array<std::uint16_t, TextCount> ends_{};
    std::uint16_t numberCells_ = 0;  // columns written from the numbers below, not from texts
    std::uint16_t unknownCells_ = 0; // columns that say "unknown"
    bool favouriteMark_ = false;     // column 0 shows a blank
    std::int32_t ping_ = 0;
    std::int32_t listeners_ = 0;
    std::int32_t maxListeners_ = 0;
    std::int32_t bitrate_ = 0;
    std::int32_t votes_ = 0;
    std::int64_t uptimeMinutes_ = 0;
};

// Minutes of an uptime text such as "2d 3h 15m": digits are collected and each D, H or M (any
// case) turns them into days, hours or minutes. Other characters are skipped; digits with no
// unit after them are dropped.
std::int64_t uptimeMinutes(QByteArrayView text);

// The placeholder written for every listed station before it has been queried; with the
// station, it already knows how to play it.
StationRow placeholderRow(const QByteArray& key, const Station* station = nullptr);
// The finished row of a queried station: all texts from the station, the ping from the query.
StationRow publishedRow(const Station& station, std::int32_t ping);

} // namespace tunemark

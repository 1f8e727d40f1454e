#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tunemark {

// One station as a list document describes it; filled once by the parser, read-only afterwards.
class TMp3Server {
public:
    QByteArray Address;
    QByteArray Port;
    QByteArray Name;
    std::int32_t Listeners = 0;
    std::int32_t MaxListeners = 0;
    std::int32_t Bitrate = 0;
    QByteArray AvgTime;
    QByteArray Uptime;
    QByteArray Url;

    // The one form of a station's key: address, colon, port.
    QByteArray key() const;
};

// The stations of one refresh pass in document order. Duplicate keys are kept; the list owns
// its station objects. Entry i belongs to grid row i + 1.
class StationList {
public:
    struct Entry {
        QByteArray key;
        std::unique_ptr<TMp3Server> station;
    };

    void append(QByteArray key, std::unique_ptr<TMp3Server> station);
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }
    void reserve(std::size_t n) { entries_.reserve(n); }
    // Destroys every station object, then forgets the entries.
    void clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
};

// What a status worker learns about the station it is querying.
struct TServerRec {
    QByteArray Address = "127.0.0.1";
    QByteArray Port = "6666";
    QByteArray QueryPort = "3333";
    QByteArray HostName;
    std::int32_t Ping = 0;
    std::int32_t NumPlayers = 0;
    std::int32_t MaxPlayers = 0;
    QByteArray MapName;
    QByteArray GameType;
    QByteArray Players;
    QByteArray Rules;

    // Every field empty or 0, as after a station that gave no answer.
    void clear() {
        *this = TServerRec();
        Address.clear();
        Port.clear();
        QueryPort.clear();
    }
};

inline constexpr std::int32_t NoPing = 9999;
inline constexpr const char* NotResponding = "Not Responding";
inline constexpr const char* DefaultStationPort = "8000";

// Columns of a station row; row 0 of the grid holds the headings.
enum StationColumn : int {
    ColFavourite = 0,
    ColName = 1,
    ColPing = 2,
    ColListeners = 3,
    ColBitrate = 4,
    ColUptime = 5,
    ColAddress = 6,
    ColUrl = 7,
    ColPlayMark = 8,
    StationColumnCount = 9
};

// Indices into the grid's picture list.
enum GridPicture : int {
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

GridPicture PingPicture(std::int32_t ping);
GridPicture FullnessPicture(std::int32_t listeners, std::int32_t maxListeners);

// One row of the station grid as text and pictures; the grid model stores these.
struct StationRow {
    std::array<QByteArray, StationColumnCount> cells;
    GridPicture namePicture = NoPicture;
    GridPicture listenersPicture = NoPicture;
    bool hasCheckBox = false;
    bool checked = false;
};

// The placeholder written for every listed station before it has been queried.
StationRow PlaceholderRow(const QByteArray& key);
// The finished row of a queried station: all texts from the station, the ping from the query.
StationRow PublishedRow(const TMp3Server& station, std::int32_t ping);

} // namespace tunemark

// The whole directory (the catalogue's stations and the streams announced live) in the forms
// other players read: the Icecast directory's yp.xml and the Radio Browser API's station JSON.
#pragma once

#include "model/station.h"
#include "query/listwriter.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

#include <memory>
#include <span>
#include <vector>

namespace tunemark::server {

// One station as every document of the directory shows it.
struct DirectoryEntry {
    Station station;       // key, name, counts, uptime, web page
    QByteArrayList genres; // the genre words it is listed under
    StreamFields stream;   // full stream address (empty: the key is enough), genre text, song
    QByteArray streamUrl;  // what a player opens: the stream address, or http:// + key
    QByteArray contentType;
    QByteArray codec;
    int channels = 0;
    int samplerate = 0;
    QByteArray id;   // public id (a UUID)
    QByteArray tags; // lower case, separated by commas
    QByteArray countryCode; // upper case, two letters; empty: not known
    QByteArray languages;   // lower case, separated by commas
    qint64 clicks = 0;
    qint64 votes = 0;
    bool checkOk = true; // false for an announced stream whose touches are late
    // The station's Radio Browser JSON up to its click count, when made ahead (stationJsonHead)
    // for a station that stays; empty: a search index makes it.
    QByteArray jsonHead;
};

// Whether a stream address is an HLS playlist's: its path ends in ".m3u8", as a stream server
// announcing an HLS stream gives it.
bool isHlsAddress(QByteArrayView url);

// The start of the entry's Radio Browser JSON object, up to and with "clickcount":; the votes
// follow the count.
QByteArray stationJsonHead(const DirectoryEntry& entry);

// <directory><entry>...</entry></directory> with server_name, listen_url, server_type,
// bitrate, channels, samplerate, genre and current_song; an unknown number is left empty.
QByteArray ypXmlDocument(std::span<const DirectoryEntry* const> entries);

// What a Radio Browser station search asks for.
struct StationSearch {
    QByteArray tag; // empty: every station
    bool tagExact = false;
    QByteArray name; // part of the name, any letter case; empty: every name
    QByteArray countryCode; // the country's code, any letter case; empty: every country
    QByteArray language;    // one of the station's languages, any letter case; empty: any
    bool hideBroken = false;
    enum class Order { Name, ClickCount, Bitrate, Votes } order = Order::Name;
    bool reverse = false;
    int offset = 0;
    int limit = MaxSearchResults;
    static constexpr int MaxSearchResults = 100000;
};

// Reads the query of /json/stations/search (without "?"); unknown names are ignored, numbers
// that do not parse keep their defaults, and the limit is at most MaxSearchResults.
StationSearch parseStationSearch(QByteArrayView query);

class StationIndex;

// What changes of a station between readings of the directory: its clicks and its votes.
struct StationCounts {
    qint64 clicks = 0;
    qint64 votes = 0;
};

// A search's answer, a JSON array made a piece at a time as it is sent: its length is known at
// once, and each piece costs a copy of prepared text, so a search of the whole directory never
// holds the server's one thread for long. It keeps what it needs of the index it came from.
class SearchResults {
public:
    SearchResults(std::shared_ptr<const StationIndex> index, std::vector<int> found,
                  std::vector<StationCounts> counts);
    qsizetype size() const { return size_; }
    // The next bytes of the array, at most `max` of them (and at least one while any are left).
    QByteArray take(qsizetype max);
    // The rest of the array at once.
    QByteArray all() { return take(size_ - taken_); }

private:
    std::shared_ptr<const StationIndex> index_;
    std::vector<int> found_;
    std::vector<StationCounts> counts_; // each found station's counts as they were at the search
    qsizetype size_ = 0;
    qsizetype taken_ = 0;
    std::size_t next_ = 0; // the next station to write
    QByteArray pending_;   // written but not taken yet
};

// The directory made ready for many searches: each station's JSON written once but for its
// click count, the names and the tags folded into one text each, so a search is a scan of
// them, and the orders by name and by bit rate sorted once. Made again when the directory
// changes; clicks and votes change only the counts, which are read at each search, and the
// orders by them, which are sorted again when next asked for.
class StationIndex : public std::enable_shared_from_this<StationIndex> {
public:
    explicit StationIndex(std::span<const DirectoryEntry* const> entries);

    // The entries must still be those the index was made from.
    SearchResults search(const StationSearch& search);
    // A station's click count grew.
    void clicksChanged() { byClicks_.clear(); }
    // A station was voted for.
    void votesChanged() { byVotes_.clear(); }

private:
    friend class SearchResults;
    struct Folded {
        QByteArray text;               // every entry's text, lower case, one after the other
        std::vector<qsizetype> starts; // where each begins, and the end
        QByteArrayView view(int i) const {
            return QByteArrayView(text).sliced(starts[i], starts[i + 1] - starts[i]);
        }
    };
    // Marks the entries whose folded text holds the needle where `accept` agrees.
    template <typename Accept>
    std::vector<bool> scan(const Folded& folded, QByteArrayView needle, Accept accept) const;
    std::vector<bool> nameMatches(const QByteArray& name) const;
    std::vector<bool> tagMatches(const QByteArray& tag, bool exact) const;
    bool placeMatches(int i, const StationSearch& search) const;
    const std::vector<int>& order(StationSearch::Order order);
    qsizetype jsonSize(int i, const StationCounts& counts) const;
    void appendJson(QByteArray& out, int i, const StationCounts& counts) const;

    std::vector<const DirectoryEntry*> entries_;
    std::vector<QByteArray> heads_; // each station's JSON object up to its click count
    std::vector<bool> checkOk_;
    Folded names_;
    Folded tags_;
    std::vector<int> byName_;
    std::vector<int> byBitrate_;
    std::vector<int> byClicks_; // empty until asked for
    std::vector<int> byVotes_;  // likewise
};

// The stations matching the search, in its order, as a Radio Browser JSON array.
QByteArray stationsJson(std::span<const DirectoryEntry* const> entries,
                        const StationSearch& search);
// The answer to /json/url/<id>: the station's stream address, or ok false for an unknown id.
QByteArray stationUrlJson(const DirectoryEntry* entry);
// The answer to /json/vote/<id>: ok, or ok false for an unknown id.
QByteArray stationVoteJson(const DirectoryEntry* entry);

} // namespace tunemark::server

// The whole directory (the catalogue's stations and the streams announced live) in the forms
// other players read: the Icecast directory's yp.xml and the Radio Browser API's station JSON.
#pragma once

#include "model/station.h"
#include "query/listwriter.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

#include <span>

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
    qint64 clicks = 0;
    bool checkOk = true; // false for an announced stream whose touches are late
};

// <directory><entry>...</entry></directory> with server_name, listen_url, server_type,
// bitrate, channels, samplerate, genre and current_song; an unknown number is left empty.
QByteArray ypXmlDocument(std::span<const DirectoryEntry* const> entries);

// What a Radio Browser station search asks for.
struct StationSearch {
    QByteArray tag; // empty: every station
    bool tagExact = false;
    QByteArray name; // part of the name, any letter case; empty: every name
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

// The stations matching the search, in its order, as a Radio Browser JSON array.
QByteArray stationsJson(std::span<const DirectoryEntry* const> entries,
                        const StationSearch& search);
// The answer to /json/url/<id>: the station's stream address, or ok false for an unknown id.
QByteArray stationUrlJson(const DirectoryEntry* entry);

} // namespace tunemark::server

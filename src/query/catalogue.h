#pragma once

#include "model/station.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QStringList>

#include <cstdint>
#include <span>
#include <vector>

// The station catalogue the companion server serves from: plain text, one station a line,
//
//   genres | name | address:port | listeners | max listeners | bit rate | average time | uptime |
//   web page [| country code | languages [| logo]]
//
// Blanks around each field are ignored; lines that are empty or begin with "#" are skipped.
// Genres are genre words of the list paths (Talk, Comedy, Techno, Dance, Country, Rock, Metal,
// Rap, Pop, Jazz, Classical, 80s, 70s; any letter case) separated by commas or blanks; every
// station is in the All list anyway, so "All" is not written. The three counts are whole
// numbers; average time, uptime and web page are free text and may be empty. A field cannot
// hold "|" or a line end. The last fields may be left out: the country a station broadcasts
// from as its two-letter code (ISO 3166-1, any letter case) and the languages it speaks, lower
// case English names separated by commas ("german,english"); both may be empty; and after them
// the logo, the address of the station's picture.
namespace tunemark {

struct CatalogueStation {
    QByteArrayList genres; // spelled as in the genre table
    Station station;
    QByteArray countryCode; // upper case; empty: not known
    QByteArray languages;   // lower case, separated by commas; empty: not known
};

struct CatalogueParse {
    std::vector<CatalogueStation> stations;
    QStringList errors; // "line N: ...", one per skipped line
};

CatalogueParse parseCatalogue(QByteArrayView text);

// One station as a catalogue line without its line end. Bytes the format cannot carry ("|" and
// control characters) are written as "/" and blanks.
QByteArray catalogueLine(const CatalogueStation& entry);
// A whole catalogue file: a comment that explains the format, then one line per station.
QByteArray writeCatalogue(std::span<const CatalogueStation> stations);

// The stations listed under a genre word; the empty word (All) takes every station.
std::vector<Station> stationsOfGenre(std::span<const CatalogueStation> stations,
                                     QByteArrayView word);
// The list document a list server answers for the genre word, in the layout with stream fields
// (query/listwriter.h): a catalogue station has no stream path, and its genre text is its genre
// words.
QByteArray genreListDocument(std::span<const CatalogueStation> stations, QByteArrayView word);
// The stations of that document without its header, for documents that list more.
void appendCatalogueStations(QByteArray& document, std::span<const CatalogueStation> stations,
                             QByteArrayView word);

// A synthetic catalogue of `count` stations on 127.0.0.0/8, the same for the same seed. Every
// genre gets stations as soon as there are at least thirteen.
std::vector<CatalogueStation> generateCatalogue(int count, std::uint32_t seed);

} // namespace tunemark

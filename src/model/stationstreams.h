// Where a station of the grid plays: its own stream, and those of the other records a directory
// keeps of the same station.
#pragma once

#include <QByteArray>
#include <QByteArrayList>

namespace tunemark {

class StationGridModel;
class StationRow;

// The address a row's station is played at: the stream address its directory gave, else
// "http://" and its key; empty when the row has neither.
QByteArray playAddress(const StationRow& row);

// The addresses a row's station plays at, in the order they are tried: its own (its stream,
// then its other stream where its directory gives two), then those of the other rows of the
// grid that are the same station (the same name and the same web page, folded as the search
// folds them), as a directory lists a station once for each of its streams. At most `max`
// addresses, each once; only rows with a web page have others.
QByteArrayList stationStreams(const StationGridModel& grid, int row, int max);

} // namespace tunemark

#include "model/stationstreams.h"

#include "model/netutils.h"
#include "model/searchtext.h"
#include "model/stationgridmodel.h"
#include "model/streamaddress.h"

namespace tunemark {
namespace {

// A web page as two records of one station may write it: letter case and a final "/" aside.
QByteArrayView pageOf(const StationRow& row, QByteArray& cell) {
    cell = row.cell(ColUrl);
    QByteArrayView page = QByteArrayView(cell).trimmed();
    while (page.endsWith('/'))
        page.chop(1);
    return page;
}

QString foldedName(const StationRow& row) {
    return foldedForSearch(QString::fromUtf8(row.nameView()).trimmed());
}

} // namespace

QByteArray playAddress(const StationRow& row) {
    const QByteArray stream = row.stream();
    if (isStreamAddress(stream))
        return stream;
    const QByteArray address = row.cell(ColAddress);
    return isAddressText(address) ? "http://" + address : QByteArray();
}

QByteArrayList stationStreams(const StationGridModel& grid, int row, int max) {
    QByteArrayList streams;
    if (row < 0 || row >= grid.rowCount() || max <= 0)
        return streams;
    const StationRow& station = grid.row(row);
    // An address written as another is, but for the letter case of its host, is the same.
    const auto add = [&streams, max](const QByteArray& stream) {
        if (stream.isEmpty() || streams.size() >= max)
            return;
        for (const QByteArray& known : std::as_const(streams)) {
            if (known.compare(stream, Qt::CaseInsensitive) == 0)
                return;
        }
        streams << stream;
    };
    // A directory's other address is kept as it gave it, and read here.
    const auto addStation = [&add](const StationRow& record) {
        add(playAddress(record));
        if (const auto other = parseStreamAddress(record.otherStream()))
            add(other->url());
    };
    addStation(station);
    QByteArray cell;
    const QByteArray page = pageOf(station, cell).toByteArray();
    if (page.isEmpty())
        return streams;
    const QString name = foldedName(station);
    for (int other = 0; other < grid.rowCount() && streams.size() < max; ++other) {
        if (other == row)
            continue;
        const StationRow& candidate = grid.row(other);
        // The page first: it is compared without folding anything.
        if (pageOf(candidate, cell).compare(page, Qt::CaseInsensitive) != 0 ||
            foldedName(candidate) != name)
            continue;
        addStation(candidate);
    }
    return streams;
}

} // namespace tunemark

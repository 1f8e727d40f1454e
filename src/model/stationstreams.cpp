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
    if (const QByteArray own = playAddress(station); !own.isEmpty())
        streams << own;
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
        const QByteArray stream = playAddress(candidate);
        if (!stream.isEmpty() && !streams.contains(stream))
            streams << stream;
    }
    return streams;
}

} // namespace tunemark

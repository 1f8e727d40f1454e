#include "model/station.h"

namespace tunemark {

QByteArray TMp3Server::key() const {
    QByteArray k;
    k.reserve(Address.size() + 1 + Port.size());
    k.append(Address).append(':').append(Port);
    return k;
}

void StationList::append(QByteArray key, std::unique_ptr<TMp3Server> station) {
    entries_.push_back(Entry{std::move(key), std::move(station)});
}

GridPicture PingPicture(std::int32_t ping) {
    if (ping > 500)
        return PicPingPoor;
    if (ping > 300)
        return PicPingFair;
    return PicPingGood;
}

GridPicture FullnessPicture(std::int32_t listeners, std::int32_t maxListeners) {
    if (maxListeners > 0 && listeners >= maxListeners)
        return PicFull;
    if (listeners <= 0)
        return PicNoListeners;
    return PicSomeListeners;
}

StationRow PlaceholderRow(const QByteArray& key) {
    StationRow row;
    row.cells[ColAddress] = key;
    row.cells[ColName] = key;
    row.cells[ColPing] = QByteArray::number(NoPing);
    row.namePicture = PicNotQueried;
    return row;
}

StationRow PublishedRow(const TMp3Server& station, std::int32_t ping) {
    StationRow row;
    row.cells[ColAddress] = station.key();
    row.cells[ColName] = station.Name;
    row.cells[ColPing] = QByteArray::number(ping);
    row.namePicture = PingPicture(ping);
    row.cells[ColBitrate] = QByteArray::number(station.Bitrate);
    row.cells[ColListeners] = QByteArray::number(station.Listeners) + '/' +
                              QByteArray::number(station.MaxListeners);
    row.listenersPicture = FullnessPicture(station.Listeners, station.MaxListeners);
    row.cells[ColUptime] = station.Uptime;
    row.cells[ColUrl] = station.Url;
    return row;
}

} // namespace tunemark

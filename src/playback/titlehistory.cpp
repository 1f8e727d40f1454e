/*
 * Holds the heard titles in a deque with the newest at row 0, and changes it only between the
 * model's begin and end calls, so attached views stay in step with it.
 */
#include "playback/titlehistory.h"

namespace tunemark {

TitleHistory::TitleHistory(QObject* parent) : QAbstractListModel(parent) {}

void TitleHistory::add(const QString& station, const QString& title, const QDateTime& heard) {
    if (title.isEmpty())
        return;
    // Only the newest entry is compared, so a title that returns after another one is listed
    // again.
    if (!entries_.empty() && entries_.front().title == title && entries_.front().station == station)
        return;
    // The oldest row goes before the new one arrives: at 100 entries row 99 is removed, and the
    // count never passes MaxEntries.
    if (entries_.size() >= std::size_t(MaxEntries)) {
        const int last = int(entries_.size()) - 1;
        beginRemoveRows({}, last, last);
        entries_.pop_back();
        endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    entries_.push_front({heard, station, title});
    endInsertRows();
}

int TitleHistory::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant TitleHistory::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size()))
        return {};
    const Entry& e = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return e.heard.toString(QStringLiteral("HH:mm")) + QStringLiteral("  ") + e.title +
               (e.station.isEmpty() ? QString() : QStringLiteral(" (") + e.station + ')');
    case TitleRole:
        return e.title;
    case StationRole:
        return e.station;
    case TimeRole:
        return e.heard;
    default:
        return {};
    }
}

} // namespace tunemark

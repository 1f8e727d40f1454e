/*
 * Keeps the titles in one vector, newest first, which is both what the model shows and what the
 * file holds. Each change to it is wrapped in the model's own notifications, so attached views
 * stay in step, and then goes to changed(). That starts a single-shot timer of interval 0, so
 * several changes made in one turn of the event loop cost one write of the whole list. Until
 * keepIn() has given a path, nothing is scheduled and save() succeeds without writing.
 */
#include "playback/titlehistory.h"

#include "platform/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tunemark {

TitleHistory::TitleHistory(QObject* parent) : QAbstractListModel(parent) {
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(0);
    connect(&saveTimer_, &QTimer::timeout, this, &TitleHistory::save);
}

// A running timer means a change not yet written. No event loop turn will come for it any more, so
// it is written here.
TitleHistory::~TitleHistory() {
    if (saveTimer_.isActive())
        save();
}

void TitleHistory::keepIn(const QString& path) {
    path_ = path;
    QFile file(path);
    // The size is checked before readAll(), so an oversized file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxTitleHistoryFileBytes)
        return;
    std::vector<Entry> kept = parseTitleHistory(file.readAll(), MaxEntries);
    beginResetModel();
    // Titles heard before the file was read are newer than any in it.
    kept.insert(kept.begin(), entries_.begin(), entries_.end());
    // With 3 titles heard before the read and 1000 in the file, the merge holds 1003, and the last
    // three, the oldest, are cut.
    if (kept.size() > std::size_t(MaxEntries))
        kept.resize(std::size_t(MaxEntries));
    entries_ = std::move(kept);
    endResetModel();
}

bool TitleHistory::save() {
    // A direct call takes the place of the waiting write, which would otherwise store the same
    // list again.
    saveTimer_.stop();
    if (path_.isEmpty())
        return true;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    if (const auto error = writeWholeFile(path_, titleHistoryDocument(entries_))) {
        saveError_ = *error;
        return false;
    }
    saveError_.clear();
    return true;
}

void TitleHistory::changed() {
    if (!path_.isEmpty())
        saveTimer_.start();
}

void TitleHistory::add(const QString& station, const QString& title, const QDateTime& heard) {
    if (title.isEmpty())
        return;
    // Only the newest entry is compared: A, A gives one entry with the first time kept, while A,
    // B, A gives three.
    if (!entries_.empty() && entries_.front().title == title && entries_.front().station == station)
        return;
    // The oldest row goes before the new one comes, so views never see more than MaxEntries rows.
    if (entries_.size() >= std::size_t(MaxEntries)) {
        const int last = int(entries_.size()) - 1;
        beginRemoveRows({}, last, last);
        entries_.pop_back();
        endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    entries_.insert(entries_.begin(), Entry{heard, station, title});
    endInsertRows();
    changed();
}

void TitleHistory::setLiked(int row, bool liked) {
    // An unchanged mark stops here, so it causes neither a signal nor a write.
    if (row < 0 || row >= size() || entries_[std::size_t(row)].liked == liked)
        return;
    entries_[std::size_t(row)].liked = liked;
    emit dataChanged(index(row), index(row));
    changed();
}

int TitleHistory::rowCount(const QModelIndex& parent) const {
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
    case LikedRole:
        return e.liked;
    case Qt::CheckStateRole:
        return e.liked ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
        return e.heard.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
               (e.liked ? QStringLiteral(", liked") : QString());
    default:
        return {};
    }
}

} // namespace tunemark

namespace tunemark {

bool TitleHistory::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= size() || role != Qt::CheckStateRole)
        return false;
    // A partly checked state counts as not liked.
    setLiked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags TitleHistory::flags(const QModelIndex& index) const {
    return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
}

} // namespace tunemark

// The titles heard, for the strip's list, the history window and copying one; kept in a file
// across runs once told where.
#pragma once

#include "playback/titlehistoryfile.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QTimer>

#include <vector>

namespace tunemark {

// Newest first. A title that follows itself from the same station (its metadata comes again,
// or the stream reconnects) is kept once; beyond MaxEntries the oldest entries go.
class TitleHistory final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int MaxEntries = 1000;
    enum Role { TitleRole = Qt::UserRole + 1, StationRole, TimeRole, LikedRole };
    using Entry = HeardTitle;

    explicit TitleHistory(QObject* parent = nullptr);
    ~TitleHistory() override;

    // Reads the titles kept in the file (a missing or unreadable one gives none) and from now
    // on writes every change there, whole, in one step, once the event loop turns.
    void keepIn(const QString& path);
    // Writes a change still waiting at once; false, with saveError(), when it cannot.
    bool save();
    QString saveError() const { return saveError_; }

    void add(const QString& station, const QString& title,
             const QDateTime& heard = QDateTime::currentDateTime());
    void setLiked(int row, bool liked);
    const Entry& entry(int row) const { return entries_.at(std::size_t(row)); }
    const std::vector<Entry>& entries() const { return entries_; }
    int size() const { return int(entries_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: "21:04  Title (Station)".
    // Check state: liked.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void changed();

    std::vector<Entry> entries_;
    QString path_;
    QString saveError_;
    QTimer saveTimer_;
};

} // namespace tunemark

// The titles heard in this session, for the strip's list and for copying one.
#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>

#include <deque>

namespace tunemark {

// Newest first. A title that follows itself from the same station (its metadata comes again,
// or the stream reconnects) is kept once; beyond MaxEntries the oldest entries go.
class TitleHistory final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int MaxEntries = 100;
    enum Role { TitleRole = Qt::UserRole + 1, StationRole, TimeRole };

    struct Entry {
        QDateTime heard;
        QString station;
        QString title;
    };

    explicit TitleHistory(QObject* parent = nullptr);

    void add(const QString& station, const QString& title,
             const QDateTime& heard = QDateTime::currentDateTime());
    const Entry& entry(int row) const { return entries_.at(std::size_t(row)); }
    int size() const { return int(entries_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: "21:04  Title (Station)".
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::deque<Entry> entries_;
};

} // namespace tunemark

#pragma once

// An Icecast directory: its yp.xml (the setting "icecastdirectory", else the public one) is
// fetched once and kept ten minutes; every genre is a filter of it by the genres of each
// station's genre text.
#include "query/genrematch.h"
#include "query/stationsource.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <vector>

namespace tunemark {

class ListDownload;

class IcecastSource final : public StationSource {
    Q_OBJECT
public:
    // How long a fetched directory serves the genres that follow.
    static constexpr int KeepMs = 10 * 60 * 1000;

    // The directory comes through `download`, which must outlive the source.
    explicit IcecastSource(ListDownload& download, QObject* parent = nullptr);
    ~IcecastSource() override;

    void fetch(int genreTag, StationList& list) override;
    void abort() override;

private:
    void arrived(const QByteArray& document, const QString& failure, const ListError& error);
    // Takes a downloaded directory in place of the one kept; false when it is not one.
    bool take(const QByteArray& document, FetchResult& result);
    // The genre's stations of the directory kept, into the fetch's list.
    void finish(FetchResult result);

    ListDownload& download_;
    StationList* list_ = nullptr; // while a fetch runs
    int genre_ = 1;
    int fetchNumber_ = 0; // so a queued answer is not taken by a later fetch
    // The directory's stations with their genres, as last fetched.
    std::unique_ptr<StationList> stations_;
    std::vector<GenreMask> genres_;
    QString address_;
    QElapsedTimer age_;
};

} // namespace tunemark

#pragma once

// The station directory: a refresh pass fetches a genre list, measures its stations and fills the
// station grid.
#include "model/httpproxy.h"
#include "model/networkaccess.h"
#include "model/station.h"
#include "query/listcopies.h"
#include "query/listerror.h"
#include "query/listsource.h"
#include "query/stationsource.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tunemark {

class EchoScheduler;
class FavouriteList;
class ListDownload;
class StationGridModel;
class StationQueries;
class StationSource;
struct FetchResult;

// A pass is a job on the thread that owns the directory (the GUI thread): refresh() starts it
// and returns, started() and finished() frame it, and nothing in between waits: the source's
// fetch, the name lookups and the echoes all report from the event loop.
class StationDirectory final : public QObject {
    Q_OBJECT
public:
    // Finished rows are written into the grid together, about ten times a second, so the view
    // takes them in batches and repaints once for each.
    static constexpr int RowBatchMs = 100;

    // Rows go into `grid`; `favourites` decides which rows are ticked at the end of a pass. Both
    // must outlive the directory.
    StationDirectory(StationGridModel& grid, const FavouriteList& favourites,
                     QObject* parent = nullptr);
    // Every pass's list that arrived whole is kept in `copies` once the pass is over; the next
    // pass over the genre shows the copy at once while the fresh list loads, and goes on with
    // it when the source cannot give one.
    StationDirectory(StationGridModel& grid, const FavouriteList& favourites,
                     ListCopies copies, QObject* parent = nullptr);
    // Drops a running pass without a word: no signal follows.
    ~StationDirectory() override;

    // Starts a pass over the genre's list; does nothing while one runs.
    void refresh(int genreTag);
    // A running pass stops soon, and finished() follows; a restart asked for is dropped.
    void abort();
    // The one place that decides a new pass: starts at once when idle, else stops the running
    // pass and starts one for the genre once it has finished. Asked again meanwhile, only the
    // genre changes.
    void restart(int genreTag);
    bool busy() const { return busy_; }
    // A pass follows the one that is ending; true while finished() is being emitted.
    bool restartPending() const { return restartPending_; }

    // Echoes are limited while a proxy is in use.
    void setProxy(const HttpProxy& proxy);
    // Where the running pass (or the last one) took its list from: the setting "listsource" as
    // it was when the pass began.
    ListSource passSource() const { return passSource_; }
    // The person played a station of the grid, listed under this name by its source: the
    // source is told, when it wants to know (Radio Browser counts plays).
    void countPlay(const QByteArray& sourceId);
    // Whether the stations of the grid can be voted for: their source takes votes.
    bool takesVotes() const;
    // A vote for a station of the grid, listed under this name by its source; voted() follows.
    void vote(const QByteArray& sourceId);
    bool proxyInUse() const { return proxyInUse_; }
    void setDocumentLimit(qint64 bytes);
    ListDownload& listDownload() { return *download_; }

    // Totals of the last list counted.
    qint64 listenerTotal() const { return listenerTotal_; }
    int stationCount() const { return stationCount_; }
    // Echo requests that went out on the network in the running pass, or in the last one.
    int echoesSent() const;

signals:
    // A pass began (also one that a restart began).
    void started();
    // Pushes (active) or removes a status text: "Querying Servers" and the download's texts.
    void statusMessage(const QString& text, bool active);
    // The gauge; the position is always within 0 and the maximum.
    void progressChanged(int position, int maximum);
    // After a list was fetched; the window shows totalsSummary(...) in its totals panel.
    void totalsChanged(qint64 listeners, int stations);
    // A batch of rows was written into the grid.
    void rowsWritten();
    // The pass is over: rows sorted, favourites ticked. Also follows a refresh that could not
    // start for want of an echo facility. restartPending() says whether another pass follows.
    // `error` is what the person is to be told about the pass, now that it is over; nothing
    // else in the pass talks to the person.
    void finished(bool aborted, const ListError& error);
    // How a vote ended.
    void voted(const VoteResult& result);

private:
    StationSource& sourceFor(ListSource source);
    StationSource& copySourceFor(ListSource source);
    void listFetched(const FetchResult& result);
    void copyFetched(const FetchResult& result);
    void goOnWithList(const FetchResult& result);
    // The source gave no list: the pass goes on with the offline copy, which the grid shows.
    void goOnWithCopy(const ListError& error);
    void keepCopy();
    void startQueries();
    void stationDone(int row, const StationRow& stationRow);
    void writeRows();
    // Ends the pass from the event loop, never from inside a caller's signal or a callback of
    // the pass's own objects.
    void windUpSoon();
    void windUp();
    void endPass();
    void stop();
    void setGauge(int position, int maximum);

    StationGridModel& grid_;
    const FavouriteList& favourites_;
    // The list downloads and the play counts: one client, with the proxy and the program's name.
    NetworkAccess access_;
    std::unique_ptr<ListDownload> download_;
    // Each source made when a pass first asks it and kept, with its servers and its cache, for
    // the passes that follow.
    std::map<ListSource, std::unique_ptr<StationSource>> sources_;
    ListSource passSource_ = ListSource::ListServers;
    // The offline copies, and one source reading them per source whose copies a pass asked.
    ListCopies copies_;
    std::map<ListSource, std::unique_ptr<StationSource>> copySources_;
    QString cutNotice_; // in the status line since the last list was cut
    qint64 listenerTotal_ = 0;
    int stationCount_ = 0;
    bool proxyInUse_ = false;

    // The running pass.
    bool busy_ = false;
    bool aborted_ = false;
    ListError passError_;
    bool windUpQueued_ = false;
    std::unique_ptr<EchoScheduler> echoes_; // until the station queries take it over
    std::unique_ptr<StationList> list_;
    int passGenre_ = 1;
    // The genre's offline copy while it is read and shown, until the fresh list replaces it.
    std::unique_ptr<StationList> copy_;
    bool copyPending_ = false; // asked for, not answered yet
    FetchResult copyResult_;
    // The source failed before the copy was read: the pass goes on once it has been.
    std::optional<FetchResult> failedBeforeCopy_;
    bool keepList_ = false; // the pass's list arrived whole and becomes the genre's copy
    std::unique_ptr<StationQueries> queries_;
    std::vector<std::pair<int, StationRow>> finishedRows_; // not yet in the grid
    QTimer rowBatch_;
    QElapsedTimer batchAge_; // since the first row of the batch came
    int rowsWritten_ = 0;
    int echoesSent_ = 0; // of the last pass, once its queries are gone

    // A pass asked for by restart() while another was still ending.
    bool restartPending_ = false;
    int restartGenre_ = 1;

    int gaugePosition_ = 0;
    int gaugeMaximum_ = 100;
};

} // namespace tunemark

#pragma once

// The station directory: a refresh pass fetches a genre list, measures its stations and fills the
// station grid.
#include "model/httpproxy.h"
#include "model/networkaccess.h"
#include "model/station.h"
#include "query/genrematch.h"
#include "query/listerror.h"
#include "query/listsource.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace tunemark {

class EchoScheduler;
class FavouriteList;
class ListDownload;
class PlayCounter;
class StationGridModel;
class StationQueries;

// A pass is a job on the thread that owns the directory (the GUI thread): refresh() starts it
// and returns, started() and finished() frame it, and nothing in between waits: the download,
// the name lookups and the echoes all report from the event loop.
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
    // Drops a running pass without a word: no signal follows.
    ~StationDirectory() override;

    // Starts a pass over the genre's list; does nothing while one runs.
    void refresh(int genreTag, bool favouritesOnly);
    // A running pass stops soon, and finished() follows; a restart asked for is dropped.
    void abort();
    // The one place that decides a new pass: starts at once when idle, else stops the running
    // pass and starts one for the genre once it has finished. Asked again meanwhile, only the
    // genre changes.
    void restart(int genreTag, bool favouritesOnly);
    bool busy() const { return busy_; }
    // A pass follows the one that is ending; true while finished() is being emitted.
    bool restartPending() const { return restartPending_; }
    // As given to the last refresh; the directory itself does not act on it.
    bool favouritesOnly() const { return favouritesOnly_; }

    // The Icecast directory's list is fetched once and kept this long for the genres that
    // follow; each genre is a filter of it.
    static constexpr int DirectoryKeepMs = 10 * 60 * 1000;

    // Echoes are limited while a proxy is in use.
    void setProxy(const HttpProxy& proxy);
    // Where the running pass (or the last one) took its list from.
    ListSource passSource() const { return passSource_; }
    // The Radio Browser server of the last pass that asked one; empty before.
    QString radioBrowserServer() const { return radioBrowserBase_; }
    // The person played a station a directory listed under this name: the directory is told,
    // when it wants to know (Radio Browser counts plays).
    void countPlay(const QByteArray& sourceId);
    PlayCounter& playCounter() { return *playCounter_; }
    bool proxyInUse() const { return proxyInUse_; }
    void setDocumentLimit(qint64 bytes);
    ListDownload& listDownload() { return *download_; }

    // Totals of the last list parsed.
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
    // After a list was parsed; the window shows totalsSummary(...) in its totals panel.
    void totalsChanged(qint64 listeners, int stations);
    // A batch of rows was written into the grid.
    void rowsWritten();
    // The pass is over: rows sorted, favourites ticked. Also follows a refresh that could not
    // start for want of an echo facility. restartPending() says whether another pass follows.
    // `error` is what the person is to be told about the pass, now that it is over; nothing
    // else in the pass talks to the person.
    void finished(bool aborted, const ListError& error);

private:
    void startFetch(int genreTag);
    void startRadioBrowser(const QStringList& servers);
    void fetchNextTag();
    bool takeRadioBrowserList(const QByteArray& document);
    bool takeIcecastDirectory(const QByteArray& document);
    void filterIcecastStations();
    void listArrived(const QByteArray& document, const QString& failure, const ListError& error);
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
    std::unique_ptr<PlayCounter> playCounter_;
    ListSource passSource_ = ListSource::ListServers;
    int passGenre_ = 1;
    int passNumber_ = 0; // so an answer meant for an earlier pass is not taken by a later one
    // Radio Browser: the tags of the pass still to ask, the server asked (and another to try
    // when it gives nothing), the servers the pool name gave, the stations taken so far.
    QStringList pendingTags_;
    QString radioBrowserBase_;
    QString radioBrowserFallback_;
    QStringList radioBrowserServers_;
    QSet<QByteArray> passStationIds_;
    // The Icecast directory's stations with their genres, as last fetched.
    std::unique_ptr<StationList> icecastStations_;
    std::vector<GenreMask> icecastGenres_;
    QString icecastAddress_;
    QElapsedTimer icecastAge_;
    QString cutNotice_; // in the status line since the last list was cut
    qint64 listenerTotal_ = 0;
    int stationCount_ = 0;
    bool proxyInUse_ = false;

    // The running pass.
    bool busy_ = false;
    bool aborted_ = false;
    ListError passError_;
    bool favouritesOnly_ = false;
    bool windUpQueued_ = false;
    std::unique_ptr<EchoScheduler> echoes_; // until the station queries take it over
    std::unique_ptr<StationList> list_;
    std::unique_ptr<StationQueries> queries_;
    std::vector<std::pair<int, StationRow>> finishedRows_; // not yet in the grid
    QTimer rowBatch_;
    QElapsedTimer batchAge_; // since the first row of the batch came
    int rowsWritten_ = 0;
    int echoesSent_ = 0; // of the last pass, once its queries are gone

    // A pass asked for by restart() while another was still ending.
    bool restartPending_ = false;
    int restartGenre_ = 1;
    bool restartFavouritesOnly_ = false;

    int gaugePosition_ = 0;
    int gaugeMaximum_ = 100;
};

} // namespace tunemark

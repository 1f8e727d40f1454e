#pragma once

// The station directory: a refresh pass fetches a genre list, lets ten status workers and one
// echo scheduler measure its stations and fills the station grid; it also keeps the favourites and
// hands a station to the player through a one-entry playlist.
#include "model/config.h"
#include "model/favouritelist.h"
#include "model/httpproxy.h"
#include "model/station.h"
#include "platform/echo.h"
#include "platform/echoscheduler.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tunemark {

class ListDownload;
class PingWorker;
class StationGridModel;
struct PassShared;

// Where the favourites file (and, off Windows, the playlist) lives unless told otherwise:
// beside the program on Windows, the per-user data folder elsewhere.
QString defaultDataFolder();
inline constexpr const char* PlaylistFileName = "tunemark.pls";

// Directory and file name joined by exactly one separator.
QString joinPlayerPath(const QString& directory, const QString& fileName);

// Everything runs on the GUI thread except the ten workers of a pass. A pass is a job: refresh()
// starts it and returns, and finished() says when it is over.
class StationDirectory final : public QObject {
    Q_OBJECT
public:
    static constexpr int WorkerCount = 10;
    // How often the GUI thread collects finished rows and moves the gauge during a pass.
    static constexpr int PassPollMs = 10;
    using EchoFactory = std::function<std::unique_ptr<EchoService>()>;

    // Reads the favourites file of the folder; the directory writes rows into `grid` (GUI
    // thread only).
    explicit StationDirectory(StationGridModel& grid, QString dataFolder = defaultDataFolder(),
                              QObject* parent = nullptr);
    // Stops a running pass (joins the workers) and writes the favourites file.
    ~StationDirectory() override;

    // Starts a pass over the genre's list; does nothing while one runs.
    void refresh(int genreTag, bool favouritesOnly);
    // A running pass stops soon and no restart follows it; finished() follows.
    void abort();
    // Aborts a running pass and starts a new one once it has finished; starts at once when
    // idle.
    void restart(int genreTag, bool favouritesOnly);
    bool busy() const { return busy_; }
    // A pass asked for by restart() follows the one that is ending.
    bool restartPending() const { return restartPending_; }
    // As given to the last refresh; the directory itself does not act on it.
    bool favouritesOnly() const { return favouritesOnly_; }

    // Workers limit their echoes while a proxy is in use.
    void setProxy(const HttpProxy& proxy);
    bool proxyInUse() const { return proxyInUse_; }

    // Writes the playlist for the station key, then starts the player with it. When the player
    // cannot start, the desktop's opener for playlists gets the file; when that fails too, the
    // person is told through the message seam what to install and where to set it.
    void launch(const QByteArray& key, const PlayerConfig& config);
    QString playlistPath(const PlayerConfig& config) const;
    // What the last launch gave the player.
    QString launchArgument() const { return launchArgument_; }

    FavouriteList& favourites() { return favourites_; }
    QString favouritesPath() const;
    // The check box of a grid row changed: keeps the list and column 0 of the row in step.
    void setFavourite(int gridRow, bool on);

    // Unless a factory is given, a pass measures its round trips through one echo scheduler
    // with many requests in flight. With a factory each worker gets a service of its own and
    // waits for every echo it sends, ten echoes at a time (tests script round trips this way).
    void setEchoFactory(EchoFactory factory) { echoFactory_ = std::move(factory); }
    void setDocumentLimit(qint64 bytes);
    ListDownload& listDownload() { return *download_; }

    // Totals of the last list parsed.
    qint64 listenerTotal() const { return listenerTotal_; }
    int stationCount() const { return stationCount_; }
    QString dataFolder() const { return dataFolder_; }

signals:
    // A pass began.
    void started();
    // Pushes (active) or removes a status text: "Querying Servers" and the download's texts.
    void statusMessage(const QString& text, bool active);
    // The gauge; the position is always within 0 and the maximum.
    void progressChanged(int position, int maximum);
    // After a list was parsed; the window shows totalsSummary(...) in its totals panel.
    void totalsChanged(qint64 listeners, int stations);
    // Rows were written into the grid.
    void rowsWritten();
    // The pass is over: rows sorted, favourites ticked. Also follows a refresh that could not
    // start its workers. A pending restart begins right after it (restartPending()).
    void finished(bool aborted);

private:
    void stopPass();
    void listArrived(const QByteArray& document);
    void startWorkers();
    void pollWorkers();
    void writeFinishedRows();
    void endPass();
    void releaseWorkers();
    void setGauge(int position, int maximum);

    StationGridModel& grid_;
    QString dataFolder_;
    FavouriteList favourites_;
    std::unique_ptr<ListDownload> download_;
    EchoFactory echoFactory_;
    QString launchArgument_;
    QString cutNotice_; // in the status line since the last list was cut
    qint64 listenerTotal_ = 0;
    int stationCount_ = 0;
    bool proxyInUse_ = false;

    // The running pass.
    bool busy_ = false;
    bool aborted_ = false;
    bool favouritesOnly_ = false;
    std::vector<std::unique_ptr<PingWorker>> workers_;
    std::unique_ptr<EchoScheduler> echoes_; // without an echo factory
    int rowsDone_ = 0;                      // rows written in this pass
    std::unique_ptr<StationList> list_;
    std::unique_ptr<PassShared> pass_;
    QTimer passPoll_;
    std::size_t finishedWorkers_ = 0; // workers seen finished, in the order they were started

    // A pass asked for by restart() while another was still ending.
    bool restartPending_ = false;
    int restartGenre_ = 1;
    bool restartFavouritesOnly_ = false;

    int gaugePosition_ = 0;
    int gaugeMaximum_ = 100;
};

} // namespace tunemark

#pragma once

#include "model/config.h"
#include "model/station.h"
#include "query/customgamequerythread.h"
#include "query/queryhost.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace tunemark {

class ProgressGauge;
class StationGridModel;

// Where the favourites file lives unless told otherwise: beside the program on Windows, the
// per-user data folder elsewhere.
QString defaultDataFolder();
inline constexpr const char* FavouritesFileName = "favors.txt";

// Directory and file name joined by exactly one separator.
QString joinPlayerPath(const QString& directory, const QString& fileName);

// The generic directory engine: the refresh pass over a list of servers with ten status
// workers, the favourites and the start of the player. Everything here runs on the GUI thread
// except the workers.
class StationDirectoryBase {
public:
    static constexpr int WorkerCount = 10;
    static constexpr int PassPollMs = 10;

    // Reads the favourites file of the folder if there is one.
    explicit StationDirectoryBase(QueryHost& host, QString dataFolder = defaultDataFolder());
    // Writes the favourites file.
    virtual ~StationDirectoryBase();
    StationDirectoryBase(const StationDirectoryBase&) = delete;
    StationDirectoryBase& operator=(const StationDirectoryBase&) = delete;

    virtual void refresh(StationGridModel& grid, ProgressGauge& gauge, bool favouritesOnly) = 0;
    // Stations have no details: the info grid is only emptied.
    virtual void showDetails(StationGridModel& grid, StationGridModel* infoGrid,
                             const QByteArray& address, int row);
    // Starts the player with the launch argument, in the player directory.
    virtual void launch(const QByteArray& address, const PlayerConfig& config);
    // Fills the list; it stays empty when no usable list arrived.
    virtual void getServerList(StationList& list) = 0;
    virtual void freeListObjects(StationList& list);

    void requestAbort() { abort_ = true; }
    bool abortRequested() const { return abort_; }
    bool busy() const { return busy_; }
    bool idle() const { return idle_; }
    bool favouritesOnly() const { return favouritesOnly_; }
    bool proxyInUse() const { return proxyInUse_; }
    QString launchArgument() const { return launchArgument_; }

    bool isFavourite(QByteArrayView key) const;
    void addFavourite(const QByteArray& key);
    void removeFavourite(QByteArrayView key);
    // The check box of a grid row changed: keeps the list and column 0 of the row in step.
    void setFavourite(StationGridModel& grid, int gridRow, bool on);
    const std::vector<QByteArray>& favourites() const { return favourites_; }
    QString favouritesPath() const;
    // Writes the whole list, replacing the file only once the new one is complete.
    bool saveFavourites() const;
    QString dataFolder() const { return dataFolder_; }

protected:
    // The pass of a refresh with workers that are already waiting for their start signal.
    void runPass(std::vector<std::unique_ptr<PingWorkerBase>>& workers);
    void beginRefresh(StationGridModel& grid, ProgressGauge& gauge, bool favouritesOnly);
    void endRefresh();
    static void releaseWorkers(std::vector<std::unique_ptr<PingWorkerBase>>& workers);

    QueryHost& host_;
    StationGridModel* grid_ = nullptr;
    ProgressGauge* gauge_ = nullptr;
    QString launchArgument_; // what the last launch gave the player
    bool proxyInUse_ = false;
    // Set once a wait learnt that the application is leaving its event loops; workers read it.
    std::atomic<bool> applicationEnding_{false};

private:
    void loadFavourites();
    void waitForWorkers(std::vector<std::unique_ptr<PingWorkerBase>>& workers, PassShared& pass);
    void writeFinishedRows(std::vector<std::unique_ptr<PingWorkerBase>>& workers);

    QString dataFolder_;
    bool busy_ = false;
    bool abort_ = false;
    bool idle_ = true;
    bool favouritesOnly_ = false;
    std::vector<QByteArray> favourites_; // sorted without regard to case, no duplicates
};

} // namespace tunemark

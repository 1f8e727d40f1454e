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
QString DefaultDataFolder();
inline constexpr const char* FavouritesFileName = "favors.txt";

// Directory and file name joined by exactly one separator.
QString JoinPlayerPath(const QString& directory, const QString& fileName);

// The generic directory engine: the refresh pass over a list of servers with ten status
// workers, the favourites and the start of the player. Everything here runs on the GUI thread
// except the workers.
class TCustomGameQuery {
public:
    static constexpr int WorkerCount = 10;
    static constexpr int PassPollMs = 10;

    // Reads the favourites file of the folder if there is one.
    explicit TCustomGameQuery(QueryHost& host, QString dataFolder = DefaultDataFolder());
    // Writes the favourites file.
    virtual ~TCustomGameQuery();
    TCustomGameQuery(const TCustomGameQuery&) = delete;
    TCustomGameQuery& operator=(const TCustomGameQuery&) = delete;

    virtual void Refresh(StationGridModel& grid, ProgressGauge& gauge, bool favouritesOnly) = 0;
    // Stations have no details: the info grid is only emptied.
    virtual void ShowDetails(StationGridModel& grid, StationGridModel* infoGrid,
                             const QByteArray& address, int row);
    // Starts the player with the launch argument, in the player directory.
    virtual void Launch(const QByteArray& address, const TConfig& config);
    // Fills the list; it stays empty when no usable list arrived.
    virtual void GetServerList(StationList& list) = 0;
    virtual void FreeListObjects(StationList& list);

    void RequestAbort() { abort_ = true; }
    bool AbortRequested() const { return abort_; }
    bool Busy() const { return busy_; }
    bool Idle() const { return idle_; }
    bool FavouritesOnly() const { return favouritesOnly_; }
    bool ProxyInUse() const { return proxyInUse_; }
    QString LaunchArgument() const { return launchArgument_; }

    bool IsFavourite(QByteArrayView key) const;
    void AddFavourite(const QByteArray& key);
    void RemoveFavourite(QByteArrayView key);
    // The check box of a grid row changed: keeps the list and column 0 of the row in step.
    void SetFavourite(StationGridModel& grid, int gridRow, bool on);
    const std::vector<QByteArray>& Favourites() const { return favourites_; }
    QString FavouritesPath() const;
    // Writes the whole list, replacing the file only once the new one is complete.
    bool SaveFavourites() const;
    QString DataFolder() const { return dataFolder_; }

protected:
    // The pass of a refresh with workers that are already waiting for their start signal.
    void RunPass(std::vector<std::unique_ptr<TCustomGameQueryThread>>& workers);
    void BeginRefresh(StationGridModel& grid, ProgressGauge& gauge, bool favouritesOnly);
    void EndRefresh();
    static void ReleaseWorkers(std::vector<std::unique_ptr<TCustomGameQueryThread>>& workers);

    QueryHost& host_;
    StationGridModel* grid_ = nullptr;
    ProgressGauge* gauge_ = nullptr;
    QString launchArgument_; // what the last launch gave the player
    bool proxyInUse_ = false;
    // Set once a wait learnt that the application is leaving its event loops; workers read it.
    std::atomic<bool> applicationEnding_{false};

private:
    void LoadFavourites();
    void WaitForWorkers(std::vector<std::unique_ptr<TCustomGameQueryThread>>& workers,
                        PassShared& pass);
    void WriteFinishedRows(std::vector<std::unique_ptr<TCustomGameQueryThread>>& workers);

    QString dataFolder_;
    bool busy_ = false;
    bool abort_ = false;
    bool idle_ = true;
    bool favouritesOnly_ = false;
    std::vector<QByteArray> favourites_; // sorted without regard to case, no duplicates
};

} // namespace tunemark

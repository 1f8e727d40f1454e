#pragma once

#include "query/customhttpquery.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tunemark {

inline constexpr const char* PlaylistFileName = "tunemark.pls";

// The station directory: genre lists from the two list servers, ten station workers per
// refresh, and the hand-off of a station to the player through a one-entry playlist.
class StationDirectory final : public ListDownloadBase {
public:
    using EchoFactory = std::function<std::unique_ptr<EchoService>()>;

    explicit StationDirectory(QueryHost& host, QString dataFolder = defaultDataFolder());
    ~StationDirectory() override;

    void refresh(StationGridModel& grid, ProgressGauge& gauge, bool favouritesOnly) override;
    // Writes the playlist for the station key, then starts the player with it.
    void launch(const QByteArray& address, const PlayerConfig& config) override;
    void getServerList(StationList& list) override;
    void freeListObjects(StationList& list) override;
    void parseList(StationList& list, const QByteArray& document) override;

    std::int32_t listenerTotal() const { return listenerTotal_; }
    std::int32_t stationCount() const { return stationCount_; }
    // Where the playlist goes for this configuration.
    QString playlistPath(const PlayerConfig& config) const;

    // How each worker measures round trips; the echo facility unless replaced.
    void setEchoFactory(EchoFactory factory) { echoFactory_ = std::move(factory); }

private:
    std::int32_t listenerTotal_ = 0;
    std::int32_t stationCount_ = 0;
    EchoFactory echoFactory_;
};

} // namespace tunemark

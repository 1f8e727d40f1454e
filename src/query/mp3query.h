#pragma once

#include "query/customhttpquery.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tunemark {

inline constexpr const char* PlaylistFileName = "tunemark.pls";

// The station directory: genre lists from the two list servers, ten station workers per
// refresh, and the hand-off of a station to the player through a one-entry playlist.
class TMp3Query final : public TCustomHTTPQuery {
public:
    using EchoFactory = std::function<std::unique_ptr<EchoService>()>;

    explicit TMp3Query(QueryHost& host, QString dataFolder = DefaultDataFolder());
    ~TMp3Query() override;

    void Refresh(StationGridModel& grid, ProgressGauge& gauge, bool favouritesOnly) override;
    // Writes the playlist for the station key, then starts the player with it.
    void Launch(const QByteArray& address, const TConfig& config) override;
    void GetServerList(StationList& list) override;
    void FreeListObjects(StationList& list) override;
    void ParseList(StationList& list, const QByteArray& document) override;

    std::int32_t ListenerTotal() const { return listenerTotal_; }
    std::int32_t StationCount() const { return stationCount_; }
    // Where the playlist goes for this configuration.
    QString PlaylistPath(const TConfig& config) const;

    // How each worker measures round trips; the echo facility unless replaced.
    void SetEchoFactory(EchoFactory factory) { echoFactory_ = std::move(factory); }

private:
    std::int32_t listenerTotal_ = 0;
    std::int32_t stationCount_ = 0;
    EchoFactory echoFactory_;
};

} // namespace tunemark

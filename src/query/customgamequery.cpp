#include "query/customgamequery.h"

#include "model/netutils.h"
#include "model/progressgauge.h"
#include "model/stationgridmodel.h"
#include "platform/eventwait.h"
#include "platform/seams.h"
#include "platform/wholefile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

namespace tunemark {
namespace {

bool LessIgnoringCase(const QByteArray& a, QByteArrayView b) {
    return QByteArrayView(a).compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

QString DefaultDataFolder() {
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath();
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
}

QString JoinPlayerPath(const QString& directory, const QString& fileName) {
    if (directory.isEmpty())
        return fileName;
    const bool hasSeparator = directory.endsWith(QLatin1Char('/'))
#ifdef Q_OS_WIN
                              || directory.endsWith(QLatin1Char('\\'))
#endif
        ;
    return hasSeparator ? directory + fileName : directory + QLatin1Char('/') + fileName;
}

TCustomGameQuery::TCustomGameQuery(QueryHost& host, QString dataFolder)
    : host_(host), dataFolder_(std::move(dataFolder)) {
    LoadFavourites();
}

TCustomGameQuery::~TCustomGameQuery() {
    if (!SaveFavourites())
        qWarning().noquote() << "Could not write" << FavouritesPath();
}

QString TCustomGameQuery::FavouritesPath() const {
    return QDir(dataFolder_).filePath(QString::fromLatin1(FavouritesFileName));
}

void TCustomGameQuery::LoadFavourites() {
    QFile file(FavouritesPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        AddFavourite(line);
    }
}

bool TCustomGameQuery::SaveFavourites() const {
    if (!QDir().mkpath(dataFolder_))
        return false;
    QByteArray content;
    for (const QByteArray& key : favourites_)
        content.append(key).append("\r\n");
    return !WriteWholeFile(FavouritesPath(), content).has_value();
}

bool TCustomGameQuery::IsFavourite(QByteArrayView key) const {
    const auto at = std::lower_bound(favourites_.begin(), favourites_.end(), key, LessIgnoringCase);
    return at != favourites_.end() && QByteArrayView(*at).compare(key, Qt::CaseInsensitive) == 0;
}

void TCustomGameQuery::AddFavourite(const QByteArray& key) {
    // An empty key names no station; it would only tick the grid's empty rows.
    if (key.isEmpty())
        return;
    const auto at = std::lower_bound(favourites_.begin(), favourites_.end(), key, LessIgnoringCase);
    if (at != favourites_.end() && QByteArrayView(*at).compare(key, Qt::CaseInsensitive) == 0)
        return;
    favourites_.insert(at, key);
}

void TCustomGameQuery::RemoveFavourite(QByteArrayView key) {
    const auto at = std::lower_bound(favourites_.begin(), favourites_.end(), key, LessIgnoringCase);
    if (at != favourites_.end() && QByteArrayView(*at).compare(key, Qt::CaseInsensitive) == 0)
        favourites_.erase(at);
}

void TCustomGameQuery::SetFavourite(StationGridModel& grid, int gridRow, bool on) {
    const QByteArray key = grid.CellText(gridRow, ColAddress);
    if (on)
        AddFavourite(key);
    else
        RemoveFavourite(key);
    grid.SetCheckBox(gridRow, on);
    grid.SetCellText(gridRow, ColFavourite, on ? QByteArray(" ") : QByteArray());
}

void TCustomGameQuery::ShowDetails(StationGridModel&, StationGridModel* infoGrid, const QByteArray&,
                                   int) {
    if (infoGrid)
        infoGrid->ResetGrid();
}

void TCustomGameQuery::Launch(const QByteArray&, const TConfig& config) {
    // The player gets its own directory as working directory; ours stays where it is.
    const QString directory = QFile::decodeName(config.GameDir);
    const QString program = JoinPlayerPath(directory, QFile::decodeName(config.GameExe));
    if (const auto error = RunProgram(program, {launchArgument_}, directory))
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"), *error);
}

void TCustomGameQuery::FreeListObjects(StationList&) {}

void TCustomGameQuery::BeginRefresh(StationGridModel& grid, ProgressGauge& gauge,
                                    bool favouritesOnly) {
    idle_ = false;
    busy_ = true;
    grid_ = &grid;
    gauge_ = &gauge;
    favouritesOnly_ = favouritesOnly;
}

void TCustomGameQuery::EndRefresh() {
    busy_ = false;
    idle_ = true;
}

void TCustomGameQuery::ReleaseWorkers(
    std::vector<std::unique_ptr<TCustomGameQueryThread>>& workers) {
    for (auto& worker : workers)
        worker->Shutdown();
    workers.clear();
}

void TCustomGameQuery::RunPass(std::vector<std::unique_ptr<TCustomGameQueryThread>>& workers) {
    const QString querying = QStringLiteral("Querying Servers");
    host_.SetStatus(querying, true);
    StationList list;
    GetServerList(list);
    grid_->ResetGrid();

    if (!abort_) {
        // Rows are written by position until the pass is over; a sort in between would send
        // them to the wrong stations.
        grid_->SetSortLocked(true);
        std::vector<StationRow> placeholders;
        placeholders.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            placeholders.push_back(PlaceholderRow(list[i].key));
        grid_->SetRows(std::move(placeholders));
        grid_->SetColumnWidth(ColUptime, 2000);

        PassShared pass;
        pass.lastIndex = static_cast<int>(list.size());
        pass.work = &list;
        pass.applicationEnding = &applicationEnding_;
        gauge_->setMaximum(pass.lastIndex);
        gauge_->setMinimum(0);

        for (auto& worker : workers) {
            worker->WaitUntilWaiting();
            worker->Start(pass, proxyInUse_);
        }
        WaitForWorkers(workers, pass);
        WriteFinishedRows(workers);

        grid_->MarkFavourites(pass.lastIndex,
                              [this](const QByteArray& key) { return IsFavourite(key); });
        grid_->SetSortLocked(false);
        grid_->SortByCurrentColumn();
        grid_->SelectRow(1);
        gauge_->setPosition(0);
    }

    host_.SetStatus(querying, false);
    FreeListObjects(list);
    abort_ = false;
}

void TCustomGameQuery::WaitForWorkers(std::vector<std::unique_ptr<TCustomGameQueryThread>>& workers,
                                      PassShared& pass) {
    EventWait wait(PassPollMs);
    const int workerCount = static_cast<int>(workers.size());
    int finished = 0;
    for (auto& worker : workers) {
        const WaitResult result = wait.Until([&] {
            WriteFinishedRows(workers);
            if (abort_) {
                pass.stop.store(true, std::memory_order_relaxed);
            } else {
                int next = 0;
                {
                    std::lock_guard lock(pass.queueLock);
                    next = pass.nextIndex;
                }
                gauge_->setPosition(next - workerCount + finished);
            }
            return worker->Finished();
        });
        if (result == WaitResult::ApplicationEnding) {
            // No event loop will run again; the workers end after their current station.
            applicationEnding_.store(true, std::memory_order_relaxed);
            pass.stop.store(true, std::memory_order_relaxed);
            for (auto& w : workers)
                w->Shutdown();
            return;
        }
        ++finished;
    }
}

void TCustomGameQuery::WriteFinishedRows(
    std::vector<std::unique_ptr<TCustomGameQueryThread>>& workers) {
    for (auto& worker : workers) {
        for (auto& [gridRow, row] : worker->TakeRows())
            grid_->SetRow(gridRow, std::move(row));
    }
}

} // namespace tunemark

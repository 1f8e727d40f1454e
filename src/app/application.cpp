#include "app/application.h"

#include "model/stationstreams.h"

#include "chat/chatsession.h"
#include "logos/logostore.h"
#include "model/favouritesstore.h"
#include "model/netutils.h"
#include "model/settings.h"
#include "model/stationstreams.h"
#include "model/streamaddress.h"
#include "motd/usagereport.h"
#include "news/bannerrotation.h"
#include "news/newsticker.h"
#include "platform/datafolder.h"
#include "platform/seams.h"
#include "platform/verboselog.h"
#include "playback/alarm.h"
#include "playback/mprisservice.h"
#include "playback/sleeptimer.h"
#include "playback/songnotifier.h"
#include "playback/stationplayer.h"
#include "playback/trackrecorder.h"
#include "query/favouritesporter.h"
#include "query/listformat.h"
#include "query/listsource.h"
#include "query/playerlauncher.h"
#include "query/stationdirectory.h"
#include "transfer/transferlist.h"

#include <QDir>
#include <QHash>
#include <QUrl>

namespace tunemark {
namespace {

const char* const StartHint = "Click a genre button on the left to see servers and start the music";

bool knownGenre(int tag) {
    return tag >= 1 && tag <= static_cast<int>(genres().size());
}

} // namespace

Application::Application(const Options& options, QObject* parent) : QObject(parent) {
    loadConfig(config_);
    const QByteArray storedText = readSetting(setting::Genre);
    const int stored = intOr(storedText, 1);
    genre_ = knownGenre(stored) ? stored : 1;
    // A first start has no genre yet: the grid then asks for one.
    genreRemembered_ = !storedText.isEmpty() && knownGenre(stored);

    const QString dataFolder =
        options.dataFolder.isEmpty() ? defaultDataFolder() : options.dataFolder;
    favourites_ = std::make_unique<FavouritesStore>(dataFolder);
    launcher_ = std::make_unique<PlayerLauncher>(dataFolder);
    directory_ = std::make_unique<StationDirectory>(stations_, favourites_->list());
    connect(directory_.get(), &StationDirectory::started, this, [this] {
        banners_->setRefreshRunning(true);
        emit passStarted();
    });
    connect(directory_.get(), &StationDirectory::finished, this, &Application::directoryFinished);
    connect(directory_.get(), &StationDirectory::voted, this, &Application::voted);
    connect(&stations_, &StationGridModel::favouriteToggled, this, &Application::setFavourite);
    porter_ = std::make_unique<FavouritesPorter>(*favourites_, stations_);
    ownLookup_ = new OwnStationLookup(this);
    ownLookup_->access().setUserAgent(directoryUserAgent());
    connect(ownLookup_, &OwnStationLookup::finished, this, &Application::ownStationFound);

    chat_ = new ChatSession(this);
    chat_->setNicknameSource([this] { return config_.playerName; });
    // Not connected yet: this only sets the channel the first connect enters.
    chat_->goToChannel(genreChannel(genre_));
    transfers_ = new TransferList(*chat_, this);
    // An offered file is for the member it names, where the server shows where they are.
    transfers_->setPeerHostSource([this](const QString& nick) { return chat_->memberHost(nick); });

    const QString messageServer = QString::fromLatin1(readSetting(setting::MotdServer));
    motd_ = new MotdExchange(this);
    connect(motd_, &MotdExchange::settingsSteered, this, [this] {
        banners_->loadSettings();
        applyDisplayOptions();
        emit displaySettingsSteered();
    });
    usage_ = new UsageReport(messageServer, MessageServerPort, this);
    banners_ = new BannerRotation(this);
    ticker_ = new NewsTicker(this);

    player_ = new StationPlayer({options.audioOutput, {}}, this);
    mpris_ = new MprisService(*player_, QDBusConnection::sessionBus(), this);
    player_->history().keepIn(QDir(dataFolder).filePath(QStringLiteral("titles.json")));
    sleepTimer_ = new SleepTimer(*player_, this);
    alarm_ = new Alarm(*player_, this);
    trackRecorder_ = new TrackRecorder(*player_, this);
    alarm_->setFavourites([this] {
        // The grid names the favourites it lists, the own stations have their names; the
        // others go by their keys.
        QHash<QByteArray, QString> names;
        for (const QByteArray& key : favourites_->list().keys()) {
            const FavouriteEntry* own = favourites_->ownStation(key);
            names.insert(key.toLower(), own ? own->name : QString::fromUtf8(key));
        }
        for (int row = 0; row < stations_.rowCount(); ++row) {
            const StationRow& station = stations_.row(row);
            const auto name = names.find(QByteArray(station.cell(ColAddress)).toLower());
            if (name != names.end())
                *name = displayText(station.cell(ColName));
        }
        QList<AlarmStation> list;
        for (const QByteArray& key : favourites_->list().keys()) {
            const FavouriteEntry* own = favourites_->ownStation(key);
            list << AlarmStation{key, names.value(key.toLower()),
                                 QString::fromLatin1(own ? own->stream : streamAddressOfKey(key))};
        }
        return list;
    });
    songNotifier_ = new SongNotifier(*player_, QDBusConnection::sessionBus(), this);
    LogoStore::Options logoOptions;
    logoOptions.folder.path =
        options.logoFolder.isEmpty() ? LogoStore::defaultFolder() : options.logoFolder;
    logos_ = new LogoStore(logoOptions, this);
    connect(logos_, &LogoStore::arrived, this, [this](const QByteArray& address) {
        if (address == playingLogo_)
            showPlayingLogo();
    });
    // The desktop's Play, before the player has played anything, plays what the person selected.
    connect(mpris_, &MprisService::playWanted, this, [this] { play(chosenStation()); });
    // Whether there is such a station changes with the rows and the selection.
    connect(&stations_, &QAbstractItemModel::modelReset, this, &Application::showStationChosen);
    connect(&stations_, &QAbstractItemModel::rowsInserted, this, &Application::showStationChosen);
    connect(&stations_, &QAbstractItemModel::rowsRemoved, this, &Application::showStationChosen);
    connect(&stations_, &QAbstractItemModel::layoutChanged, this, &Application::showStationChosen);
    connect(&stations_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                const int row = selected_.isValid() ? selected_.row() : 0;
                if (row >= from.row() && row <= to.row())
                    showStationChosen();
            });

    stations_.setCellText(0, ColName, StartHint);
    showOwnStations();
}

Application::~Application() {
    // The members go before this object stops listening; the grid must not call back into it.
    stations_.disconnect(this);
}

QString Application::genreCaption() const {
    return QString::fromLatin1(genres()[static_cast<std::size_t>(genre_ - 1)].caption);
}

QString Application::genreChannel(int tag) {
    if (!knownGenre(tag) || tag == 1)
        return QStringLiteral("#tunemark");
    return QLatin1Char('#') +
           QString::fromLatin1(genres()[static_cast<std::size_t>(tag - 1)].caption);
}

void Application::selectGenre(int tag) {
    if (!knownGenre(tag))
        return;
    genre_ = tag;
    chat_->followGenre(tag, genreCaption());
    writeSetting(setting::Genre, QByteArray::number(tag));
    directory_->restart(tag);
}

void Application::refresh() {
    if (directory_->busy())
        directory_->abort();
    else
        directory_->refresh(genre_);
}

void Application::restartPass() {
    directory_->restart(genre_);
}

bool Application::refreshing() const {
    return directory_->busy();
}

void Application::directoryFinished(bool aborted, const ListError& error) {
    banners_->setRefreshRunning(false);
    qCInfo(verboseLog).noquote() << (aborted ? "Refresh stopped:" : "Refresh done:")
                                 << stations_.rowCount() << "stations of" << genreCaption();
    // The pass is over when it says what went wrong, so a message box waits for nothing of it.
    if (error)
        userInterface().showMessage(MessageKind::Error, error.caption, error.text);
    // A genre chosen during the pass starts its own at once; the person sees that one end.
    if (!directory_->restartPending()) {
        showOwnStations();
        emit passFinished(aborted);
    }
}

void Application::setFavourite(int row, bool on) {
    if (!stations_.cellText(row, ColAddress).isEmpty())
        favourites_->setFavourite(stations_, row, on);
}

bool Application::playable(const StationRow& station) {
    return isStreamAddress(station.stream()) || isAddressText(station.cell(ColAddress));
}

void Application::selectStation(int row) {
    selected_ = row >= 0 && row < stations_.rowCount()
                    ? QPersistentModelIndex(stations_.index(row, 0))
                    : QPersistentModelIndex();
    showStationChosen();
}

int Application::chosenStation() const {
    // Until the person selects a row, the first one is the selected one, as in the grid.
    const int row = selected_.isValid() ? selected_.row() : 0;
    return row < stations_.rowCount() && playable(stations_.row(row)) ? row : -1;
}

void Application::showStationChosen() {
    mpris_->setStationChosen(chosenStation() >= 0);
}

void Application::play(int row) {
    if (row < 0 || row >= stations_.rowCount())
        return;
    const StationRow& station = stations_.row(row);
    const QByteArray address = station.cell(ColAddress);
    // A directory that gave the full stream address (a path, https) is played at it; otherwise
    // the key is played at "http://" and the key, as the lists always were.
    const bool hasStream = isStreamAddress(station.stream());
    if (playable(station)) {
        const QByteArray stream = hasStream ? station.stream() : "http://" + address;
        // Where a station plays is decided here and nowhere else. An HLS stream is no playlist
        // an outside player takes from a file: the built-in player plays it.
        if (readPlayPath() == PlayPath::InTunemark || station.hls) {
            // The other records of the same station are its other streams, tried in turn when
            // this one fails.
            QStringList streams;
            for (const QByteArray& address :
                 stationStreams(stations_, row, StationPlayer::MaxStationStreams))
                streams << QString::fromLatin1(address);
            player_->play(displayText(station.cell(ColName)), streams);
            playingLogo_ = station.logo();
            logos_->setPinned(playingLogo_);
            showPlayingLogo();
        } else {
            // One station at a time: the outside player takes over from the built-in one.
            player_->stop();
            launcher_->launch(hasStream ? stream : address, config_,
                              displayText(stations_.cellText(row, ColName)));
            // The outside player takes the person's attention; banners wait for their return.
            banners_->stationStarted();
        }
        directory_->countPlay(station.sourceId());
    }
    if (!address.isEmpty())
        stations_.markPlayed(row);
}

bool Application::canVote(int row) const {
    return row >= 0 && row < stations_.rowCount() && !stations_.row(row).sourceId().isEmpty() &&
           directory_->takesVotes();
}

void Application::vote(int row) {
    if (canVote(row))
        directory_->vote(stations_.row(row).sourceId());
}

void Application::voted(const VoteResult& result) {
    using Outcome = VoteResult::Outcome;
    int row = -1;
    for (int r = 0; r < stations_.rowCount() && row < 0; ++r) {
        if (stations_.row(r).sourceId() == result.sourceId)
            row = r;
    }
    const QString name =
        row >= 0 ? displayText(stations_.cellText(row, ColName)) : QStringLiteral("the station");
    QString text;
    switch (result.outcome) {
    case Outcome::Counted:
        stations_.addVote(row);
        text = QStringLiteral("Your vote for %1 was counted.").arg(name);
        break;
    case Outcome::TooSoon:
        text = QStringLiteral("You voted for %1 less than ten minutes ago.").arg(name);
        break;
    case Outcome::Refused:
        text = result.message.isEmpty()
                   ? QStringLiteral("The directory did not take the vote.")
                   : QStringLiteral("The directory did not take the vote: %1").arg(result.message);
        break;
    case Outcome::Failed:
        text = QStringLiteral("The vote did not reach the directory; try again later.");
        break;
    case Outcome::NotTaken:
        text = QStringLiteral("This directory takes no votes.");
        break;
    }
    emit voteEnded(text);
}

void Application::showPlayingLogo() {
    const QString file = logos_->fileOf(playingLogo_);
    mpris_->setStationArt(file);
    songNotifier_->setStationIcon(file.isEmpty() ? QString()
                                                 : QUrl::fromLocalFile(file).toString());
    emit playingLogoChanged();
}

void Application::joinStationChat(int row) {
    if (row < 0)
        return;
    chat_->joinStation(genreCaption(), displayText(stations_.cellText(row, ColName)),
                       displayText(stations_.cellText(row, ColAddress)));
}

void Application::addOwnStation(const QString& address, const QString& name) {
    ownLookup_->start(address, name);
}

void Application::ownStationFound(const OwnStationLookup::Result& result) {
    if (!result.ok()) {
        emit ownStationAdded(-1, result.error);
        return;
    }
    if (!favourites_->addOwnStations({result.station})) {
        emit ownStationAdded(
            -1, QStringLiteral("Tunemark could not keep the station: %1 cannot be written.")
                    .arg(favourites_->ownStationsPath()));
        return;
    }
    // A row the grid has already (listed, or added before) is ticked and named; a row a pass is
    // writing by its position is left to the pass, which ticks it at its end.
    for (int row = 0; row < stations_.rowCount(); ++row) {
        if (stations_.row(row).addressView().compare(result.station.key, Qt::CaseInsensitive) !=
            0)
            continue;
        if (!directory_->busy())
            stations_.setFavourite(row, true);
        emit ownStationAdded(row, QString());
        return;
    }
    showOwnStations();
    emit ownStationAdded(stations_.rowCount() - 1, QString());
}

void Application::showOwnStations() {
    const std::vector<FavouriteEntry>& own = favourites_->ownStations();
    if (own.empty())
        return;
    QHash<QByteArray, bool> listed;
    for (int row = 0; row < stations_.rowCount(); ++row)
        listed.insert(stations_.row(row).addressView().toByteArray().toLower(), true);
    std::vector<StationRow> rows;
    for (const FavouriteEntry& station : own) {
        if (!listed.contains(station.key.toLower()))
            rows.push_back(ownStationRow(station.key, station.name.toUtf8(), station.stream));
    }
    stations_.appendRows(std::move(rows));
}

void Application::applySettings(const AppliedSettings& settings) {
    settings_ = settings;
    directory_->setProxy(settings.proxy);
    ownLookup_->access().setProxy(settings.proxy);
    banners_->setProxy(settings.proxy);
    logos_->setProxy(settings.proxy);
    ticker_->setProxy(settings.proxy);
    chat_->setHideJoinParts(settings.hideJoinParts);
    chat_->setAccount(QString::fromUtf8(settings.chatAccount), settings.chatPassword);
    applyDisplayOptions();
    // Stations now go to the outside player; one the built-in player still plays would be heard
    // together with the next.
    if (readPlayPath() == PlayPath::HandOff)
        player_->stop();
}

void Application::applyDisplayOptions() {
    banners_->setShowBanners(settings_.showBanners);
    ticker_->switchOn();
}

void Application::startBanners() {
    banners_->loadSettings();
    banners_->start();
}

MotdExchange::Request Application::messageRequest() const {
    return {settings_.personal, config_.hideMotd == 0,
            QString::fromLatin1(readSetting(setting::MotdServer)), MessageServerPort};
}

void Application::prepareToQuit() {
    // The directory finishes stopping when this object goes; the favourites file follows.
    if (directory_->busy())
        directory_->abort();
    if (!motd_->isExpired())
        usage_->send();
}

} // namespace tunemark

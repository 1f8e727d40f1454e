#pragma once

// The program without its window: the station list and its refresh, the favourites, the
// built-in player and the hand-off to an outside one, the chat and its file transfers, the
// message of the day, the usage report, the banners and the news ticker. The window builds widgets
// on top of it, wires them to it and decides only what the person sees; tests drive this object
// directly.
#include "model/appliedsettings.h"
#include "model/config.h"
#include "model/stationgridmodel.h"
#include "motd/motdexchange.h"
#include "query/listerror.h"
#include "query/ownstationlookup.h"
#include "query/stationsource.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QString>

#include <memory>

namespace tunemark {

class BannerRotation;
class ChatSession;
class FavouritesPorter;
class FavouritesStore;
class LogoStore;
class MprisService;
class NewsTicker;
class PlayerLauncher;
class Alarm;
class SleepTimer;
class TrackRecorder;
class SongNotifier;
class StationPlayer;
class StationDirectory;
class TransferList;
class UsageReport;

class Application final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Folder of the favourites file (and, off Windows, the playlist); empty: the default.
        QString dataFolder;
        // The built-in player's audio output ("null": no sound device); empty: the desktop's.
        QString audioOutput;
        // The cache folder of the stations' pictures; empty: the default.
        QString logoFolder;
    };

    // Loads the configuration record and restores the genre; the chat heads for the genre's
    // channel once it connects. Nothing goes on the network yet.
    explicit Application(const Options& options = {}, QObject* parent = nullptr);
    // Stops a running pass; the favourites file is written.
    ~Application() override;

    StationGridModel& stations() { return stations_; }
    StationDirectory& directory() { return *directory_; }
    FavouritesStore& favourites() { return *favourites_; }
    PlayerLauncher& launcher() { return *launcher_; }
    FavouritesPorter& favouritesPorter() { return *porter_; }
    PlayerConfig& playerConfig() { return config_; }
    ChatSession& chat() { return *chat_; }
    // File transfers with chat members, both ways.
    TransferList& transfers() { return *transfers_; }
    MotdExchange& messageOfTheDay() { return *motd_; }
    UsageReport& usageReport() { return *usage_; }
    BannerRotation& banners() { return *banners_; }
    NewsTicker& ticker() { return *ticker_; }
    StationPlayer& player() { return *player_; }
    // The player on the session bus, for the desktop's media keys and panels.
    MprisService& mpris() { return *mpris_; }
    // The stations' pictures, for the grid, the strip, the desktop and the notifications.
    LogoStore& logos() { return *logos_; }
    // The picture address of the station last played in Tunemark; empty for none.
    QByteArray playingLogo() const { return playingLogo_; }
    // Stops the player after a set time.
    SleepTimer& sleepTimer() { return *sleepTimer_; }
    // Wakes the person with a favourite or the last station, while the program runs.
    Alarm& alarm() { return *alarm_; }
    // Records the station in a file for each title.
    TrackRecorder& trackRecorder() { return *trackRecorder_; }
    // Tells the desktop of each new title while the window is in the background.
    SongNotifier& songNotifier() { return *songNotifier_; }
    const AppliedSettings& settings() const { return settings_; }

    // The genre whose stations the grid shows (the setting "genre"); 1 ("All") when none or an
    // unknown one is stored.
    int genre() const { return genre_; }
    // A genre was chosen at an earlier run: the window fetches its list at start.
    bool genreRemembered() const { return genreRemembered_; }
    QString genreCaption() const;
    // The channel of a genre: the program's own for "All", "#" and the caption otherwise.
    static QString genreChannel(int tag);

    // A genre button: remembered, announced in the chat (unless locked), and its list fetched;
    // a running pass stops first and the new one follows it.
    void selectGenre(int tag);
    // The refresh button: a pass over the current genre, or the running pass stops.
    void refresh();
    // The current genre's list fetched anew, as the settings now ask (another country, say); a
    // running pass stops first.
    void restartPass();
    bool refreshing() const;

    // Plays the station of a grid row and marks the row played: in Tunemark, or, when the
    // person chose so (the setting "handoff"), through the outside player, which pauses the
    // banner rotation until the program is activated again and stops the built-in player, so
    // two stations never play at once. Rows without a station address play nothing.
    void play(int row);
    // The grid row the person selected (the window tells it); the desktop's Play plays it while
    // the built-in player has no station of its own yet. It follows its station through sorts.
    void selectStation(int row);
    // The row the desktop's Play would play: the selected one, else the first; -1 when that
    // row has no station address.
    int chosenStation() const;
    // Whether the row's station can be voted for: its directory takes votes (Radio Browser).
    bool canVote(int row) const;
    // A vote for the row's station; voteEnded() says how it went, and a vote counted adds one
    // to the row's votes. A station voted for in the last ten minutes is not voted for again.
    void vote(int row);
    // The station's chat channel, announced with the genre and the station's name.
    void joinStationChat(int row);

    // A station of the person's own, at a stream's or a playlist's address: looked up as a
    // job, then kept as a favourite with its name and stream and shown in the grid (or its row
    // ticked, where the grid lists it already); ownStationAdded() says how it went. Does
    // nothing while a lookup runs.
    void addOwnStation(const QString& address, const QString& name);
    bool addingOwnStation() const { return ownLookup_->running(); }
    OwnStationLookup& ownStationLookup() { return *ownLookup_; }
    // Rows for the own stations the grid does not list; after every pass, and after an import.
    void showOwnStations();
    // The configuration dialog's values: the proxy for every download, what the message server
    // may be told, the banners and the join lines. The news ticker is switched on. When
    // stations go to the outside player now, the built-in player stops.
    void applySettings(const AppliedSettings& settings);
    // Reads the banner addresses and interval and starts the rotation; the first picture is
    // fetched 2.5 s later.
    void startBanners();
    // The request the message-of-the-day exchange sends at start.
    MotdExchange::Request messageRequest() const;

    // The program is closing: a running pass stops and, unless this version was retired, the
    // usage report goes out.
    void prepareToQuit();

signals:
    // A refresh pass began (the grid was emptied for it).
    void passStarted();
    // A pass is over and no other pass follows it at once: the rows are sorted and the
    // favourites ticked.
    void passFinished(bool aborted);
    // The message of the day stored settings that change what the window shows (link
    // buttons, banner addresses, display options).
    void displaySettingsSteered();
    // How a vote ended, in words for the status line.
    void voteEnded(const QString& text);
    // How adding an own station ended: the grid row that shows it (-1 on failure), and the
    // error in words for the person, empty on success.
    void ownStationAdded(int row, const QString& error);
    // The station played in Tunemark has another picture, or its picture arrived.
    void playingLogoChanged();

private:
    // The playing station's picture to the desktop and the notifications, once it is kept.
    void showPlayingLogo();
    void directoryFinished(bool aborted, const ListError& error);
    void voted(const VoteResult& result);
    void ownStationFound(const OwnStationLookup::Result& result);
    void applyDisplayOptions();
    void setFavourite(int row, bool on);
    void showStationChosen();
    static bool playable(const StationRow& station);

    StationGridModel stations_;
    PlayerConfig config_;
    AppliedSettings settings_;
    // The store outlives the directory, which ticks rows from its list.
    std::unique_ptr<FavouritesStore> favourites_;
    std::unique_ptr<PlayerLauncher> launcher_;
    std::unique_ptr<StationDirectory> directory_;
    std::unique_ptr<FavouritesPorter> porter_;
    ChatSession* chat_ = nullptr; // children
    TransferList* transfers_ = nullptr;
    MotdExchange* motd_ = nullptr;
    UsageReport* usage_ = nullptr;
    BannerRotation* banners_ = nullptr;
    NewsTicker* ticker_ = nullptr;
    StationPlayer* player_ = nullptr;
    MprisService* mpris_ = nullptr;
    LogoStore* logos_ = nullptr;
    OwnStationLookup* ownLookup_ = nullptr;
    QByteArray playingLogo_;
    SleepTimer* sleepTimer_ = nullptr;
    Alarm* alarm_ = nullptr;
    TrackRecorder* trackRecorder_ = nullptr;
    SongNotifier* songNotifier_ = nullptr;
    QPersistentModelIndex selected_;
    int genre_ = 1;
    bool genreRemembered_ = false;
};

} // namespace tunemark

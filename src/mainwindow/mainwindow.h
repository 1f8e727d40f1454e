#pragma once

#include "model/config.h"
#include "model/httpproxy.h"
#include "model/personaldata.h"
#include "model/stationgridmodel.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <memory>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QSplitter;
class QToolButton;
class QWidget;

namespace tunemark {

class BannerRotation;
class BannerView;
class ChatPanel;
class ChatSession;
class FavouritesFilter;
class FavouritesPorter;
class FavouritesStore;
class PlayerLauncher;
class StationSearchBar;
class LinkButtonPanel;
class SettingsDialog;
class SplashWindow;
class TickerPanel;
class TipsWindow;
class UsageReport;
class StationDirectory;
class StationGridView;
class TransferOffers;
struct AppliedSettings;

// The program's window: the top strip, the left strip with the command and genre buttons, the
// station grid over the chat area, and the status bar. It owns the station directory, the
// favourites, the player launcher and the settings dialog and decides what the person sees of
// them.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        // Folder of the favourites file (and, off Windows, the playlist); empty: the default.
        QString dataFolder;
    };

    // The status bar's panels, left to right.
    enum StatusPanel { GaugePanel, MessagePanel, NewsPanel, ChannelPanel, TotalsPanel };
    static constexpr int StatusPanelCount = 5;

    explicit MainWindow(const Options& options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Pushes a status text (active) or removes its first copy again; the newest one shows.
    void setStatus(const QString& text, bool active);
    QStringList statusMessages() const { return statusMessages_; }
    QString statusPanelText(int panel) const;

    // Tag of the pressed genre button, and its caption; tag 1 when none is pressed.
    int currentGenre() const;
    QString currentGenreCaption() const;
    void selectGenreButton(int tag);
    QToolButton* genreButton(int tag) const;

    // Shows the maker's button and the banner as the display options say, and switches the
    // ticker on.
    void applyDisplayOptions();
    // Reads the banner addresses and interval, then the link buttons, from the settings.
    void loadBannerSettings();
    const HttpProxy& httpProxy() const { return httpProxy_; }
    const PersonalData& personalData() const { return personalData_; }
    bool hideJoinParts() const { return hideJoinParts_; }
    bool showBanners() const { return showBanners_; }

    StationDirectory& directory() const { return *directory_; }
    FavouritesStore& favouritesStore() const { return *favouritesStore_; }
    PlayerLauncher& playerLauncher() const { return *launcher_; }
    StationGridModel& stationGrid() { return grid_; }
    FavouritesFilter& favouritesFilter() const { return *favourites_; }
    StationGridView& stationGridView() const { return *gridView_; }
    StationSearchBar& searchBar() const { return *searchBar_; }
    FavouritesPorter& favouritesPorter() const { return *porter_; }
    PlayerConfig& config() { return config_; }
    SettingsDialog& settingsDialog() const { return *settingsDialog_; }
    QProgressBar& progressBar() const { return *progressBar_; }
    BannerRotation& bannerRotation() const { return *bannerRotation_; }
    TickerPanel& tickerPanel() const { return *ticker_; }
    LinkButtonPanel& linkButtons() const { return *linkButtons_; }
    SplashWindow& splashWindow() const { return *splash_; }
    UsageReport& usageReport() const { return *usage_; }
    TipsWindow* tipsWindow() const { return tips_; }
    int passesRun() const { return passesRun_; }
    int selectedRow() const { return selectedRow_; }
    ChatSession& chatSession() const { return *chat_; }
    ChatPanel& chatPanel() const { return *chatPanel_; }

    // The file transfers started from this window or offered to it through the chat.
    TransferOffers& transfers() const { return *transfers_; }

public slots:
    // The refresh button: starts a pass, or stops the running one.
    void refresh();
    void toggleFavouritesView();
    void openSettings();
    void showHelp();
    void openHomePage();
    void openMakerPage();
    void selectGenre(int tag);
    void playStation(int row);
    void stationSelected(int row);
    void sortByColumn(int column);
    void openStationPage();
    void sendFileToSelectedMember();
    // The chat button for the selected row's station channel.
    void joinSelectedStation();
    // Shows only the stations whose name holds the text; empty shows them all again.
    void searchStations(const QString& text);
    // Plays the station of the grid's current row, else the first row shown.
    void playCurrentStation();

signals:
    // A refresh pass ended (after the window has shown its rows).
    void refreshFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildFrame();
    QWidget* buildLeftStrip(QWidget* parent);
    void buildStatusBar();
    void startPass();
    void passFinished(bool aborted);
    void applySettings(const AppliedSettings& settings);
    void startMessageExchange();
    void applicationStateChanged(Qt::ApplicationState state);
    void joinStationChat(int row);
    // The search strip and the grid under it, the favourites' export and import, the keys.
    QWidget* buildGridArea(QWidget* parent);
    void connectFavouritesPorter();
    void buildKeyboardAccess();
    void showTotals();

    StationGridModel grid_;
    FavouritesFilter* favourites_ = nullptr;
    // Declared before the directory, which reads the favourites until it is gone; the file is
    // written when the store goes.
    std::unique_ptr<FavouritesStore> favouritesStore_;
    std::unique_ptr<PlayerLauncher> launcher_;
    std::unique_ptr<StationDirectory> directory_;
    PlayerConfig config_;
    SettingsDialog* settingsDialog_ = nullptr; // a child of this window
    ChatSession* chat_ = nullptr;              // a child of this window

    QWidget* topStrip_ = nullptr;
    QWidget* leftStrip_ = nullptr;
    QToolButton* homePageButton_ = nullptr;
    BannerRotation* bannerRotation_ = nullptr;
    BannerView* banner_ = nullptr;
    LinkButtonPanel* linkButtons_ = nullptr;
    TickerPanel* ticker_ = nullptr;
    SplashWindow* splash_ = nullptr;
    UsageReport* usage_ = nullptr;
    TipsWindow* tips_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QToolButton* favouritesButton_ = nullptr;
    QToolButton* settingsButton_ = nullptr;
    QToolButton* helpButton_ = nullptr;
    QToolButton* makerButton_ = nullptr;
    QButtonGroup* genreGroup_ = nullptr;
    QSplitter* splitter_ = nullptr;
    StationGridView* gridView_ = nullptr;
    ChatPanel* chatPanel_ = nullptr;
    StationSearchBar* searchBar_ = nullptr;
    std::unique_ptr<FavouritesPorter> porter_;
    QString listTotals_; // the last list's totals, shown while no search narrows the grid
    QToolButton* stationPageButton_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    std::array<QLabel*, StatusPanelCount> statusPanels_{};
    TransferOffers* transfers_ = nullptr; // a child of this window
    QToolButton* sendFileButton_ = nullptr;

    QStringList statusMessages_;
    HttpProxy httpProxy_;
    PersonalData personalData_;
    bool showBanners_ = true;
    bool hideJoinParts_ = false;
    bool firstShow_ = true;
    bool minimised_ = false;
    bool ending_ = false; // the message server retired this version
    int passesRun_ = 0;
    int selectedRow_ = 0;
};

} // namespace tunemark

#pragma once

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <chrono>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QSpacerItem;
class QSplitter;
class QToolButton;
class QWidget;

namespace tunemark {

class Application;
class BannerView;
class ChatPanel;
class FavouritesFilter;
class LinkButtonPanel;
class PlayerStrip;
class SettingsDialog;
class SplashWindow;
class StationGridView;
class StationSearchBar;
class TickerPanel;
class TipsWindow;
class TransferPanel;
struct AppliedSettings;
struct RadioBrowserPlace;

// The program's window: the top strip, the left strip with the command and genre buttons, the
// station grid over the chat area, and the status bar. It shows what the application does and
// hands the person's clicks to it; it decides only what the person sees: which status panel
// shows what, the favourites view and the search, column widths, selection.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // The status bar's panels, left to right; each label is named "statusPanel<n>".
    enum StatusPanel { GaugePanel, MessagePanel, NewsPanel, ChannelPanel, TotalsPanel };
    static constexpr int StatusPanelCount = 5;

    // The application outlives the window.
    explicit MainWindow(Application& app, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Closes as the close button does, without asking about open transfers: for an end the
    // person asked for outside the window (Ctrl+C, a kill).
    void closeWithoutAsking();
    // Tells the start log when the window and the first list were first painted (StartTimes),
    // counted from `started`.
    void tellStartTimes(std::chrono::steady_clock::time_point started);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildFrame();
    QWidget* buildLeftStrip(QWidget* parent);
    // The search strip and the grid under it, the favourites' export and import.
    QWidget* buildGridArea(QWidget* parent);
    QWidget* buildChatArea(QWidget* parent);
    void buildStatusBar();
    void buildKeyboardAccess();
    void connectApplication();
    // The columns' widths and order and the sort the person left at the last close.
    void restoreGridArrangement();

    // Pushes a status text (active) or removes its first copy again; the newest one shows.
    void setStatus(const QString& text, bool active);
    void selectGenreButton(int tag);
    void showDisplayOptions();
    // The maker's logo at the foot of the left strip, where it fits under the link buttons.
    void placeMakerButton();
    void applySettings(const AppliedSettings& settings);
    // The strip's country and language from the settings, shown while Radio Browser lists.
    void showRadioBrowserPlace();
    // The genre's list again when the place Radio Browser's lists keep to is not `before` now.
    void fetchForNewPlace(const RadioBrowserPlace& before);
    void startMessageExchange();
    // After the message of the day: the settings a first start needs, then the tips.
    void continueStartUp();
    void passFinished();
    void showGauge(int minimum, int maximum, int value);
    void toggleFavouritesView();
    void sortByColumn(int column);
    void stationSelected(int row);
    void playStation(int row);
    // Asks for a station's address and name and adds it once it is found.
    void addOwnStation();
    void ownStationAdded(int row, const QString& error);
    // Plays the station of the grid's current row, else the first row shown.
    void playCurrentStation();
    void openStationPage();
    void sendFileToSelectedMember();
    void searchStations(const QString& text);
    void showTotals();
    void applicationStateChanged(Qt::ApplicationState state);
    // The player strip shows while stations play in Tunemark, or while something still plays.
    void showPlayerStrip();

    Application& app_;
    FavouritesFilter* favourites_ = nullptr;
    SettingsDialog* settingsDialog_ = nullptr;
    SplashWindow* splash_ = nullptr;
    TipsWindow* tips_ = nullptr;
    TransferPanel* transfers_ = nullptr;

    QWidget* topStrip_ = nullptr;
    QWidget* leftStrip_ = nullptr;
    QToolButton* homePageButton_ = nullptr;
    BannerView* banner_ = nullptr;
    PlayerStrip* playerStrip_ = nullptr;
    LinkButtonPanel* linkButtons_ = nullptr;
    TickerPanel* ticker_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QToolButton* favouritesButton_ = nullptr;
    QToolButton* settingsButton_ = nullptr;
    QToolButton* helpButton_ = nullptr;
    QToolButton* makerButton_ = nullptr;
    // The space between the genre buttons and the link buttons, designed 40 pixels.
    static constexpr int LinkGap = 40;
    QSpacerItem* linkGap_ = nullptr;
    QButtonGroup* genreGroup_ = nullptr;
    QSplitter* splitter_ = nullptr;
    StationGridView* gridView_ = nullptr;
    ChatPanel* chatPanel_ = nullptr;
    StationSearchBar* searchBar_ = nullptr;
    QToolButton* stationPageButton_ = nullptr;
    QToolButton* voteButton_ = nullptr;
    QToolButton* sendFileButton_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    std::array<QLabel*, StatusPanelCount> statusPanels_{};

    QString listTotals_; // the last list's totals, shown while no search narrows the grid
    QStringList statusMessages_;
    bool firstShow_ = true;
    bool askBeforeClosing_ = true;
    bool minimised_ = false;
    bool listAsked_ = false;  // a pass has begun: there is a genre's list to fetch again
    bool makerShown_ = false; // the display options show the maker's logo
    int selectedRow_ = 0;
};

} // namespace tunemark

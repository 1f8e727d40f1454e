#pragma once

#include "model/config.h"
#include "model/httpproxy.h"
#include "model/personaldata.h"
#include "model/progressgauge.h"
#include "model/stationgridmodel.h"
#include "query/queryhost.h"

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <memory>

class QLabel;
class QProgressBar;
class QSplitter;
class QToolButton;
class QWidget;

namespace tunemark {

class StationDirectory;
class SettingsDialog;
class StationGridView;
class PictureWidget;

// The generic station-browser window: the frame, the status messages, the refresh loop, the
// favourites view, the proxy hand-off and the window placement. The program's own window
// derives from it.
class MainWindowBase : public QMainWindow, public QueryHost {
    Q_OBJECT
public:
    struct Options {
        // Folder of the favourites file (and, off Windows, the playlist); empty: the default.
        QString dataFolder;
    };

    explicit MainWindowBase(const Options& options, QWidget* parent = nullptr);
    ~MainWindowBase() override;

    // QueryHost
    void setStatus(const QString& text, bool active) override;
    int currentGenre() override { return 1; }
    void setPanelText(int panel, const QString& text) override;

    virtual void applyDisplayOptions() {}
    virtual void loadBannerSettings() { loadLinkButtons(); }
    virtual void loadLinkButtons() {}
    // The one place the proxy enters: the station-list download now, the banner and ticker
    // clients as they come.
    void setHttpProxy(const QByteArray& host, const QByteArray& port, const QByteArray& user,
                      const QByteArray& password);
    const HttpProxy& httpProxy() const { return httpProxy_; }

    void setPersonalData(const PersonalData& data) { personalData_ = data; }
    const PersonalData& personalData() const { return personalData_; }
    void setHideJoinParts(bool hide) { hideJoinParts_ = hide; }
    bool hideJoinParts() const { return hideJoinParts_; }
    void setShowBanners(bool show) { showBanners_ = show; }
    bool showBanners() const { return showBanners_; }

    // Sets a grid to one empty row.
    static void resetGrid(StationGridModel& grid) { grid.resetGrid(); }
    // Moves the rows without a ticked box to the hidden grid (on) or back again (off).
    void applyFavouritesView(bool on);

    StationDirectory& query() const { return *query_; }
    StationGridModel& serverGrid() { return serverGridModel_; }
    StationGridModel& nonFavouriteGrid() { return nonFavGridModel_; }
    StationGridView& serverGridView() const { return *server_grid; }
    PlayerConfig& config() { return config_; }
    SettingsDialog& configForm() const { return *configForm_; }
    QStringList statusMessages() const { return statusMessages_; }
    QString statusPanelText(int panel) const;
    const ProgressGauge& gauge() const { return gauge_; }
    bool restartRequested() const { return restartRequested_; }
    int passesRun() const { return passesRun_; }

public slots:
    void refresh_buttClick();
    void fav_buttClick();
    void configure_buttClick();
    void help_buttClick();
    void company_buttClick();
    void corv_buttClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Runs after the shared creation steps; the derived window finishes its own parts.
    QWidget* mainpanel = nullptr;
    QWidget* toppanel = nullptr;
    QWidget* bgPanel = nullptr;
    QWidget* Panel1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QToolButton* refresh_butt = nullptr;
    QToolButton* fav_butt = nullptr;
    QToolButton* configure_butt = nullptr;
    QToolButton* help_butt = nullptr;
    QToolButton* company_butt = nullptr;
    QToolButton* corv_butt = nullptr;
    QLabel* bannerimg = nullptr;
    QProgressBar* progressbar1 = nullptr;
    std::array<QLabel*, 5> statusPanels_{};

    StationGridModel serverGridModel_;
    StationGridModel infoGridModel_;
    StationGridModel nonFavGridModel_;
    StationGridView* server_grid = nullptr;
    ProgressGauge gauge_;
    std::unique_ptr<StationDirectory> query_;
    PlayerConfig config_;
    SettingsDialog* configForm_ = nullptr; // a child of this window
    bool restartRequested_ = false;
    bool showBanners_ = true;
    bool hideJoinParts_ = false;

private:
    void buildFrame();
    void buildStatusBar();
    void mainpanelResize();

    QStringList statusMessages_;
    HttpProxy httpProxy_;
    PersonalData personalData_;
    bool closeAfterPass_ = false;
    int passesRun_ = 0;
};

} // namespace tunemark

// The configuration dialog: where the person sets the player, where the station lists come from,
// the chat nickname, the personal data sent with the message request, the HTTP proxy and the
// display options.
#pragma once

#include "config/discovery.h"
#include "model/appliedsettings.h"
#include "model/config.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace tunemark {

class BusyIndicator;
class FolderSearch;

// The configuration record (player directory, program and nickname) is loaded into the
// PlayerConfig the dialog is given; the other values are single values of the settings key,
// read into the controls each time the dialog is shown and written back on OK.
class SettingsDialog final : public QDialog {
    Q_OBJECT
public:
    // Loads the configuration into config and the other values into the controls; shows
    // nothing. config must outlive the dialog. At the first start (nothing stored yet) the
    // first known player found directly in the search folders is filled in, so a listener
    // can play at once. searchRoots: where discovery looks (see setSearchRoots).
    explicit SettingsDialog(PlayerConfig& config, QWidget* parent = nullptr,
                            const QStringList& searchRoots = defaultSearchRoots());
    ~SettingsDialog() override;

    // True when the settings were missing or unreadable, or the stored directory no longer
    // holds the player, at construction: the person must be asked.
    bool needsSetup() const { return needsSetup_; }
    // Shows the dialog modally through the dialog runner unless it is open already. A warning
    // left from loading (player not found) is shown first.
    void openModal();
    // Emits settingsApplied with the values as loaded; the window calls it once after connecting.
    void applyLoadedSettings();
    // The values as the controls stand.
    AppliedSettings appliedSettings() const;

    // Folders discovery starts from; by default those of defaultSearchRoots().
    void setSearchRoots(const QStringList& roots);
    const QStringList& candidates() const { return candidates_; }
    // Set while discovery runs and while the dialog completes the directory text itself.
    bool busy() const { return busy_; }
    QString directoryText() const;
    // The player program the directory must hold.
    QString executableName() const;
    // Characters typed into the text fields since the last Enter.
    const QString& keyBuffer() const { return keyBuffer_; }
    bool versionLineShown() const;

signals:
    // The values apply now: after OK, and from applyLoadedSettings().
    void settingsApplied(const tunemark::AppliedSettings& settings);
    // The nickname changed on OK.
    void nicknameChanged(const QByteArray& nickname);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    QLineEdit* addEdit(const char* name, int maxLength = 32767);

    void configToControls();
    void controlsToConfig();
    void saveConfig();
    void checkDirectory();
    void browseDirectory();
    void startDiscovery();
    void searchNextCandidate();
    void discoveryFinished();
    void offerInstalledPlayer();
    QString notFoundText() const;
    void showAbout();
    void showWhy();
    QString programTitle() const;

    PlayerConfig& config_;
    QStringList searchRoots_;
    QStringList candidates_;
    qsizetype nextCandidate_ = 0;

    QToolButton* okButton_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
    QToolButton* aboutButton_ = nullptr;
    QLineEdit* playerProgramEdit_ = nullptr;
    // Where a chosen station plays: here, or in the player set below.
    QRadioButton* playHereButton_ = nullptr;
    QRadioButton* handOffButton_ = nullptr;
    // Where the genre lists come from, and the directories' addresses.
    QRadioButton* listServersButton_ = nullptr;
    QRadioButton* radioBrowserButton_ = nullptr;
    QRadioButton* icecastButton_ = nullptr;
    QLineEdit* radioBrowserEdit_ = nullptr;
    QLineEdit* icecastEdit_ = nullptr;
    // The country and language that narrow Radio Browser's lists, and "Everywhere".
    QLineEdit* countryEdit_ = nullptr;
    QLineEdit* languageEdit_ = nullptr;
    QCheckBox* everywhereBox_ = nullptr;
    BusyIndicator* searchIndicator_ = nullptr;
    QLineEdit* directoryEdit_ = nullptr;
    QToolButton* findButton_ = nullptr;
    QLineEdit* nicknameEdit_ = nullptr;
    QLineEdit* chatAccountEdit_ = nullptr;
    QLineEdit* chatPasswordEdit_ = nullptr;
    QCheckBox* showMotdBox_ = nullptr;
    QCheckBox* hideJoinPartsBox_ = nullptr;
    QCheckBox* chatTimesBox_ = nullptr;
    QCheckBox* disableBannersBox_ = nullptr;
    QLineEdit* proxyAddressEdit_ = nullptr;
    QLineEdit* proxyPortEdit_ = nullptr;
    QLineEdit* proxyUserEdit_ = nullptr;
    QLineEdit* proxyPasswordEdit_ = nullptr;
    QToolButton* whyButton_ = nullptr;
    QLineEdit* realNameEdit_ = nullptr;
    QLineEdit* ageEdit_ = nullptr;
    QLineEdit* emailEdit_ = nullptr;
    QLineEdit* zipEdit_ = nullptr;
    QCheckBox* notifyBox_ = nullptr;
    QLabel* versionLabel_ = nullptr;

    FolderSearch* search_ = nullptr;
    QStringList programsToFind_; // of the discovery running, most preferred first
    std::optional<FoundPlayer> found_;
    qsizetype foundRank_ = 0;
    QString keyBuffer_;
    QString directoryBeforeSearch_; // put back when Find finds nothing
    QString setupWarning_;          // shown when the dialog opens after loading found no player
    bool needsSetup_ = false;
    bool loadedApplied_ = false; // applyLoadedSettings() ran
    bool loading_ = false;
    bool busy_ = false;
    bool discovering_ = false;
    bool running_ = false;
    std::optional<int> pendingResult_; // a close asked for while discovery unwinds
};

} // namespace tunemark

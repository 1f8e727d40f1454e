#pragma once

#include "model/config.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace tunemark {

class BusyIndicator;
class FolderSearch;
class MainWindowBase;

// The generic configuration dialog of the station browser: the player directory with its
// discovery, the player name, the custom configuration and skin, and the loading and saving of
// the window's configuration record. The program's dialog derives from it.
class SettingsDialogBase : public QDialog {
    Q_OBJECT
public:
    SettingsDialogBase(MainWindowBase& window, PlayerConfig& config);
    ~SettingsDialogBase() override;

    virtual void configToControls();
    virtual void controlsToConfig();
    virtual void saveConfig();
    virtual void loadConfig();

    // The program file that marks the player's directory.
    virtual QString executableName() const { return executableName_; }

    // Folders discovery starts from; by default those of defaultSearchRoots().
    void setSearchRoots(const QStringList& roots);
    const QStringList& candidates() const { return candidates_; }
    bool busy() const { return busy_; }
    QString directoryText() const;

public slots:
    void find_buttClick();
    void ok_buttClick();
    void cancel_buttClick();

protected:
    // The base part of creation; the derived dialog calls it once its own controls exist and
    // its names are set.
    void create();
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Shows the dialog modally unless it is on the screen already.
    void openModal();
    // A flat text button.
    static QToolButton* flatButton(QWidget* parent, const char* name, const QString& caption,
                                   const QRect& geometry);
    static QLabel* label(QWidget* parent, const char* name, const QString& caption,
                         const QRect& geometry);

    MainWindowBase& window_;
    PlayerConfig& config_;

    QString executableName_;
    QString configSubfolder_;
    QString searchSubPath_;
    QString configMask_;
    QString pickerTitle_;
    QStringList searchRoots_;
    QStringList candidates_;

    QWidget* buttonPanel = nullptr;
    QFrame* separator = nullptr;
    QToolButton* ok_butt = nullptr;
    QToolButton* cancel_butt = nullptr;
    QToolButton* about_butt = nullptr;
    BusyIndicator* search_animation = nullptr;
    QLabel* dir_label = nullptr;
    QLineEdit* dir_edit = nullptr;
    QToolButton* find_butt = nullptr;
    QLabel* name_label = nullptr;
    QLineEdit* name_edit = nullptr;
    QLabel* config_label = nullptr;
    QComboBox* config_combo = nullptr;
    QLabel* skin_label = nullptr;
    QComboBox* skin_combo = nullptr;

    // The directory check: completes the separator and warns when the player is not there.
    void directoryChanged();

private:
    void browseDirectory();
    void fillConfigList();

    bool busy_ = false;
    bool running_ = false;
    FolderSearch* scanner_ = nullptr;
    std::optional<int> pendingResult_;
};

} // namespace tunemark

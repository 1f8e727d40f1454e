#pragma once

#include "config/customconfig_main.h"

class QCheckBox;

namespace tunemark {

// The program's configuration dialog: the player directory and program, the chat nickname, the
// personal data sent with the message-of-the-day request, the HTTP proxy and the display
// options. The values beyond the configuration record are single values of the settings key.
class SettingsDialog : public SettingsDialogBase {
    Q_OBJECT
public:
    SettingsDialog(MainWindowBase& window, PlayerConfig& config);
    ~SettingsDialog() override;

    void configToControls() override;
    void controlsToConfig() override;
    QString executableName() const override;

    // Hands the values as they stand in the controls to their users, saving nothing.
    void applySettings();

    // Characters typed into the text fields since the last Enter.
    const QString& keyBuffer() const { return keyBuffer_; }
    bool versionLineShown() const;

public slots:
    void about_buttClick();
    void why_buttClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    QLineEdit* edit(const char* name, const QRect& geometry, int maxLength = 32767);
    QCheckBox* box(const char* name, const QRect& geometry, bool checked);
    void toggleOnClick(QLabel* label, QCheckBox* box);

    QLabel* program_label = nullptr;
    QLineEdit* program_edit = nullptr;
    QCheckBox* motd_box = nullptr;
    QCheckBox* hidejoin_box = nullptr;
    QCheckBox* banner_box = nullptr;
    QLineEdit* proxyaddr_edit = nullptr;
    QLineEdit* proxyport_edit = nullptr;
    QLineEdit* proxyuser_edit = nullptr;
    QLineEdit* proxypass_edit = nullptr;
    QToolButton* why_butt = nullptr;
    QLineEdit* realname_edit = nullptr;
    QLineEdit* age_edit = nullptr;
    QLineEdit* email_edit = nullptr;
    QLineEdit* zip_edit = nullptr;
    QCheckBox* notify_box = nullptr;
    QLabel* version_label = nullptr;

    QString keyBuffer_;
};

} // namespace tunemark

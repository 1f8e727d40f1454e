/*
 * Loads settings into a fixed-size dialog, passes them on to the main window and writes them back.
 * The constructor sets the player names and paths, builds the controls and then calls create().
 * configToControls() fills the fields from the configuration record and from single stored
 * settings, and controlsToConfig() takes the same route back. Both call applySettings(), which
 * reads the controls and not the stored values, so a field has to be filled before that call. An
 * event filter on the text fields and on some labels handles label clicks and gathers typed
 * characters for the hidden version line.
 */
#include "config/mp3config_main.h"

#include "config/discovery.h"
#include "config/secretstore.h"
#include "mainwindow/cv_main.h"
#include "model/settingsstore.h"
#include "platform/seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#ifndef TUNEMARK_FILE_VERSION
#define TUNEMARK_FILE_VERSION "0"
#endif

namespace tunemark {
namespace {

#ifdef Q_OS_WIN
// Both platform branches define the same set of names, so the code below needs no further
// conditions. A constant added to one branch has to be added to the other as well.
const char* const DirectoryCaption = " Winamp Directory:";
const char* const FindHint = "Auto-Find WinAmp Directory";
const char* const PickerTitle = "Select WinAmp Directory";
const char* const PlayerProgram = "winamp.exe";
const char* const SearchSubPath = "program files\\winamp\\";
const char* const ConfigSubfolder = ".\\";
#else
const char* const DirectoryCaption = " Player Directory:";
const char* const FindHint = "Auto-Find Player Directory";
const char* const PickerTitle = "Select Player Directory";
const char* const PlayerProgram = DefaultPlayerProgram;
const char* const SearchSubPath = PlayerSubPath;
const char* const ConfigSubfolder = "./";
#endif

// eventFilter() compares the whole key buffer with this phrase. It therefore has to be typed
// without a slip, starting from an empty buffer.
const QString VersionPhrase = QStringLiteral("owl sat down");
const QColor PanelText(0xB2, 0xB2, 0x8F);

// An unticked box yields an empty value instead of skipping the write, so saving it replaces an X
// left by an earlier tick.
QByteArray flag(bool set) {
    return set ? QByteArray("X") : QByteArray();
}

} // namespace

SettingsDialog::SettingsDialog(MainWindowBase& window, PlayerConfig& config)
    : SettingsDialogBase(window, config) {
    setObjectName(QStringLiteral("Tmp3ConfigForm"));
    // executableName() falls back on this member while the program field is empty or not yet
    // built.
    executableName_ = QString::fromLatin1(PlayerProgram);
    configSubfolder_ = QString::fromLatin1(ConfigSubfolder);
    searchSubPath_ = QString::fromLatin1(SearchSubPath);
    configMask_ = QStringLiteral("*.cfg");
    pickerTitle_ = QString::fromLatin1(PickerTitle);
    buildControls();
    create();
}

SettingsDialog::~SettingsDialog() = default;

// The dialog owns the field as its parent. The event filter is what lets the typed keys reach
// keyBuffer_; a field created without this helper, such as program_edit, stays out of the buffer.
QLineEdit* SettingsDialog::edit(const char* name, const QRect& geometry, int maxLength) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(geometry);
    e->setMaxLength(maxLength);
    e->installEventFilter(this); // feeds the key buffer
    return e;
}

// The box gets no caption here. Most callers place a separate label beside it and join the two
// with toggleOnClick(); notify_box sets its own text instead.
QCheckBox* SettingsDialog::box(const char* name, const QRect& geometry, bool checked) {
    auto* b = new QCheckBox(this);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setChecked(checked);
    return b;
}

// Makes a separate label act like the caption of its box. The box is stored in a dynamic property
// as a plain QObject pointer, the type eventFilter() asks the property for; storing it as another
// type would make that lookup depend on a conversion.
void SettingsDialog::toggleOnClick(QLabel* l, QCheckBox* b) {
    l->setProperty("toggles", QVariant::fromValue(static_cast<QObject*>(b)));
    l->setCursor(Qt::PointingHandCursor);
    l->installEventFilter(this);
}

void SettingsDialog::buildControls() {
    setFixedSize(361, 321);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    dir_label->setText(QString::fromLatin1(DirectoryCaption));
    find_butt->setToolTip(QString::fromLatin1(FindHint));
    name_label->setText(QStringLiteral("Chat Nickname:"));
    // The base class supplies these widgets, but this dialog has no use for them. Hiding keeps the
    // pointers valid for base code that touches them.
    for (QWidget* unused :
         {static_cast<QWidget*>(config_label), static_cast<QWidget*>(config_combo),
          static_cast<QWidget*>(skin_label), static_cast<QWidget*>(skin_combo)})
        unused->hide();
    // The nickname field was not made by edit(), so it needs the filter installed here to feed the
    // key buffer.
    name_edit->installEventFilter(this);

    auto* motd_label =
        label(this, "motd_label", QStringLiteral("Always show MOTD"), QRect(140, 57, 109, 14));
    motd_box = box("motd_box", QRect(120, 56, 17, 17), true);
    toggleOnClick(motd_label, motd_box);
    auto* hidejoin_label = label(this, "hidejoin_label", QStringLiteral("Hide Join/Part Messages"),
                                 QRect(140, 73, 136, 14));
    hidejoin_box = box("hidejoin_box", QRect(120, 72, 17, 17), false);
    toggleOnClick(hidejoin_label, hidejoin_box);
    auto* banner_label =
        label(this, "banner_label", QStringLiteral("Disable Banner Ads"), QRect(28, 93, 206, 14));
    banner_box = box("banner_box", QRect(8, 92, 17, 17), false);
    toggleOnClick(banner_label, banner_box);

    label(this, "proxyaddr_label", QStringLiteral("Proxy Address (if needed)"),
          QRect(7, 108, 145, 14));
    proxyaddr_edit = edit("proxyaddr_edit", QRect(7, 121, 170, 22));
    label(this, "proxyport_label", QStringLiteral("Port"), QRect(191, 108, 23, 14));
    proxyport_edit = edit("proxyport_edit", QRect(191, 121, 50, 22), 5);
    label(this, "proxyuser_label", QStringLiteral("Proxy Username (if needed)"),
          QRect(7, 148, 154, 14));
    proxyuser_edit = edit("proxyuser_edit", QRect(7, 161, 170, 22));
    label(this, "proxypass_label", QStringLiteral("Password"), QRect(191, 148, 56, 14));
    proxypass_edit = edit("proxypass_edit", QRect(191, 161, 50, 22));
    proxypass_edit->setEchoMode(QLineEdit::Password);

    why_butt = flatButton(this, "why_butt",
                          QStringLiteral("Click here to find out why we're so darn nosey"),
                          QRect(8, 192, 265, 25));
    label(this, "realname_label", QStringLiteral("Real Name"), QRect(7, 220, 57, 14));
    realname_edit = edit("realname_edit", QRect(7, 233, 170, 22), 50);
    label(this, "age_label", QStringLiteral("Age"), QRect(191, 220, 22, 14));
    age_edit = edit("age_edit", QRect(191, 233, 50, 22), 2);
    label(this, "email_label", QStringLiteral("E-Mail Address"), QRect(7, 260, 83, 14));
    email_edit = edit("email_edit", QRect(7, 273, 170, 22));
    label(this, "zip_label", QStringLiteral("Zip Code"), QRect(191, 260, 49, 14));
    zip_edit = edit("zip_edit", QRect(191, 273, 50, 22), 10);
    notify_box = box("notify_box", QRect(8, 296, 257, 17), true);
    notify_box->setText(QStringLiteral("Notify me when a new version comes out"));

    // The label starts with a height of 0, which keeps it out of sight. eventFilter() gives it a
    // height of 14 once the phrase is typed, and versionLineShown() reads the height back as its
    // state.
    version_label = label(this, "version_label",
                          QStringLiteral("Hoot! Put together by the Tunemark crew, file version ") +
                              QStringLiteral(TUNEMARK_FILE_VERSION),
                          QRect(8, 128, 263, 0));

    // The player is any program that takes a playlist as its only argument, so its name is a
    // setting here; the button panel has the room for it.
    program_label =
        label(buttonPanel, "program_label", QStringLiteral("Player:"), QRect(4, 64, 73, 14));
    program_edit = new QLineEdit(buttonPanel);
    program_edit->setObjectName(QStringLiteral("program_edit"));
    program_edit->setGeometry(4, 78, 73, 22);
    program_edit->setToolTip(QStringLiteral("File name of the player program"));
    QPalette onPanel = program_label->palette();
    onPanel.setColor(QPalette::WindowText, PanelText);
    program_label->setPalette(onPanel);
    for (QToolButton* b : {ok_butt, cancel_butt, about_butt}) {
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, PanelText);
        b->setPalette(p);
    }
#ifdef Q_OS_WIN
    program_label->hide();
    program_edit->hide();
#endif
    // A changed program name is checked against the directory as a changed directory is.
    connect(program_edit, &QLineEdit::editingFinished, this, [this] {
        // setText() clears the modified mark, so a name loaded by configToControls() does not
        // count as a change. Clearing the mark before the check keeps a second editingFinished,
        // for example when a message takes the focus, from checking the same name again.
        if (program_edit->isModified() && !busy() && !dir_edit->text().isEmpty()) {
            program_edit->setModified(false);
            directoryChanged();
        }
    });

    connect(about_butt, &QToolButton::clicked, this, &SettingsDialog::about_buttClick);
    connect(why_butt, &QToolButton::clicked, this, &SettingsDialog::why_buttClick);
}

// The null test covers calls made before buildControls() has created the field. A name of blanks
// trims to nothing and gives the default, so the result is empty only if the default is.
QString SettingsDialog::executableName() const {
#ifdef Q_OS_WIN
    return executableName_;
#else
    const QString typed = program_edit ? program_edit->text().trimmed() : QString();
    return typed.isEmpty() ? executableName_ : typed;
#endif
}

bool SettingsDialog::versionLineShown() const {
    return version_label->height() > 0;
}

// Fills the controls from the record and the stored settings, then hands the values to the window,
// so loading alone already puts them into effect.
void SettingsDialog::configToControls() {
    // The directory check in the base needs the program name first.
    program_edit->setText(config_.playerProgram.isEmpty()
                              ? QString::fromLatin1(PlayerProgram)
                              : QFile::decodeName(config_.playerProgram));
    SettingsDialogBase::configToControls();
    // The record stores the opposite of what the box says: hideMotd 0 means a ticked box. The
    // notify and banner settings are stored in the negative too.
    motd_box->setChecked(config_.hideMotd == 0);
    realname_edit->setText(QString::fromUtf8(readSetting("realname")));
    email_edit->setText(QString::fromUtf8(readSetting("email2")));
    age_edit->setText(QString::fromUtf8(readSetting("age")));
    zip_edit->setText(QString::fromUtf8(readSetting("zip")));
    notify_box->setChecked(!settingFlag("nonotify"));
    hidejoin_box->setChecked(settingFlag("hidejoin"));
    proxyaddr_edit->setText(QString::fromUtf8(readSetting("proxyaddr")));
    // Nothing stored shows as 80, the same port applySettings() uses for a cleared field.
    const QByteArray port = readSetting("proxyport");
    proxyport_edit->setText(port.isEmpty() ? QStringLiteral("80") : QString::fromUtf8(port));
    proxyuser_edit->setText(QString::fromUtf8(readSetting("proxyuser")));
    proxypass_edit->setText(QString::fromUtf8(readSecretSetting("proxypass")));
    // Has to follow the fields filled above, since it reads the personal data, the proxy and the
    // join/part box from the controls. The banner box is not among them, so its value is passed on
    // separately below.
    applySettings();
    banner_box->setChecked(settingFlag("banners"));
    window_.setShowBanners(!banner_box->isChecked());
    window_.applyDisplayOptions();
}

void SettingsDialog::controlsToConfig() {
    // Takes the name through executableName(), so a cleared field stores the default program and
    // not an empty name.
    config_.playerProgram = QFile::encodeName(executableName());
    config_.masterServer = DefaultMasterServer;
    config_.hideMotd = motd_box->isChecked() ? 0 : 1;
    // The chain stops at the first write that fails: if "age" cannot be written, "realname" and
    // "email2" are already stored while "zip" and the rest keep their old values. The message then
    // appears once and not for each setting.
    bool written = writeSetting("realname", realname_edit->text().toUtf8()) &&
                   writeSetting("email2", email_edit->text().toUtf8()) &&
                   writeSetting("age", age_edit->text().toUtf8()) &&
                   writeSetting("zip", zip_edit->text().toUtf8()) &&
                   writeSetting("proxyaddr", proxyaddr_edit->text().toUtf8()) &&
                   writeSetting("proxyport", proxyport_edit->text().toUtf8()) &&
                   writeSetting("proxyuser", proxyuser_edit->text().toUtf8()) &&
                   writeSecretSetting("proxypass", proxypass_edit->text().toUtf8()) &&
                   writeSetting("nonotify", flag(!notify_box->isChecked())) &&
                   writeSetting("banners", flag(banner_box->isChecked())) &&
                   writeSetting("hidejoin", flag(hidejoin_box->isChecked()));
    if (!written)
        userInterface().showMessage(
            MessageKind::Error, QStringLiteral("Error"),
            QStringLiteral("Cannot write the settings to %1").arg(settingsStore().filePath()));
    // Runs even after a failed write, so what was typed still takes effect in the running program.
    applySettings();
    window_.setShowBanners(!banner_box->isChecked());
    SettingsDialogBase::controlsToConfig();
    window_.applyDisplayOptions();
}

// Copies the controls to the window without touching the settings store. Address and port are
// trimmed, while the user name and password go out exactly as typed, since blanks can belong to
// them.
void SettingsDialog::applySettings() {
    PersonalData personal;
    personal.email = email_edit->text().toUtf8();
    personal.realName = realname_edit->text().toUtf8();
    personal.age = age_edit->text().toUtf8();
    personal.zip = zip_edit->text().toUtf8();
    personal.notify = notify_box->isChecked() ? "1" : "0";
    window_.setPersonalData(personal);
    // A cleared port field means the port the field shows by default, not port 0.
    QByteArray port = proxyport_edit->text().trimmed().toUtf8();
    if (port.isEmpty())
        port = "80";
    window_.setHttpProxy(proxyaddr_edit->text().trimmed().toUtf8(), port,
                         proxyuser_edit->text().toUtf8(), proxypass_edit->text().toUtf8());
    window_.setHideJoinParts(hidejoin_box->isChecked());
}

void SettingsDialog::about_buttClick() {
    userInterface().showMessage(
        MessageKind::Information, QStringLiteral("About"),
        QStringLiteral("Tunemark\nMade by Corvane\nReleased 2024\n\nVersion 100105\n") +
            QString::fromLatin1(serverSetting("makerpage")));
}

void SettingsDialog::why_buttClick() {
    userInterface().showMessage(
        MessageKind::Information, QStringLiteral("Information"),
        QStringLiteral(
            "Don't worry, we're not going to sell your personal information to anyone. "
            "Your age and zip code only tell the advertisers who buy the banner space at the "
            "top of the window what kind of audience listens with Tunemark, as a whole. That "
            "banner space is what pays for development, the servers and the bandwidth."));
}

// Serves two kinds of widget: labels prepared by toggleOnClick() and the text fields. A label
// click ends here, while key presses are only observed and go on to the base class, so typing
// works as usual.
bool SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        // A widget without the property gives a null pointer here, so its mouse events pass
        // through untouched. Only the left button toggles the box.
        if (auto* target = qobject_cast<QCheckBox*>(watched->property("toggles").value<QObject*>());
            target && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            target->toggle();
            return true;
        }
    }
    // The directory field is left out, so keys pressed there do not disturb a phrase begun in
    // another field.
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched) &&
        watched != dir_edit) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            keyBuffer_.clear();
        else if (key->key() == Qt::Key_Backspace)
            keyBuffer_.append(QChar('\b')); // a correction stays in the buffer
        else
            keyBuffer_.append(key->text());
        // The comparison is with the entire buffer, not its end. Typing "x" before the phrase
        // prevents a match until Enter empties the buffer.
        if (keyBuffer_ == VersionPhrase)
            version_label->resize(version_label->width(), 14);
    }
    return SettingsDialogBase::eventFilter(watched, event);
}

} // namespace tunemark

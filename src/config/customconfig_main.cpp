/*
 * Moves the player settings between a PlayerConfig record and the dialog's controls, and finds the
 * player's directory by browsing or searching. create() loads the record and fills the controls;
 * closing with OK goes through done(), which reads the controls back and saves. A change to the
 * directory field's text is checked by directoryChanged(), whoever makes it, unless busy_ is set.
 * A search also sets scanner_, and done() then only notes the result, which find_buttClick() acts
 * on once the search has ended.
 */
#include "config/customconfig_main.h"

#include "config/busyindicator.h"
#include "config/discovery.h"
#include "config/treescan.h"
#include "mainwindow/cv_main.h"
#include "platform/dialogrunner.h"
#include "platform/seams.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include <functional>

namespace tunemark {
namespace {

#ifdef Q_OS_WIN
const QChar DirSeparator('\\');
const char* const EmptyDirectory = "c:\\";
#else
const QChar DirSeparator('/');
const char* const EmptyDirectory = "/";
#endif

const QColor Background(0xCF, 0xCF, 0x9F);
const QColor PanelColour(0x2F, 0x28, 0x2F);
const QColor PanelText(0xB2, 0xB2, 0x8F);

// A drop-down that refreshes its entries each time it opens.
class RefreshingCombo final : public QComboBox {
public:
    // The callback is kept for the life of the combo, so whatever it captures must live at least
    // as long. Here it captures the dialog, which is the combo's parent.
    RefreshingCombo(std::function<void()> refresh, QWidget* parent)
        : QComboBox(parent), refresh_(std::move(refresh)) {}
    void showPopup() override {
        // The entries must be renewed before the base class opens the list, or the popup would
        // show the old ones.
        refresh_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> refresh_;
};

// Draws a small magnifying glass: a thin circle at the top left for the lens and a thicker line to
// the bottom right for the handle.
QIcon findIcon() {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.6));
    p.drawEllipse(QRectF(1.5, 1.5, 7.5, 7.5));
    p.setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8.5, 8.5), QPointF(12.5, 12.5));
    return QIcon(pixmap);
}

} // namespace

QToolButton* SettingsDialogBase::flatButton(QWidget* parent, const char* name,
                                            const QString& caption, const QRect& geometry) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setAutoRaise(true);
    button->setGeometry(geometry);
    // A tool button takes focus only by Tab by default; this lets a click focus it as well.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QLabel* SettingsDialogBase::label(QWidget* parent, const char* name, const QString& caption,
                                  const QRect& geometry) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

// Builds the controls and gives the names their defaults, but loads nothing. Loading waits for
// create(), because virtual calls made from this constructor would not reach a derived dialog's
// overrides. The widgets are owned through their Qt parents.
SettingsDialogBase::SettingsDialogBase(MainWindowBase& window, PlayerConfig& config)
    : QDialog(&window), window_(window), config_(config) {
    setObjectName(QStringLiteral("TCustomConfigForm"));
    setWindowTitle(QStringLiteral("Configuration"));
    setFont(QFont(QStringLiteral("Arial"), 8, QFont::Bold));
    executableName_ = QString::fromLatin1(DefaultPlayerProgram);
    pickerTitle_ = QStringLiteral("Select Game Directory");
    searchRoots_ = defaultSearchRoots();

    buttonPanel = new QWidget(this);
    buttonPanel->setObjectName(QStringLiteral("buttonPanel"));
    ok_butt = flatButton(buttonPanel, "ok_butt", QStringLiteral("OK"), QRect(1, 0, 79, 25));
    cancel_butt =
        flatButton(buttonPanel, "cancel_butt", QStringLiteral("Cancel"), QRect(1, 25, 79, 25));
    about_butt =
        flatButton(buttonPanel, "about_butt", QStringLiteral("About"), QRect(1, 294, 79, 25));
    separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);

    dir_label = label(this, "dir_label", QStringLiteral("Game Directory:"), QRect(6, 12, 103, 14));
    dir_edit = new QLineEdit(this);
    dir_edit->setObjectName(QStringLiteral("dir_edit"));
    dir_edit->setReadOnly(true);
    dir_edit->setGeometry(8, 25, 209, 22);
    // The field is read-only, so typing cannot change it; eventFilter() turns clicks and most keys
    // into a call of the folder picker.
    dir_edit->installEventFilter(this);
    find_butt = flatButton(this, "find_butt", QStringLiteral("Find"), QRect(216, 24, 49, 25));
    find_butt->setIcon(findIcon());
    find_butt->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    find_butt->setToolTip(QStringLiteral("Auto-Find Game Directory"));
    name_label = label(this, "name_label", QStringLiteral("Player Name:"), QRect(7, 52, 85, 14));
    name_edit = new QLineEdit(this);
    name_edit->setObjectName(QStringLiteral("name_edit"));
    name_edit->setGeometry(8, 65, 105, 22);
    config_label =
        label(this, "config_label", QStringLiteral("Custom Config:"), QRect(120, 52, 85, 14));
    config_combo = new RefreshingCombo([this] { fillConfigList(); }, this);
    config_combo->setObjectName(QStringLiteral("config_combo"));
    config_combo->setEditable(true);
    config_combo->setGeometry(120, 65, 145, 22);
    skin_label = label(this, "skin_label", QStringLiteral("Skin:"), QRect(7, 92, 85, 14));
    skin_combo = new QComboBox(this);
    skin_combo->setObjectName(QStringLiteral("skin_combo"));
    skin_combo->setEditable(true);
    skin_combo->setGeometry(8, 105, 105, 22);

    search_animation = new BusyIndicator(this);
    search_animation->setObjectName(QStringLiteral("search_animation"));
    search_animation->setGeometry(16, 96, 48, 50);
    search_animation->hide();

    connect(ok_butt, &QToolButton::clicked, this, &SettingsDialogBase::ok_buttClick);
    connect(cancel_butt, &QToolButton::clicked, this, &SettingsDialogBase::cancel_buttClick);
    connect(find_butt, &QToolButton::clicked, this, &SettingsDialogBase::find_buttClick);
    // textChanged also fires when code sets the text, which is how this read-only field gets its
    // values; textEdited would not. Setting the same text again emits nothing and so runs no
    // check.
    connect(dir_edit, &QLineEdit::textChanged, this, &SettingsDialogBase::directoryChanged);
}

SettingsDialogBase::~SettingsDialogBase() = default;

void SettingsDialogBase::create() {
    // The colours are shared with the other windows of the program.
    QPalette p = palette();
    p.setColor(QPalette::Window, Background);
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
    QPalette panel = buttonPanel->palette();
    panel.setColor(QPalette::Window, PanelColour);
    panel.setColor(QPalette::WindowText, PanelText);
    panel.setColor(QPalette::ButtonText, PanelText);
    buttonPanel->setPalette(panel);
    buttonPanel->setAutoFillBackground(true);
    // The panel and the separator are placed from the current size, so the dialog must have its
    // final size before create() is called.
    buttonPanel->setGeometry(width() - 81, 0, 81, height());
    separator->setGeometry(width() - 81 - 8, 0, 8, height());

    // The list is built here and not in the constructor, since a derived dialog may set
    // searchSubPath_ in between. It must exist before loadConfig(), which can open the dialog and
    // so make Find available.
    candidates_ = discoveryCandidates(searchRoots_, searchSubPath_);
    loadConfig();
    configToControls();
}

void SettingsDialogBase::setSearchRoots(const QStringList& roots) {
    searchRoots_ = roots;
    // The roots are joined to the sub-path as plain text, so each one must end in a separator.
    candidates_ = discoveryCandidates(searchRoots_, searchSubPath_);
}

QString SettingsDialogBase::directoryText() const {
    return dir_edit->text();
}

void SettingsDialogBase::openModal() {
    // The directory check calls this even while the dialog is open, for instance after browsing to
    // a wrong folder. The person then simply stays in the dialog, and no second modal run is
    // started.
    if (running_ || isVisible())
        return;
    running_ = true;
    runModal(*this);
    running_ = false;
}

void SettingsDialogBase::loadConfig() {
    // The qualified name is needed: inside the class, plain loadConfig would find this method and
    // not the free function. When no settings could be loaded, the dialog opens so that they can
    // be entered.
    if (tunemark::loadConfig(config_) != ConfigLoad::Loaded)
        openModal();
}

void SettingsDialogBase::saveConfig() {
    // A failed write is only reported. The record keeps the new values, and done() still closes
    // the dialog.
    if (!tunemark::saveConfig(config_))
        userInterface().showMessage(
            MessageKind::Error, QStringLiteral("Error"),
            QStringLiteral("Cannot write the settings to %1").arg(settingsStore().filePath()));
}

void SettingsDialogBase::configToControls() {
    // Setting the text can run directoryChanged(), so a stored folder without the player brings up
    // the warning and, if the dialog is not showing, opens it before the remaining fields are
    // filled.
    dir_edit->setText(QFile::decodeName(config_.playerFolder));
    name_edit->setText(QString::fromUtf8(config_.playerName).trimmed());
    config_combo->setEditText(QString::fromUtf8(config_.customConfig));
    skin_combo->setEditText(QString::fromUtf8(config_.skin));
    // These two values go into the record, not out of it, so they are replaced whenever the
    // controls are filled, even if the person then cancels.
    config_.playerProgram = QFile::encodeName(executableName());
    config_.masterServer = DefaultMasterServer;
}

void SettingsDialogBase::controlsToConfig() {
    QString directory = dir_edit->text();
    // An empty field becomes the root directory, and a missing separator is added: "/opt/player"
    // is stored as "/opt/player/".
    if (directory.isEmpty())
        directory = QString::fromLatin1(EmptyDirectory);
    if (!directory.endsWith(DirSeparator))
        directory.append(DirSeparator);
    dir_edit->setText(directory); // a change is checked like any other
    config_.playerProgram = QFile::encodeName(executableName());
    // The field is read again because the check run by setText() may have changed its text.
    config_.playerFolder = QFile::encodeName(dir_edit->text());
    config_.playerName = name_edit->text().trimmed().toUtf8();
    config_.customConfig = config_combo->currentText().toUtf8();
    config_.skin = skin_combo->currentText().toUtf8();
}

void SettingsDialogBase::directoryChanged() {
    // Set during a search, which clears and fills the field itself, and during the correction
    // below, whose setText() would otherwise call this method again.
    if (busy_)
        return;
    // An emptied field names the file-system root, as an empty directory does at OK.
    QString text = dir_edit->text();
    if (text.isEmpty())
        text = QString::fromLatin1(EmptyDirectory);
    if (!text.endsWith(DirSeparator))
        text.append(DirSeparator);
    if (text != dir_edit->text()) {
        busy_ = true;
        dir_edit->setText(text);
        busy_ = false;
    }
    const QString exe = executableName();
    // The file name is appended directly, which works because the text ends in a separator by now.
    // The path is kept even when the program is missing; the person is only warned.
    if (!QFileInfo(text + exe).isFile()) {
        userInterface().showMessage(MessageKind::Warning, QStringLiteral("Tunemark"),
                                    QStringLiteral("Warning: ") + exe +
                                        QStringLiteral(" not found in that directory"));
        openModal();
    }
}

void SettingsDialogBase::browseDirectory() {
    const QString chosen = userInterface().chooseFolder(pickerTitle_, dir_edit->text());
    // An empty answer leaves the field alone. Any other goes through directoryChanged(), which
    // adds the closing separator.
    if (!chosen.isEmpty())
        dir_edit->setText(QDir::toNativeSeparators(chosen));
}

void SettingsDialogBase::fillConfigList() {
    // Clearing and refilling the list also changes the text of an editable combo, so what the
    // person had entered is saved first and put back at the end.
    const QString text = config_combo->currentText();
    config_combo->clear();
    if (!dir_edit->text().isEmpty()) {
        // The subfolder is joined without a separator, relying on the one that directoryChanged()
        // leaves at the end of the field. A folder that does not exist gives an empty list.
        const QDir folder(dir_edit->text() + configSubfolder_);
        config_combo->addItems(folder.entryList({configMask_}, QDir::Files, QDir::Name));
    }
    config_combo->setEditText(text);
}

bool SettingsDialogBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dir_edit && isVisible()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Returning true consumes the event, so the field itself never sees the click or key
            // that opened the picker.
            browseDirectory();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Keys that move between fields or close the dialog keep doing so.
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Escape:
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
                break;
            default:
                browseDirectory();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SettingsDialogBase::find_buttClick() {
    if (busy_)
        return; // a search is running already
    busy_ = true;
    // From here on an empty field means that nothing has been found yet. The earlier directory is
    // lost even if the search fails. As busy_ is set, clearing the field brings no warning.
    dir_edit->clear();
    search_animation->start();
    const QString exe = executableName();

    FolderSearch scanner;
    // While this pointer is set, done() postpones closing. It refers to a local object, so it must
    // be cleared before this method returns.
    scanner_ = &scanner;
    scanner.OnFileFound = [this](FolderSearch& s) {
        // The separator is added by hand because directoryChanged() does nothing during a search.
        // A match at /opt/bin/player gives "/opt/bin/".
        if (dir_edit->text().isEmpty()) // the first match wins
            dir_edit->setText(QDir::toNativeSeparators(s.fileRecFound().absolutePath()) +
                              DirSeparator);
        s.continueSearch = false;
    };
    for (const QString& candidate : std::as_const(candidates_)) {
        scanner.initialDirectory = candidate;
        scanner.fileMask = exe;
        scanner.startScan();
        // Stops at the first candidate that yields a match, or when done() has cleared busy_ to
        // end the search. Later candidates are then not scanned.
        if (!dir_edit->text().isEmpty() || !busy_)
            break;
    }
    // This must come before the call of done() below, which would otherwise postpone the closing
    // once more and leave the dialog open.
    scanner_ = nullptr;
    search_animation->stop();

    // A pending result means that the dialog was asked to close during the search, by OK as well
    // as by Cancel.
    const bool cancelled = pendingResult_.has_value();
    // After a Cancel the search was cut short, so "not found" would not be true.
    if (dir_edit->text().isEmpty() && !cancelled)
        userInterface().showMessage(MessageKind::Information, window_.windowTitle(),
                                    exe + QStringLiteral(" was not found"));
    busy_ = false;
    if (cancelled) {
        // The value is copied out before the reset, which destroys it.
        const int result = *pendingResult_;
        pendingResult_.reset();
        done(result);
    }
}

void SettingsDialogBase::ok_buttClick() {
    done(QDialog::Accepted);
}

void SettingsDialogBase::cancel_buttClick() {
    done(QDialog::Rejected);
}

void SettingsDialogBase::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // must not wipe out unsaved edits. A show made by the program starts from the record, which
    // drops edits left over from a cancelled run.
    if (!event->spontaneous())
        configToControls();
}

void SettingsDialogBase::done(int result) {
    if (scanner_) {
        // A running search ends first; the dialog closes once it has unwound.
        busy_ = false;
        // Closing now would pull the dialog away beneath find_buttClick(), which is still running.
        // If several requests arrive during one search, the last result counts.
        scanner_->continueSearch = false;
        pendingResult_ = result;
        return;
    }
    // The record is written and saved while the dialog is still open, so messages about the
    // directory or the file appear over it. Any other result leaves the controls unread.
    if (result == QDialog::Accepted) {
        controlsToConfig();
        saveConfig();
    }
    QDialog::done(result);
}

} // namespace tunemark

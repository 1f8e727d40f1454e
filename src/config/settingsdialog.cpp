// The configuration dialog: its controls, the loading and saving of the values, the directory
// check and the player discovery.
#include "config/settingsdialog.h"

#include "config/busyindicator.h"
#include "config/discovery.h"
#include "config/foldersearch.h"
#include "config/secretstore.h"
#include "model/settings.h"
#include "platform/dialogrunner.h"
#include "platform/focusmark.h"
#include "platform/palette.h"
#include "platform/seams.h"
#include "query/listsource.h"
#include "query/playerprograms.h"

#include <tunemark/version.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tunemark {
namespace {

// Shared by the ordinary writes and the secret writes. It names the file the settings store uses,
// so the person can see which path refused the write.
void reportUnwrittenSettings() {
    userInterface().showMessage(
        MessageKind::Error, QStringLiteral("Error"),
        QStringLiteral("Cannot write the settings to %1").arg(settingsStore().filePath()));
}

#ifdef Q_OS_WIN
// The separator that directory texts end with. checkDirectory() joins the directory and the
// program name with nothing between them, so a text without it would point to a wrong path.
const QChar DirSeparator('\\');
// Used to match a file the search reports against the wanted program names. Here a name that
// differs only in upper and lower case still counts as the player.
constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseInsensitive;
// Stands in for an empty directory field, both in checkDirectory() and at OK. It ends with the
// separator already, so nothing more is appended to it.
const char* const EmptyDirectory = "c:\\";
const char* const DirectoryCaption = " Winamp Directory:";
const char* const FindHint = "Auto-Find WinAmp Directory";
const char* const PickerTitle = "Select WinAmp Directory";
const char* const PlayerProgram = "winamp.exe";
// Joined with the search roots to make the places where a player is looked for, both by the Find
// button and by the quick look at a first start.
const char* const SearchSubPath = "program files\\winamp\\";
#else
const QChar DirSeparator('/');
constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseSensitive;
const char* const EmptyDirectory = "/";
const char* const DirectoryCaption = " Player Directory:";
const char* const FindHint = "Auto-Find Player Directory";
const char* const PickerTitle = "Select Player Directory";
const char* const PlayerProgram = DefaultPlayerProgram;
const char* const SearchSubPath = PlayerSubPath;
#endif

// Shows the hidden version line when it is typed into one of the text fields; eventFilter()
// compares it with the whole key buffer, not just with its end.
const QString VersionPhrase = QStringLiteral("owl sat down");
constexpr int ButtonPanelWidth = 81;

// Draws the Find button's magnifying glass in code, so no image file is needed: a thin ring for
// the lens and a thicker, round-capped stroke for the handle.
QIcon findIcon() {
    QPixmap pixmap(14, 14);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn; otherwise
    // stray pixels could show around the glass.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette::labelText, 1.6));
    p.drawEllipse(QRectF(1.5, 1.5, 7.5, 7.5));
    p.setPen(QPen(palette::labelText, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8.5, 8.5), QPointF(12.5, 12.5));
    return QIcon(pixmap);
}

// Makes a frameless tool button. The object name lets it be found with findChild(), and the parent
// owns it.
QToolButton* flatButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setAutoRaise(true);
    // A tool button takes the keyboard by Tab alone by default. Strong focus adds the mouse click,
    // so a clicked button is also the one that Enter presses in keyPressEvent().
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption, bool checked) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(checked);
    return box;
}

// Colours a widget and, through palette inheritance, the children that set no palette of their
// own. WindowText reaches labels and check boxes, ButtonText the flat buttons, so both are set to
// the same colour.
void setColours(QWidget* widget, const QColor& background, const QColor& text) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::ButtonText, text);
    widget->setPalette(p);
    // A child widget paints no background by itself; without this the button panel would show the
    // dialog's colour instead of its own.
    widget->setAutoFillBackground(true);
}

} // namespace

// Builds the controls, wires up the folder search and fills the fields from the stored
// configuration. The order matters: the controls must exist before anything is loaded into them,
// and the search roots must be set before offerInstalledPlayer() looks through them. The search
// object is a child of the dialog and goes with it.
SettingsDialog::SettingsDialog(PlayerConfig& config, QWidget* parent,
                               const QStringList& searchRoots)
    : QDialog(parent), config_(config), search_(new FolderSearch(this)) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("Configuration"));
    setFont(QFont(QStringLiteral("Arial"), 8, QFont::Bold));
    buildControls();
    setSearchRoots(searchRoots);

    // Called for a file whose name matched the search pattern. It only notes the best match in
    // found_; the fields are filled later, when the search reports that it has finished.
    connect(search_, &FolderSearch::fileFound, this,
            [this](const QString&, const QFileInfo& entry) {
                // The first directory with a match wins, and in it the most preferred program;
                // Cancel has cleared the busy flag when the search is abandoned.
                if (!busy_)
                    return;
#ifndef Q_OS_WIN
                if (!entry.isExecutable())
                    return; // a file of the name that cannot run is not the player
#endif
                // The position of the file's name in programsToFind_ is its rank, 0 being the most
                // preferred. A name that is not in the list gives the list's size, which the next
                // test rejects.
                const auto rank =
                    std::find_if(programsToFind_.cbegin(), programsToFind_.cend(),
                                 [&entry](const QString& program) {
                                     return entry.fileName().compare(program, FileNameCase) == 0;
                                 }) -
                    programsToFind_.cbegin();
                // A later match replaces an earlier one only with a lower rank. With the names a,
                // b and c, a first match on b has rank 1; a following c (rank 2) is ignored, and a
                // following a (rank 0) takes its place.
                if (rank >= programsToFind_.size() || (found_ && rank >= foundRank_))
                    return;
                // The directory is stored with its closing separator because it is put in the
                // field while busy_ is set, when checkDirectory() returns before it could add one.
                // The program is stored as the list spells it, which may differ in case from the
                // file.
                found_ = FoundPlayer{QDir::toNativeSeparators(entry.absolutePath()) + DirSeparator,
                                     programsToFind_.at(rank)};
                foundRank_ = rank;
                // One match is enough to end the walk, and the finished handler then takes over
                // with what found_ holds.
                search_->stop();
            });
    // Runs at the end of each candidate's search, whether it was walked to the end or stopped, and
    // either closes the discovery or moves on to the next candidate. Without a discovery under way
    // there is nothing to do.
    connect(search_, &FolderSearch::finished, this, [this] {
        if (!discovering_)
            return;
        // busy_ is cleared by done() when the person leaves the dialog in mid-search, so a match
        // found before that does not overwrite the fields. Otherwise busy_ is still set here, and
        // the new directory is not checked for a program that was just seen in it.
        if (found_ && busy_) {
            playerProgramEdit_->setText(found_->program);
            directoryEdit_->setText(found_->directory);
        }
        // startDiscovery() emptied the directory field, so text in it means a player was found.
        // The discovery also ends when the dialog is being closed or no candidate is left;
        // otherwise the next place is searched.
        if (!directoryEdit_->text().isEmpty() || !busy_ || nextCandidate_ >= candidates_.size())
            discoveryFinished();
        else
            searchNextCandidate();
    });

    // Nothing modal here: what loading finds wrong waits for openModal().
    loading_ = true;
    // Anything but a full load marks the dialog as needing setup. A missing key is the case of a
    // first start, where an installed player is put in the record before the controls are filled
    // from it.
    const ConfigLoad loaded = loadConfig(config_);
    needsSetup_ = loaded != ConfigLoad::Loaded;
    if (loaded == ConfigLoad::KeyMissing)
        offerInstalledPlayer();
    // Filling the directory field runs checkDirectory() through textChanged. With loading_ set, a
    // missing player is kept in setupWarning_ instead of being shown while the dialog is still
    // being constructed.
    configToControls();
    loading_ = false;
}

SettingsDialog::~SettingsDialog() = default;

// Makes a text field whose key presses also go to eventFilter(). Callers that pass no length get
// the default from the declaration. The directory and player program fields are made by hand
// instead, as they need no key buffer.
QLineEdit* SettingsDialog::addEdit(const char* name, int maxLength) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(maxLength);
    edit->installEventFilter(this); // feeds the key buffer
    return edit;
}

// Creates the controls and layouts and then connects them; the values set here are only starting
// values that configToControls() replaces. No tab order is set, so Tab follows the order in which
// the controls are created, and moving a creation line moves the control in that order too.
void SettingsDialog::buildControls() {
    setColours(this, palette::background, palette::labelText);

    // The choice between the built-in player and the outside one, above what the outside one
    // needs.
    playHereButton_ = new QRadioButton(QStringLiteral("Play in Tunemark"), this);
    playHereButton_->setObjectName(QStringLiteral("playHereButton"));
    handOffButton_ = new QRadioButton(QStringLiteral("Hand to this player"), this);
    handOffButton_->setObjectName(QStringLiteral("handOffButton"));
    // Radio buttons with the same parent exclude each other by themselves, so these two need no
    // button group as long as both stay direct children of the dialog.
    playHereButton_->setChecked(true);
    auto* choice = new QHBoxLayout;
    choice->setContentsMargins(8, 6, 6, 0);
    choice->setSpacing(12);
    choice->addWidget(playHereButton_);
    choice->addWidget(handOffButton_);
    choice->addStretch(1);

    // Where the genre lists come from. The buttons sit in a box of their own, so they choose
    // among themselves and not with the play choice above.
    auto* sourceBox = new QWidget(this);
    sourceBox->setObjectName(QStringLiteral("listSourceBox"));
    auto* sources = new QGridLayout(sourceBox);
    sources->setContentsMargins(8, 4, 6, 0);
    sources->setHorizontalSpacing(8);
    sources->setVerticalSpacing(1);
    sources->addWidget(label(sourceBox, "listSourceLabel", QStringLiteral("Station lists from:")),
                       0, 0, 1, 3);
    listServersButton_ = new QRadioButton(QStringLiteral("Tunemark servers"), sourceBox);
    listServersButton_->setObjectName(QStringLiteral("listServersButton"));
    radioBrowserButton_ = new QRadioButton(QStringLiteral("Radio Browser"), sourceBox);
    radioBrowserButton_->setObjectName(QStringLiteral("radioBrowserButton"));
    icecastButton_ = new QRadioButton(QStringLiteral("Icecast directory"), sourceBox);
    icecastButton_->setObjectName(QStringLiteral("icecastButton"));
    listServersButton_->setChecked(true);
    sources->addWidget(listServersButton_, 1, 0);
    sources->addWidget(radioBrowserButton_, 1, 1);
    sources->addWidget(icecastButton_, 1, 2);
    // Created as a child of the dialog, the field is handed over to the source box once its layout
    // takes it in.
    radioBrowserEdit_ = addEdit("radioBrowserEdit", 300);
    radioBrowserEdit_->setPlaceholderText(QStringLiteral("Radio Browser server: chosen for you"));
    radioBrowserEdit_->setToolTip(
        QStringLiteral("A Radio Browser server such as de1.api.radio-browser.info; left empty, "
                       "one of those %1 names is chosen")
            .arg(QString::fromLatin1(RadioBrowserPool)));
    icecastEdit_ = addEdit("icecastEdit", 300);
    icecastEdit_->setPlaceholderText(QString::fromLatin1(DefaultIcecastDirectory));
    icecastEdit_->setToolTip(QStringLiteral("Address of an Icecast directory's yp.xml"));
    // Radio Browser's stations near the person: the locale's country and language until the
    // person types others; an empty field is any.
    countryEdit_ = addEdit("countryEdit", 2);
    countryEdit_->setPlaceholderText(QStringLiteral("Any country"));
    countryEdit_->setToolTip(
        QStringLiteral("Radio Browser: only stations of this country (a two-letter code such as "
                       "DE); empty for any"));
    languageEdit_ = addEdit("languageEdit", 40);
    languageEdit_->setPlaceholderText(QStringLiteral("Any language"));
    languageEdit_->setToolTip(
        QStringLiteral("Radio Browser: only stations in this language (such as german); empty "
                       "for any"));
    everywhereBox_ = checkBox(sourceBox, "everywhereBox", QStringLiteral("Everywhere"), false);
    everywhereBox_->setToolTip(QStringLiteral("Radio Browser: stations of every country and "
                                              "language"));
    // Everywhere greys out the two narrowing fields but leaves their text alone, and
    // controlsToConfig() stores that text all the same. Switching Everywhere off brings the
    // earlier country and language back. Loading the box in configToControls() passes through here
    // too.
    connect(everywhereBox_, &QCheckBox::toggled, this, [this](bool everywhere) {
        countryEdit_->setEnabled(!everywhere);
        languageEdit_->setEnabled(!everywhere);
    });
    // Room for two wide capitals plus the frame and margins; the length limit of the field is two
    // characters.
    countryEdit_->setMaximumWidth(countryEdit_->fontMetrics().horizontalAdvance(u'W') * 4);
    languageEdit_->setMaximumWidth(languageEdit_->fontMetrics().horizontalAdvance(u'W') * 6);
    // One line with the server, so the dialog grows no taller.
    auto* radioBrowserLine = new QHBoxLayout;
    radioBrowserLine->setSpacing(4);
    radioBrowserLine->addWidget(radioBrowserEdit_, 1);
    radioBrowserLine->addWidget(countryEdit_);
    radioBrowserLine->addWidget(languageEdit_);
    radioBrowserLine->addWidget(everywhereBox_);
    sources->addLayout(radioBrowserLine, 2, 0, 1, 3);
    sources->addWidget(icecastEdit_, 3, 0, 1, 3);

    auto* form = new QGridLayout;
    form->setContentsMargins(8, 4, 6, 6);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(1);
    form->setColumnStretch(0, 1);

    form->addWidget(label(this, "directoryLabel", QString::fromLatin1(DirectoryCaption)), 0, 0, 1,
                    2);
    // Read-only for typing, but setText() still emits textChanged, so a directory that comes from
    // loading, the picker or OK is checked like any other.
    directoryEdit_ = new QLineEdit(this);
    directoryEdit_->setObjectName(QStringLiteral("directoryEdit"));
    directoryEdit_->setReadOnly(true);
    directoryEdit_->installEventFilter(this); // a click or a key opens the folder picker
    findButton_ = flatButton(this, "findButton", QStringLiteral("Find"));
    findButton_->setIcon(findIcon());
    findButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    findButton_->setToolTip(QString::fromLatin1(FindHint));
    auto* directoryRow = new QHBoxLayout;
    directoryRow->setSpacing(0);
    directoryRow->addWidget(directoryEdit_, 1);
    directoryRow->addWidget(findButton_);
    form->addLayout(directoryRow, 1, 0, 1, 2);

    auto* nickname = new QVBoxLayout;
    nickname->setSpacing(1);
    nickname->addWidget(label(this, "nicknameLabel", QStringLiteral("Chat Nickname:")));
    nicknameEdit_ = addEdit("nicknameEdit");
    nicknameEdit_->setMinimumWidth(105);
    nickname->addWidget(nicknameEdit_);
    // A registered account is logged in to as the chat connects; without one, none is.
    nickname->addWidget(
        label(this, "chatAccountLabel", QStringLiteral("Chat Account (if registered):")));
    chatAccountEdit_ = addEdit("chatAccountEdit");
    nickname->addWidget(chatAccountEdit_);
    nickname->addWidget(label(this, "chatPasswordLabel", QStringLiteral("Account Password:")));
    chatPasswordEdit_ = addEdit("chatPasswordEdit");
    chatPasswordEdit_->setEchoMode(QLineEdit::Password);
    nickname->addWidget(chatPasswordEdit_);
    auto* chatBoxes = new QVBoxLayout;
    chatBoxes->setSpacing(0);
    showMotdBox_ = checkBox(this, "showMotdBox", QStringLiteral("Always show MOTD"), true);
    hideJoinPartsBox_ =
        checkBox(this, "hideJoinPartsBox", QStringLiteral("Hide Join/Part Messages"), false);
    chatBoxes->addWidget(showMotdBox_);
    chatBoxes->addWidget(hideJoinPartsBox_);
    chatTimesBox_ =
        checkBox(this, "chatTimesBox", QStringLiteral("Time of Day on Chat Lines"), false);
    chatBoxes->addWidget(chatTimesBox_);
    auto* chatRow = new QHBoxLayout;
    chatRow->setContentsMargins(0, 4, 0, 0);
    chatRow->setSpacing(7);
    chatRow->addLayout(nickname, 1);
    chatRow->addLayout(chatBoxes);
    form->addLayout(chatRow, 2, 0, 1, 2);
    disableBannersBox_ =
        checkBox(this, "disableBannersBox", QStringLiteral("Disable Banner Ads"), false);
    form->addWidget(disableBannersBox_, 3, 0, 1, 2);

    // The spinning wheel shows over the proxy fields while discovery runs, as it always has.
    searchIndicator_ = new BusyIndicator(this);
    searchIndicator_->setObjectName(QStringLiteral("searchIndicator"));
    searchIndicator_->setFixedSize(48, 50);
    searchIndicator_->hide();
    // The wheel shares rows 3 to 5 of the left column with the banner box and the proxy address,
    // so showing or hiding it does not move the other controls.
    form->addWidget(searchIndicator_, 3, 0, 3, 1, Qt::AlignLeft | Qt::AlignVCenter);

    // The narrow fields on the right hold a few characters each; the room a wider dialog gives
    // goes to the left-hand column.
    const int narrowWidth = std::max(50, fontMetrics().horizontalAdvance(QString(7, '0')) + 10);
    // Places two captioned fields side by side and takes two grid rows: the captions go in the
    // given row, the fields in the one below. The pair at row 4 therefore fills rows 4 and 5, and
    // the next can start at 6. A new pair has to leave that second row free.
    const auto pair = [&](int row, const char* leftLabel, const QString& leftCaption,
                          QLineEdit* left, const char* rightLabel, const QString& rightCaption,
                          QLineEdit* right) {
        form->addWidget(label(this, leftLabel, leftCaption), row, 0);
        form->addWidget(label(this, rightLabel, rightCaption), row, 1);
        left->setMinimumWidth(170);
        right->setFixedWidth(narrowWidth);
        form->addWidget(left, row + 1, 0);
        form->addWidget(right, row + 1, 1, Qt::AlignLeft);
        form->setRowMinimumHeight(row, 0);
    };
    proxyAddressEdit_ = addEdit("proxyAddressEdit");
    proxyPortEdit_ = addEdit("proxyPortEdit", 5);
    pair(4, "proxyAddressLabel", QStringLiteral("Proxy Address (if needed)"), proxyAddressEdit_,
         "proxyPortLabel", QStringLiteral("Port"), proxyPortEdit_);
    proxyUserEdit_ = addEdit("proxyUserEdit");
    proxyPasswordEdit_ = addEdit("proxyPasswordEdit");
    proxyPasswordEdit_->setEchoMode(QLineEdit::Password);
    pair(6, "proxyUserLabel", QStringLiteral("Proxy Username (if needed)"), proxyUserEdit_,
         "proxyPasswordLabel", QStringLiteral("Password"), proxyPasswordEdit_);

    whyButton_ = flatButton(this, "whyButton",
                            QStringLiteral("Click here to find out why we're so darn nosey"));
    form->addWidget(whyButton_, 8, 0, 1, 2, Qt::AlignLeft);

    realNameEdit_ = addEdit("realNameEdit", 50);
    ageEdit_ = addEdit("ageEdit", 2);
    pair(9, "realNameLabel", QStringLiteral("Real Name"), realNameEdit_, "ageLabel",
         QStringLiteral("Age"), ageEdit_);
    emailEdit_ = addEdit("emailEdit");
    zipEdit_ = addEdit("zipEdit", 10);
    pair(11, "emailLabel", QStringLiteral("E-Mail Address"), emailEdit_, "zipLabel",
         QStringLiteral("Zip Code"), zipEdit_);
    notifyBox_ =
        checkBox(this, "notifyBox", QStringLiteral("Notify me when a new version comes out"), true);
    form->addWidget(notifyBox_, 13, 0, 1, 2);
    versionLabel_ = label(this, "versionLabel",
                          QStringLiteral("Hoot! Put together by the Tunemark crew, file version ") +
                              QStringLiteral(TUNEMARK_VERSION));
    // Hidden explicitly, so it stays out of sight when the dialog is shown, until eventFilter()
    // sees the phrase. Nothing in the dialog hides it again after that.
    versionLabel_->hide();
    form->addWidget(versionLabel_, 14, 0, 1, 2);
    // The empty row below the last control takes up spare height, so the rows above keep close
    // together in a taller dialog.
    form->setRowStretch(15, 1);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setFixedWidth(8);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("buttonPanel"));
    panel->setFixedWidth(ButtonPanelWidth);
    setColours(panel, palette::darkPanel, palette::lightText);
    okButton_ = flatButton(panel, "okButton", QStringLiteral("OK"));
    cancelButton_ = flatButton(panel, "cancelButton", QStringLiteral("Cancel"));
    aboutButton_ = flatButton(panel, "aboutButton", QStringLiteral("About"));
    for (QToolButton* button : {okButton_, cancelButton_, aboutButton_}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(25);
    }
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 0, 1, 2);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(okButton_);
    panelLayout->addWidget(cancelButton_);
    panelLayout->addSpacing(14);
    // The player is any program that takes a playlist as its only argument, so its name is a
    // setting here; the button panel has the room for it.
    auto* programLabel = label(panel, "playerProgramLabel", QStringLiteral("Player:"));
    playerProgramEdit_ = new QLineEdit(panel);
    playerProgramEdit_->setObjectName(QStringLiteral("playerProgramEdit"));
    playerProgramEdit_->setToolTip(QStringLiteral("File name of the player program"));
    auto* programField = new QVBoxLayout;
    programField->setContentsMargins(3, 0, 3, 0);
    programField->setSpacing(1);
    programField->addWidget(programLabel);
    programField->addWidget(playerProgramEdit_);
    panelLayout->addLayout(programField);
#ifdef Q_OS_WIN
    // The program name is fixed here and executableName() does not read the field. It is still
    // created, because other methods set its text without asking for the platform.
    programLabel->hide();
    playerProgramEdit_->hide();
#endif
    panelLayout->addStretch(1);
    panelLayout->addWidget(aboutButton_);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addLayout(choice);
    left->addWidget(sourceBox);
    left->addLayout(form, 1);
    outer->addLayout(left, 1);
    outer->addWidget(separator);
    outer->addWidget(panel);
    // The wheel was created before the proxy fields and would be painted beneath them; raising it
    // puts it on top.
    searchIndicator_->raise();
    resize(361, 321);

    // Flat buttons and boxes draw no focus of their own in every style; the keyboard's place
    // is marked on them.
    for (QWidget* control : findChildren<QWidget*>()) {
        // Only buttons that Tab can reach get a mark. The loop has to come after all controls are
        // made, since it works on the children that exist at this point.
        if (qobject_cast<QAbstractButton*>(control) && (control->focusPolicy() & Qt::TabFocus))
            FocusMark::add(*control);
    }

    // accept() and reject() both end in done(), as does Escape through QDialog, so saving and the
    // wait for a running search are handled in that one place.
    connect(okButton_, &QToolButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QToolButton::clicked, this, &QDialog::reject);
    connect(aboutButton_, &QToolButton::clicked, this, &SettingsDialog::showAbout);
    connect(whyButton_, &QToolButton::clicked, this, &SettingsDialog::showWhy);
    connect(findButton_, &QToolButton::clicked, this, &SettingsDialog::startDiscovery);
    // Each change of the directory text runs the check, whoever makes it. Code that sets the field
    // has to have busy_ or loading_ set if no message may appear.
    connect(directoryEdit_, &QLineEdit::textChanged, this, &SettingsDialog::checkDirectory);
    // A changed program name is checked against the directory as a changed directory is.
    connect(playerProgramEdit_, &QLineEdit::editingFinished, this, [this] {
        // isModified() is true only after typing, not after setText(), so a name filled in by
        // loading or discovery is not checked here.
        if (playerProgramEdit_->isModified() && !busy_ && !directoryEdit_->text().isEmpty()) {
            // Cleared before the check, because the warning box takes the keyboard away and
            // editingFinished can then come a second time; the same edit must not warn twice.
            playerProgramEdit_->setModified(false);
            checkDirectory();
        }
    });
}

// The candidates are worked out from the roots here, so the two lists stay in step. nextCandidate_
// counts through this list during a discovery.
void SettingsDialog::setSearchRoots(const QStringList& roots) {
    searchRoots_ = roots;
    candidates_ = discoveryCandidates(searchRoots_, QString::fromLatin1(SearchSubPath));
}

QString SettingsDialog::directoryText() const {
    return directoryEdit_->text();
}

// The program name in force, never empty: a blank field means the default. For example "  vlc "
// gives "vlc", and a field with only spaces gives the default name.
QString SettingsDialog::executableName() const {
#ifdef Q_OS_WIN
    return QString::fromLatin1(PlayerProgram);
#else
    const QString typed = playerProgramEdit_->text().trimmed();
    return typed.isEmpty() ? QString::fromLatin1(PlayerProgram) : typed;
#endif
}

// Asks whether the label itself is hidden rather than whether it is visible, so the answer does
// not depend on the dialog being on the screen.
bool SettingsDialog::versionLineShown() const {
    return !versionLabel_->isHidden();
}

// The title of the window the dialog belongs to, so that a message about the search carries the
// same name; without a parent or a title the built-in one is used.
QString SettingsDialog::programTitle() const {
    const QString parentTitle =
        parentWidget() ? parentWidget()->window()->windowTitle() : QString();
    return parentTitle.isEmpty() ? QStringLiteral(TUNEMARK_WINDOW_TITLE) : parentTitle;
}

// Shows the dialog and returns when it is closed. A second call while it is open does nothing,
// which matters because checkDirectory() may call this as well.
void SettingsDialog::openModal() {
    if (running_ || isVisible())
        return;
    // A warning kept back during loading appears before the dialog does. The exchange empties it
    // first, so it is shown once and not at each later opening.
    if (!setupWarning_.isEmpty())
        userInterface().showMessage(MessageKind::Warning, QStringLiteral("Tunemark"),
                                    std::exchange(setupWarning_, QString()));
    running_ = true;
    runModal(*this);
    running_ = false;
}

// Collects what the rest of the program needs from the controls, not from the settings file. A
// password is therefore only in it once the secret has been read into its field.
AppliedSettings SettingsDialog::appliedSettings() const {
    AppliedSettings applied;
    applied.personal.email = emailEdit_->text().toUtf8();
    applied.personal.realName = realNameEdit_->text().toUtf8();
    applied.personal.age = ageEdit_->text().toUtf8();
    applied.personal.zip = zipEdit_->text().toUtf8();
    applied.personal.notify = notifyBox_->isChecked() ? "1" : "0";
    applied.proxy.host = proxyAddressEdit_->text().trimmed().toUtf8();
    // A cleared port field means the port the field shows by default, not port 0.
    applied.proxy.port = proxyPortEdit_->text().trimmed().toUtf8();
    // Only the applied value gets this default; controlsToConfig() stores the port field as it
    // stands.
    if (applied.proxy.port.isEmpty())
        applied.proxy.port = "80";
    applied.proxy.user = proxyUserEdit_->text().toUtf8();
    applied.proxy.password = proxyPasswordEdit_->text().toUtf8();
    applied.showBanners = !disableBannersBox_->isChecked();
    applied.hideJoinParts = hideJoinPartsBox_->isChecked();
    applied.chatTimeStamps = chatTimesBox_->isChecked();
    applied.chatAccount = chatAccountEdit_->text().trimmed().toUtf8();
    applied.chatPassword = chatPasswordEdit_->text().toUtf8();
    return applied;
}

// Hands out the loaded settings without saving them. The flag is set first, so that a secret which
// arrives later knows that the settings went out without it and sends them again.
void SettingsDialog::applyLoadedSettings() {
    loadedApplied_ = true;
    emit settingsApplied(appliedSettings());
}

// The namespace is needed: a plain saveConfig would find this method, not the free function that
// writes the record.
void SettingsDialog::saveConfig() {
    if (!tunemark::saveConfig(config_))
        reportUnwrittenSettings();
}

// Fills the controls from the record and the settings, during construction and again at each
// opening. What was typed before a Cancel is thus replaced by the stored values.
void SettingsDialog::configToControls() {
    // The directory check needs the play path and the program name first.
    const bool handOff = readPlayPath() == PlayPath::HandOff;
    // Qt ignores unchecking the checked button of an exclusive pair; only checking the other one
    // changes the choice. Both are set, so one of the two calls has an effect whichever way the
    // choice goes.
    handOffButton_->setChecked(handOff);
    playHereButton_->setChecked(!handOff);
    playerProgramEdit_->setText(config_.playerProgram.isEmpty()
                                    ? QString::fromLatin1(PlayerProgram)
                                    : QFile::decodeName(config_.playerProgram));
    directoryEdit_->setText(QFile::decodeName(config_.playerFolder));
    nicknameEdit_->setText(QString::fromUtf8(config_.playerName).trimmed());
    // Written back at once, so that an empty name in the record becomes the default even if the
    // person never presses OK.
    config_.playerProgram = QFile::encodeName(executableName());
    config_.masterServer = DefaultMasterServer;

    showMotdBox_->setChecked(config_.hideMotd == 0);
    realNameEdit_->setText(QString::fromUtf8(readSetting(setting::RealName)));
    emailEdit_->setText(QString::fromUtf8(readSetting(setting::Email)));
    ageEdit_->setText(QString::fromUtf8(readSetting(setting::Age)));
    zipEdit_->setText(QString::fromUtf8(readSetting(setting::Zip)));
    notifyBox_->setChecked(!readSetting(setting::NoNotify));
    hideJoinPartsBox_->setChecked(readSetting(setting::HideJoinParts));
    chatTimesBox_->setChecked(readSetting(setting::ChatTimes));
    proxyAddressEdit_->setText(QString::fromUtf8(readSetting(setting::ProxyAddress)));
    proxyPortEdit_->setText(QString::fromUtf8(readSetting(setting::ProxyPort)));
    proxyUserEdit_->setText(QString::fromUtf8(readSetting(setting::ProxyUser)));
    // The keychain may answer after the settings were first applied; they apply again then.
    const bool wasApplied = loadedApplied_;
    // During construction wasApplied is false. If the answer comes at once, loadedApplied_ is
    // false too and nothing is sent, as applyLoadedSettings() will include the password. If it
    // comes after that call, loadedApplied_ has become true and the settings are sent again. At a
    // later opening both are true, so filling the fields applies nothing before OK.
    readSecretSetting(setting::ProxyPassword, this, [this, wasApplied](const QByteArray& password) {
        proxyPasswordEdit_->setText(QString::fromUtf8(password));
        if (loadedApplied_ && !wasApplied)
            emit settingsApplied(appliedSettings());
    });
    chatAccountEdit_->setText(QString::fromUtf8(readSetting(setting::ChatAccount)));
    readSecretSetting(setting::ChatPassword, this, [this, wasApplied](const QByteArray& password) {
        chatPasswordEdit_->setText(QString::fromUtf8(password));
        if (loadedApplied_ && !wasApplied)
            emit settingsApplied(appliedSettings());
    });
    disableBannersBox_->setChecked(readSetting(setting::BannersOff));
    const ListSource source = readListSource();
    // One of the three comparisons is true for a known source, and checking that button releases
    // the others.
    listServersButton_->setChecked(source == ListSource::ListServers);
    radioBrowserButton_->setChecked(source == ListSource::RadioBrowser);
    icecastButton_->setChecked(source == ListSource::IcecastDirectory);
    radioBrowserEdit_->setText(QString::fromUtf8(readSetting(setting::RadioBrowserServer)));
    icecastEdit_->setText(QString::fromUtf8(readSetting(setting::IcecastDirectory)));
    // The place the lists are narrowed to unless Everywhere is on.
    const RadioBrowserPlace place = chosenRadioBrowserPlace();
    countryEdit_->setText(place.countryCode);
    languageEdit_->setText(place.language);
    everywhereBox_->setChecked(readSetting(setting::RadioBrowserEverywhere));
}

// The reverse of configToControls(), run at OK: the settings are written here, while the record is
// only updated and is written by saveConfig() afterwards.
void SettingsDialog::controlsToConfig() {
    config_.playerProgram = QFile::encodeName(executableName());
    config_.masterServer = DefaultMasterServer;
    config_.hideMotd = showMotdBox_->isChecked() ? 0 : 1;
    // The writes are chained, so the first one that fails ends the chain and the person gets one
    // message instead of one for each setting. The settings after the failed one keep their old
    // stored values.
    const bool written =
        writeSetting(setting::RealName, realNameEdit_->text().toUtf8()) &&
        writeSetting(setting::Email, emailEdit_->text().toUtf8()) &&
        writeSetting(setting::Age, ageEdit_->text().toUtf8()) &&
        writeSetting(setting::Zip, zipEdit_->text().toUtf8()) &&
        writeSetting(setting::ProxyAddress, proxyAddressEdit_->text().toUtf8()) &&
        writeSetting(setting::ProxyPort, proxyPortEdit_->text().toUtf8()) &&
        writeSetting(setting::ProxyUser, proxyUserEdit_->text().toUtf8()) &&
        writeSetting(setting::NoNotify, !notifyBox_->isChecked()) &&
        writeSetting(setting::BannersOff, disableBannersBox_->isChecked()) &&
        writeSetting(setting::HideJoinParts, hideJoinPartsBox_->isChecked()) &&
        writeSetting(setting::ChatTimes, chatTimesBox_->isChecked()) &&
        writeSetting(setting::ChatAccount, chatAccountEdit_->text().trimmed().toUtf8()) &&
        writePlayPath(handOffButton_->isChecked() ? PlayPath::HandOff : PlayPath::InTunemark) &&
        writeListSource(radioBrowserButton_->isChecked() ? ListSource::RadioBrowser
                        : icecastButton_->isChecked()    ? ListSource::IcecastDirectory
                                                         : ListSource::ListServers) &&
        writeSetting(setting::RadioBrowserServer, radioBrowserEdit_->text().trimmed().toUtf8()) &&
        writeSetting(setting::IcecastDirectory, icecastEdit_->text().trimmed().toUtf8()) &&
        writeSetting(setting::RadioBrowserCountry, placeSettingText(countryEdit_->text())) &&
        writeSetting(setting::RadioBrowserLanguage, placeSettingText(languageEdit_->text())) &&
        writeSetting(setting::RadioBrowserEverywhere, everywhereBox_->isChecked());
    if (!written)
        reportUnwrittenSettings();
    // The secrets stand outside the chain because their outcome may come later, through the
    // callback. They are written even if a setting above failed, and each reports its own failure.
    writeSecretSetting(setting::ProxyPassword, proxyPasswordEdit_->text().toUtf8(), this,
                       [](bool stored) {
                           if (!stored)
                               reportUnwrittenSettings();
                       });
    writeSecretSetting(setting::ChatPassword, chatPasswordEdit_->text().toUtf8(), this,
                       [](bool stored) {
                           if (!stored)
                               reportUnwrittenSettings();
                       });

    QString directory = directoryEdit_->text();
    // An empty field becomes the file-system root and a missing closing separator is added:
    // "/opt/player" is stored as "/opt/player/".
    if (directory.isEmpty())
        directory = QString::fromLatin1(EmptyDirectory);
    if (!directory.endsWith(DirSeparator))
        directory.append(DirSeparator);
    directoryEdit_->setText(directory); // a change is checked like any other
    // The folder is taken from the field after the check has run, not from the local text, so the
    // record holds what the dialog shows.
    config_.playerFolder = QFile::encodeName(directoryEdit_->text());
    config_.playerName = nicknameEdit_->text().trimmed().toUtf8();
}

// Brings the directory text into its stored form and, when stations go to an outside player, warns
// if the program is not there. With the directory "/usr/bin" and the program "vlc" the field
// becomes "/usr/bin/" and the file looked for is "/usr/bin/vlc". During a discovery it does
// nothing, since the field is emptied and refilled then.
void SettingsDialog::checkDirectory() {
    if (busy_)
        return;
    // An emptied field names the file-system root, as an empty directory does at OK.
    QString text = directoryEdit_->text();
    if (text.isEmpty())
        text = QString::fromLatin1(EmptyDirectory);
    if (!text.endsWith(DirSeparator))
        text.append(DirSeparator);
    if (text != directoryEdit_->text()) {
        // Setting the text emits textChanged and so calls this method again. The flag makes that
        // inner call return at once, and the outer one goes on to check the corrected text.
        busy_ = true;
        directoryEdit_->setText(text);
        busy_ = false;
    }
    // Stations that play in Tunemark need no outside player, so a missing one is no news.
    if (!handOffButton_->isChecked())
        return;
    const QString exe = executableName();
    if (QFileInfo(text + exe).isFile())
        return;
    const QString warning =
        QStringLiteral("Warning: ") + exe + QStringLiteral(" not found in that directory");
    // During construction the warning is only noted, for openModal() to show, and the dialog is
    // marked as needing setup.
    if (loading_) {
        setupWarning_ = warning;
        needsSetup_ = true;
        return;
    }
    userInterface().showMessage(MessageKind::Warning, QStringLiteral("Tunemark"), warning);
    // If the check ran without the dialog on the screen, it is opened so that the person can
    // correct the directory straight away.
    if (!isVisible())
        openModal();
}

// An empty answer means no folder was chosen, and the field stays as it was. A chosen one goes
// through checkDirectory() by way of textChanged, which adds the closing separator.
void SettingsDialog::browseDirectory() {
    const QString chosen =
        userInterface().chooseFolder(QString::fromLatin1(PickerTitle), directoryEdit_->text());
    if (!chosen.isEmpty())
        directoryEdit_->setText(QDir::toNativeSeparators(chosen));
}

// Nothing is stored yet: the record starts with a player that is there, if any is, so the
// dialog shows it and a station plays even when the person leaves the dialog with Cancel.
void SettingsDialog::offerInstalledPlayer() {
    // No name of the person's own exists yet, hence the empty string. Only the record in memory is
    // changed; it reaches the file when the dialog is accepted.
    const auto found =
        firstPlayerIn(quickLookFolders(searchRoots_, QString::fromLatin1(SearchSubPath)),
                      programsToFind(QString()));
    if (!found)
        return;
    config_.playerFolder = QFile::encodeName(QDir::toNativeSeparators(found->directory));
    config_.playerProgram = QFile::encodeName(found->program);
}

// Starts the search behind the Find button. It returns at once; the handlers connected in the
// constructor carry it from one candidate to the next until discoveryFinished().
void SettingsDialog::startDiscovery() {
    if (busy_)
        return; // a search is running already
    // Set before the field is cleared, or clearing it would run the directory check. busy_
    // silences that check and discovering_ says that a search is under way; they are separate
    // because done() clears busy_ while the search is still winding down.
    busy_ = true;
    discovering_ = true;
    programsToFind_ = programsToFind(executableName());
    // foundRank_ needs no reset, because it is only compared while found_ holds something.
    found_.reset();
    // Kept to put back when nothing is found: a search that finds nothing takes nothing away.
    directoryBeforeSearch_ = directoryEdit_->text();
    directoryEdit_->clear();
    searchIndicator_->start();
    nextCandidate_ = 0;
    searchNextCandidate();
}

// Also the way out when there are no candidates at all: the first call then goes straight to the
// not-found message.
void SettingsDialog::searchNextCandidate() {
    if (nextCandidate_ >= candidates_.size()) {
        discoveryFinished();
        return;
    }
    // Several names make one pattern: the folder search takes ';' between them.
    search_->start(candidates_.at(nextCandidate_++), programsToFind_.join(QLatin1Char(';')));
}

// Ends a discovery that found a player, ran out of candidates or was cut short by closing the
// dialog. discovering_ is cleared first, so that the call to done() below closes the dialog
// instead of waiting for a search again.
void SettingsDialog::discoveryFinished() {
    discovering_ = false;
    searchIndicator_->stop();
    const bool cancelled = pendingResult_.has_value();
    // Read before the old directory is put back, as an empty field is the only sign that nothing
    // was found.
    const bool foundNothing = directoryEdit_->text().isEmpty();
    // After a Cancel the search was cut short, so "not found" would not be true.
    if (foundNothing && !cancelled)
        userInterface().showMessage(MessageKind::Information, programTitle(), notFoundText());
    if (foundNothing)
        directoryEdit_->setText(std::exchange(directoryBeforeSearch_, {}));
    // Cleared only after the old directory is back. When the search ran its course, busy_ is still
    // set at that moment and the restored text brings up no second message about a missing player.
    busy_ = false;
    if (cancelled)
        done(*std::exchange(pendingResult_, std::nullopt));
}

// With a single name to look for, the message just says that it is missing; with several it also
// tells which players could be installed.
QString SettingsDialog::notFoundText() const {
    if (programsToFind_.size() == 1)
        return programsToFind_.first() + QStringLiteral(" was not found");
    QStringList names = knownPlayerPrograms();
    // The last name is split off to follow the "or": the names a, b and c read "Install one of a,
    // b or c". The list must hold at least one name for this.
    const QString last = names.takeLast();
    const QString install = QStringLiteral("Install one of %1 or %2 (for example with \"sudo apt "
                                           "install mpv\"), then press Find again.")
                                .arg(names.join(QStringLiteral(", ")), last);
    // A player of the person's own was looked for first.
    if (!knownPlayerPrograms().contains(programsToFind_.first()))
        return QStringLiteral("%1 was not found, nor any other player. ")
                   .arg(programsToFind_.first()) +
               install;
    return QStringLiteral("No player was found. ") + install;
}

// The version is joined in by the preprocessor, so TUNEMARK_VERSION has to be a plain string
// literal.
void SettingsDialog::showAbout() {
    userInterface().showMessage(
        MessageKind::Information, QStringLiteral("About"),
        QStringLiteral("Tunemark\nMade by Corvane\nReleased 2024\n\nVersion " TUNEMARK_VERSION
                       "\n") +
            QString::fromLatin1(readSetting(setting::MakerPage)));
}

// The text lists field by field what is sent and when, so it has to be changed together with the
// message it describes.
void SettingsDialog::showWhy() {
    userInterface().showMessage(
        MessageKind::Information, QStringLiteral("Information"),
        QStringLiteral(
            "Don't worry, we're not going to sell your personal information to anyone. "
            "Your age and zip code only tell the advertisers who buy the banner space at the "
            "top of the window what kind of audience listens with Tunemark, as a whole. That "
            "banner space is what pays for development, the servers and the bandwidth.\n\n"
            "What is sent: at every start, one message to the message server with your e-mail "
            "address, real name, age and zip code as typed here, whether you want to hear of "
            "new versions, and a random code made at the first start; at exit, that code and "
            "how many minutes the program ran. Every field may be left empty. Both travel "
            "unencrypted. Nothing about what you listen to, search for or chat is sent."));
}

void SettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when the window is restored
    // after being minimised. Reloading then would throw away what the person has typed.
    if (!event->spontaneous()) {
        configToControls();
        // The keyboard starts at the play choice in force, where an arrow key changes it; the
        // first control of the chain would be "Play in Tunemark" whichever is chosen.
        (handOffButton_->isChecked() ? handOffButton_ : playHereButton_)
            ->setFocus(Qt::ActiveWindowFocusReason);
    }
}

// Each way of closing the dialog passes through here. OK stores the settings and tells the rest of
// the program before the dialog closes; any other result stores nothing.
void SettingsDialog::done(int result) {
    if (discovering_) {
        // A running search ends first; the dialog closes once it has stopped.
        busy_ = false;
        search_->stop();
        // The result waits for discoveryFinished(), which calls done() with it again. An OK
        // pressed during a search is therefore still saved, with the earlier directory. A further
        // OK or Cancel before that replaces the waiting result.
        pendingResult_ = result;
        return;
    }
    if (result == QDialog::Accepted) {
        // Copied before controlsToConfig() overwrites it; the comparison afterwards keeps
        // nicknameChanged from going out at an OK that left the name as it was.
        const QByteArray previousNickname = config_.playerName;
        controlsToConfig();
        saveConfig();
        emit settingsApplied(appliedSettings());
        if (config_.playerName != previousNickname)
            emit nicknameChanged(config_.playerName);
    }
    QDialog::done(result);
}

void SettingsDialog::keyPressEvent(QKeyEvent* event) {
    // Enter presses OK, as a dialog's default button would (the buttons here are flat tool
    // buttons, which a dialog does not press by itself); on a button that has the keyboard it
    // presses that one.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The cast gives null when a text field, a check box or nothing has the keyboard, and OK
        // is pressed then. A disabled button falls back to OK as well.
        auto* button = qobject_cast<QToolButton*>(focusWidget());
        (button && button->isEnabled() ? button : okButton_)->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Does two jobs: it turns a click or a key in the read-only directory field into the folder
// picker, and it collects the keys typed in the other watched fields for the version phrase.
// Returning true swallows the event, which only the picker cases do.
bool SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == directoryEdit_ && isVisible()) {
        if (event->type() == QEvent::MouseButtonPress) {
            browseDirectory();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Keys that move between fields or close the dialog keep doing so.
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Escape:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
                // Leaves the switch without opening the picker, and the event goes on to the field
                // as usual. Modifier keys are listed so that pressing Shift for Shift+Tab does not
                // open it.
                break;
            default:
                browseDirectory();
                return true;
            }
        }
    } else if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        // The buffer is shared by the watched fields, so it goes on when the keyboard moves to
        // another one. Keys are only noted here and still reach their field.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            keyBuffer_.clear();
        else if (key->key() == Qt::Key_Backspace)
            keyBuffer_.append(QChar('\b')); // a correction stays in the buffer
        else
            keyBuffer_.append(key->text());
        // The whole buffer must equal the phrase: other text typed since the last Enter, or a
        // correction within the phrase, prevents the match until Enter empties the buffer.
        if (keyBuffer_ == VersionPhrase)
            versionLabel_->show();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tunemark

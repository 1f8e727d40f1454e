/*
 * Offers a name search, station filters, a choice of place and the favourites buttons, and reports
 * their use through signals; it filters no stations itself. The controls hold the state:
 * stationFilter, place and everywhere read it from them, with no second copy to keep in step. The
 * owner puts values in through setStationFilter and setPlace, which silence the boxes so that a
 * value set by the program is not reported as the person's choice. Values outside the built-in
 * choices are added to their box when set.
 */
#include "mainwindow/stationsearchbar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tunemark {

namespace {

// One entry of a box: the caption is what the person reads, the value is the item data that
// place() returns.
struct Choice {
    QString caption;
    QString value;
};

// Compares by the rules of the user's locale. By plain character codes a name such as "Åland
// Islands" would come after those with Z.
void sortByCaption(QList<Choice>& choices) {
    std::sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
        return QString::localeAwareCompare(a.caption, b.caption) < 0;
    });
}

// Countries by their English names, each with its two-letter code, and languages by their
// English names: what Radio Browser keeps, as the system locale's place is read.
QList<Choice> countryChoices() {
    QList<Choice> choices;
    // Counting from 1 leaves out QLocale's entry for any territory, which is 0; the box has its
    // own "Any country" for that.
    for (int t = 1; t <= int(QLocale::LastTerritory); ++t) {
        const auto territory = QLocale::Territory(t);
        // Regions that are not countries have numeric codes, such as 001 for the world, so the
        // test for two letters drops them.
        const QString code = QLocale::territoryToCode(territory);
        if (code.size() == 2 && code[0].isLetter() && code[1].isLetter())
            choices.append({QLocale::territoryToString(territory), code.toUpper()});
    }
    sortByCaption(choices);
    return choices;
}

QList<Choice> languageChoices() {
    QList<Choice> choices;
    QStringList seen;
    // Starts after the C locale, which is no spoken language.
    for (int l = int(QLocale::C) + 1; l <= int(QLocale::LastLanguage); ++l) {
        const QString name = QLocale::languageToString(QLocale::Language(l));
        // The value is the name in lower case, so "German" is kept as "german". The same form
        // serves to find duplicates, and a language whose name was already taken is passed over.
        const QString value = name.toLower();
        if (name.isEmpty() || seen.contains(value))
            continue;
        seen.append(value);
        choices.append({name, value});
    }
    sortByCaption(choices);
    return choices;
}

// Shows the value among the box's choices, adding it when it is not one of them (a country
// or language typed in Configure).
void showChoice(QComboBox& box, const QString& value) {
    // MatchFixedString compares whole strings without regard to case, so "de" finds the entry "DE"
    // and no second one is added.
    int index = box.findData(value, Qt::UserRole, Qt::MatchFixedString);
    if (index < 0) {
        // With no better name at hand the value serves as its own caption. The entry is appended
        // after the sorted ones and stays in the box.
        box.addItem(value, value);
        index = box.count() - 1;
    }
    box.setCurrentIndex(index);
}

} // namespace

StationSearchBar::StationSearchBar(QWidget* parent) : QWidget(parent) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    rows->addLayout(row);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("stationSearch"));
    field_->setPlaceholderText(QStringLiteral("Find a server by name (Ctrl+F)"));
    field_->setToolTip(
        QStringLiteral("Type part of a server's name; Escape shows every server again"));
    field_->setClearButtonEnabled(true);
    // The filter lets eventFilter see Escape and Down before the field handles them.
    field_->installEventFilter(this);
    // textChanged also comes when the text is cleared by code, so emptying the field with Escape
    // or the clear button reports the empty search too.
    connect(field_, &QLineEdit::textChanged, this, &StationSearchBar::searchChanged);
    connect(field_, &QLineEdit::returnPressed, this, &StationSearchBar::playRequested);
    row->addWidget(field_, 1);

    // The filters of what a directory tells: codec and bit rate (Radio Browser and Icecast
    // directories), the last check of the stream (Radio Browser).
    bitrateBox_ = new QComboBox(this);
    bitrateBox_->setObjectName(QStringLiteral("bitrateFilter"));
    bitrateBox_->setToolTip(QStringLiteral("Show only servers of this bit rate or more"));
    bitrateBox_->addItem(QStringLiteral("Any bit rate"), 0);
    // The item data is the plain number, which setStationFilter searches for and stationFilter
    // returns. The entry for any bit rate holds 0, so as a lower bound it shuts nothing out.
    for (const int kbits : {64, 128, 192, 320})
        bitrateBox_->addItem(QStringLiteral("At least %1 kbit/s").arg(kbits), kbits);
    row->addWidget(bitrateBox_);
    codecBox_ = new QComboBox(this);
    codecBox_->setObjectName(QStringLiteral("codecFilter"));
    codecBox_->setToolTip(QStringLiteral("Show only servers that send this codec"));
    codecBox_->addItem(QStringLiteral("Any codec"), QString());
    for (const char* codec : {"MP3", "AAC", "AAC+", "OGG", "OPUS", "FLAC"})
        codecBox_->addItem(QLatin1String(codec), QLatin1String(codec));
    row->addWidget(codecBox_);
    hideBrokenBox_ = new QCheckBox(QStringLiteral("Hide broken"), this);
    hideBrokenBox_->setObjectName(QStringLiteral("hideBrokenFilter"));
    hideBrokenBox_->setToolTip(
        QStringLiteral("Hide the servers whose stream failed its directory's last check"));
    row->addWidget(hideBrokenBox_);
    // One handler serves all three controls and sends the whole filter, so the receiver need not
    // know which part changed. The combo boxes' activated comes from the person alone, but toggled
    // also follows setChecked, which is why setStationFilter has to block signals.
    const auto changed = [this] { emit stationFilterChanged(stationFilter()); };
    connect(bitrateBox_, &QComboBox::activated, this, changed);
    connect(codecBox_, &QComboBox::activated, this, changed);
    connect(hideBrokenBox_, &QCheckBox::toggled, this, changed);

    // Radio Browser's stations near the person, in a row of their own: the first one has no
    // room left at the window's smallest width. Alt+N reaches them from anywhere in the window.
    placeRow_ = new QWidget(this);
    placeRow_->setObjectName(QStringLiteral("placeRow"));
    auto* place = new QHBoxLayout(placeRow_);
    place->setContentsMargins(2, 0, 2, 2);
    place->setSpacing(4);
    rows->addWidget(placeRow_);
    auto* placeLabel = new QLabel(QStringLiteral("Stations &near:"), placeRow_);
    place->addWidget(placeLabel);
    countryBox_ = new QComboBox(placeRow_);
    countryBox_->setObjectName(QStringLiteral("countryFilter"));
    countryBox_->setToolTip(QStringLiteral("Show only the stations of this country"));
    countryBox_->addItem(QStringLiteral("Any country"), QString());
    for (const Choice& country : countryChoices())
        countryBox_->addItem(country.caption, country.value);
    languageBox_ = new QComboBox(placeRow_);
    languageBox_->setObjectName(QStringLiteral("languageFilter"));
    languageBox_->setToolTip(QStringLiteral("Show only the stations in this language"));
    languageBox_->addItem(QStringLiteral("Any language"), QString());
    for (const Choice& language : languageChoices())
        languageBox_->addItem(language.caption, language.value);
    // The longest names ("South Georgia and South Sandwich Islands") are cut rather than
    // widen the window.
    for (QComboBox* box : {countryBox_, languageBox_}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(16);
        place->addWidget(box);
    }
    // The buddy gives the label's Alt+N its effect: it moves the focus to the country box.
    placeLabel->setBuddy(countryBox_);
    everywhereBox_ = new QCheckBox(QStringLiteral("&Everywhere"), placeRow_);
    everywhereBox_->setObjectName(QStringLiteral("everywhereFilter"));
    everywhereBox_->setToolTip(QStringLiteral("Show the stations of every country and language"));
    place->addWidget(everywhereBox_);
    place->addStretch(1);
    connect(countryBox_, &QComboBox::activated, this, &StationSearchBar::placeChanged);
    connect(languageBox_, &QComboBox::activated, this, &StationSearchBar::placeChanged);
    // Ticking greys out the two boxes but leaves their choices in place, so unticking brings the
    // earlier country and language back into force.
    connect(everywhereBox_, &QCheckBox::toggled, this, [this](bool everywhere) {
        countryBox_->setEnabled(!everywhere);
        languageBox_->setEnabled(!everywhere);
        emit placeChanged();
    });

    exportButton_ = new QToolButton(this);
    exportButton_->setObjectName(QStringLiteral("exportFavouritesButton"));
    exportButton_->setText(QStringLiteral("Export Favorites"));
    exportButton_->setToolTip(
        QStringLiteral("Save your favorites as a playlist other players open"));
    // A click opens the menu at once; the button has no action of its own, and the export starts
    // from the entry chosen.
    exportButton_->setPopupMode(QToolButton::InstantPopup);
    // Some styles draw the menu arrow over the caption; the arrow goes beside it instead.
    exportButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    exportButton_->setStyleSheet(
        QStringLiteral("QToolButton { padding-right: 14px; }"
                       "QToolButton::menu-indicator { subcontrol-position: right center; "
                       "subcontrol-origin: padding; right: 2px; }"));
    // setMenu does not take ownership of the menu, so the button is made its parent here to have
    // it freed.
    auto* formats = new QMenu(exportButton_);
    QAction* m3u = formats->addAction(QStringLiteral("As M3U Playlist..."));
    m3u->setObjectName(QStringLiteral("exportM3u"));
    QAction* pls = formats->addAction(QStringLiteral("As PLS Playlist..."));
    pls->setObjectName(QStringLiteral("exportPls"));
    connect(m3u, &QAction::triggered, this, [this] { emit exportRequested(PlaylistFormat::M3u); });
    connect(pls, &QAction::triggered, this, [this] { emit exportRequested(PlaylistFormat::Pls); });
    exportButton_->setMenu(formats);
    row->addWidget(exportButton_);

    importButton_ = new QToolButton(this);
    importButton_->setObjectName(QStringLiteral("importFavouritesButton"));
    importButton_->setText(QStringLiteral("Import Favorites..."));
    importButton_->setToolTip(
        QStringLiteral("Add the favorites of another copy of the program (its favors.txt)"));
    connect(importButton_, &QToolButton::clicked, this, &StationSearchBar::importRequested);
    row->addWidget(importButton_);

    addStationButton_ = new QToolButton(this);
    addStationButton_->setObjectName(QStringLiteral("addStationButton"));
    addStationButton_->setText(QStringLiteral("Add a station..."));
    addStationButton_->setToolTip(
        QStringLiteral("Add a station of your own by the address of its stream (Ctrl+N)"));
    connect(addStationButton_, &QToolButton::clicked, this,
            &StationSearchBar::addStationRequested);
    row->addWidget(addStationButton_);
}

// Shows a filter without reporting a change. The blockers last until the end of the function, so
// they cover the check box as well.
void StationSearchBar::setStationFilter(const StationFilter& filter) {
    const QSignalBlocker bitrateQuiet(bitrateBox_);
    const QSignalBlocker codecQuiet(codecBox_);
    const QSignalBlocker brokenQuiet(hideBrokenBox_);
    int bitrate = bitrateBox_->findData(filter.minBitrate);
    // A bit rate that is not offered, such as 96, gets an entry "At least 96 kbit/s" at the end of
    // the list. Without it the index would stay at -1 and stationFilter would lose the value.
    if (bitrate < 0) {
        bitrateBox_->addItem(QStringLiteral("At least %1 kbit/s").arg(filter.minBitrate),
                             filter.minBitrate);
        bitrate = bitrateBox_->count() - 1;
    }
    bitrateBox_->setCurrentIndex(bitrate);
    const QString codec = QString::fromUtf8(filter.codec);
    // The match ignores case but takes the whole string literally, so "aac+" finds "AAC+" and not
    // "AAC". An unknown codec is added under its own name.
    int codecIndex = codecBox_->findData(codec, Qt::UserRole, Qt::MatchFixedString);
    if (codecIndex < 0) {
        codecBox_->addItem(codec, codec);
        codecIndex = codecBox_->count() - 1;
    }
    codecBox_->setCurrentIndex(codecIndex);
    hideBrokenBox_->setChecked(filter.hideBroken);
}

// Builds the filter from what the controls show now. The values go in by position: bit rate,
// codec, then whether broken streams are hidden.
StationFilter StationSearchBar::stationFilter() const {
    return {bitrateBox_->currentData().toInt(), codecBox_->currentData().toString().toUtf8(),
            hideBrokenBox_->isChecked()};
}

void StationSearchBar::setPlaceShown(bool shown) {
    placeRow_->setVisible(shown);
}

// Shows a place without emitting placeChanged. The blocked toggled signal also keeps the handler
// from the constructor from running, so the two boxes are enabled or disabled by hand at the end;
// leaving that out would let them disagree with the tick.
void StationSearchBar::setPlace(const RadioBrowserPlace& chosen, bool everywhere) {
    const QSignalBlocker countryQuiet(countryBox_);
    const QSignalBlocker languageQuiet(languageBox_);
    const QSignalBlocker everywhereQuiet(everywhereBox_);
    showChoice(*countryBox_, chosen.countryCode);
    showChoice(*languageBox_, chosen.language);
    everywhereBox_->setChecked(everywhere);
    countryBox_->setEnabled(!everywhere);
    languageBox_->setEnabled(!everywhere);
}

// Gives the chosen country and language even while "Everywhere" is ticked, so a caller has to ask
// everywhere() as well before it narrows anything.
RadioBrowserPlace StationSearchBar::place() const {
    return {countryBox_->currentData().toString(), languageBox_->currentData().toString()};
}

bool StationSearchBar::everywhere() const {
    return everywhereBox_->isChecked();
}

// With the old text selected, the first key typed replaces it.
void StationSearchBar::focusField() {
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

// Returning true keeps the key from the field. Down asks the owner to move on to the grid, and
// events not dealt with here take their usual way.
bool StationSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Escape is taken just while there is text to clear. In an empty field it passes on, so it
        // keeps the meaning it has elsewhere in the window.
        if (key == Qt::Key_Escape && !field_->text().isEmpty()) {
            field_->clear();
            return true;
        }
        if (key == Qt::Key_Down) {
            emit gridRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tunemark

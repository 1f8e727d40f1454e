#include "mainwindow/stationsearchbar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>

namespace tunemark {

StationSearchBar::StationSearchBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("stationSearch"));
    field_->setPlaceholderText(QStringLiteral("Find a server by name (Ctrl+F)"));
    field_->setToolTip(
        QStringLiteral("Type part of a server's name; Escape shows every server again"));
    field_->setClearButtonEnabled(true);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, &StationSearchBar::searchChanged);
    connect(field_, &QLineEdit::returnPressed, this, &StationSearchBar::playRequested);
    row->addWidget(field_, 1);

    // The filters of what a directory tells: codec and bit rate (Radio Browser and Icecast
    // directories), the last check of the stream (Radio Browser).
    bitrateBox_ = new QComboBox(this);
    bitrateBox_->setObjectName(QStringLiteral("bitrateFilter"));
    bitrateBox_->setToolTip(QStringLiteral("Show only servers of this bit rate or more"));
    bitrateBox_->addItem(QStringLiteral("Any bit rate"), 0);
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
    const auto changed = [this] { emit stationFilterChanged(stationFilter()); };
    connect(bitrateBox_, &QComboBox::activated, this, changed);
    connect(codecBox_, &QComboBox::activated, this, changed);
    connect(hideBrokenBox_, &QCheckBox::toggled, this, changed);

    exportButton_ = new QToolButton(this);
    exportButton_->setObjectName(QStringLiteral("exportFavouritesButton"));
    exportButton_->setText(QStringLiteral("Export Favorites"));
    exportButton_->setToolTip(
        QStringLiteral("Save your favorites as a playlist other players open"));
    exportButton_->setPopupMode(QToolButton::InstantPopup);
    // Some styles draw the menu arrow over the caption; the arrow goes beside it instead.
    exportButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    exportButton_->setStyleSheet(
        QStringLiteral("QToolButton { padding-right: 14px; }"
                       "QToolButton::menu-indicator { subcontrol-position: right center; "
                       "subcontrol-origin: padding; right: 2px; }"));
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
}

void StationSearchBar::setStationFilter(const StationFilter& filter) {
    const QSignalBlocker bitrateQuiet(bitrateBox_);
    const QSignalBlocker codecQuiet(codecBox_);
    const QSignalBlocker brokenQuiet(hideBrokenBox_);
    int bitrate = bitrateBox_->findData(filter.minBitrate);
    if (bitrate < 0) {
        bitrateBox_->addItem(QStringLiteral("At least %1 kbit/s").arg(filter.minBitrate),
                             filter.minBitrate);
        bitrate = bitrateBox_->count() - 1;
    }
    bitrateBox_->setCurrentIndex(bitrate);
    const QString codec = QString::fromUtf8(filter.codec);
    int codecIndex = codecBox_->findData(codec, Qt::UserRole, Qt::MatchFixedString);
    if (codecIndex < 0) {
        codecBox_->addItem(codec, codec);
        codecIndex = codecBox_->count() - 1;
    }
    codecBox_->setCurrentIndex(codecIndex);
    hideBrokenBox_->setChecked(filter.hideBroken);
}

StationFilter StationSearchBar::stationFilter() const {
    return {bitrateBox_->currentData().toInt(), codecBox_->currentData().toString().toUtf8(),
            hideBrokenBox_->isChecked()};
}

void StationSearchBar::focusField() {
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

bool StationSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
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

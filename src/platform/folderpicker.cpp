// The folder picker: a folder tree over the file system, placed over the window that asked.
#include "platform/folderpicker.h"

#include "platform/dialogrunner.h"
#include "platform/pathshorten.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace tunemark {

FolderPicker::FolderPicker(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("folderPicker"));
    setWindowTitle(QStringLiteral("Browse for Folder"));
    resize(320, 380);

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    model_->setRootPath(QDir::rootPath());

    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    tree_ = new QTreeView(this);
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    for (int column = 1; column < model_->columnCount(); ++column)
        tree_->hideColumn(column);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(tree_, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    layout->addWidget(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton_ = buttons->button(QDialogButtonBox::Ok);
    okButton_->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &FolderPicker::updateSelection);
    // The tree fills in as folders are read, which pushes the preselected folder out of view;
    // it is brought back until the person moves through the tree.
    follow_ = new QTimer(this);
    follow_->setSingleShot(true);
    follow_->setInterval(20);
    connect(follow_, &QTimer::timeout, this, &FolderPicker::showCurrentFolder);
    // A running timer is left to run: in a busy folder rows come and go faster than the timer's
    // interval, and starting it anew at each change would put the scroll off for as long as
    // the folder stays busy.
    const auto followSoon = [this] {
        if (followPreselected_ && !follow_->isActive())
            follow_->start();
    };
    connect(model_, &QFileSystemModel::directoryLoaded, this, followSoon);
    connect(model_, &QAbstractItemModel::rowsInserted, this, followSoon);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, followSoon);
    connect(model_, &QAbstractItemModel::layoutChanged, this, followSoon);
    tree_->viewport()->installEventFilter(this);
    tree_->installEventFilter(this);
}

void FolderPicker::showCurrentFolder() {
    if (!tree_->currentIndex().isValid())
        return;
    tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
    // A tree that still lays out its rows scrolls nowhere; it is tried again shortly, a few
    // times at most in a row.
    if (currentFolderInView())
        followTries_ = 0;
    else if (followPreselected_ && isVisible() && ++followTries_ < 50)
        follow_->start();
}

// The whole row has to lie inside the viewport. A row without a layout has an empty rectangle,
// which counts as out of view.
bool FolderPicker::currentFolderInView() const {
    const QModelIndex current = tree_->currentIndex();
    return current.isValid() && tree_->viewport()->rect().contains(tree_->visualRect(current));
}

// Only takes note of the input: the base class gets each event afterwards, so the tree still
// reacts to it.
bool FolderPicker::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        followPreselected_ = false;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void FolderPicker::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Laid out only now: the view can scroll to the folder.
    showCurrentFolder();
    if (followPreselected_)
        follow_->start();
}

FolderPicker::~FolderPicker() = default;

// The dialog can be used again, so everything left from the last run is reset before the
// preselection. directory_ changes only on success; after a cancel it still holds the folder set
// before.
bool FolderPicker::browse() {
    title_->setText(titleText_);
    tree_->expand(model_->index(QDir::rootPath()));
    tree_->selectionModel()->clearCurrentIndex();
    // Clearing the current index signals a change only if there was one, so button and status line
    // are reset by hand as well.
    okButton_->setEnabled(false);
    status_->clear();
    followPreselected_ = false;
    followTries_ = 0;
    // An empty or vanished directory leaves nothing selected, and OK stays off until a folder is
    // picked.
    if (!directory_.isEmpty() && QFileInfo(directory_).isDir()) {
        selectPath(directory_);
        followPreselected_ = true;
    }
    placeOverForegroundWindow();

    if (runModal(*this) != QDialog::Accepted)
        return false;
    const QString chosen = selectedPath();
    // The folder may have been removed while the dialog was open.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return false;
    directory_ = chosen;
    return true;
}

// Centres the picker across the window and sets it a quarter of the way down. Over an 800 x 600
// window at (100, 100), a picker 320 wide goes to x = 100 + 480 / 2 = 340 and y = 100 + 150 = 250.
void FolderPicker::placeOverForegroundWindow() {
    const QWidget* foreground = QApplication::activeWindow();
    if (!foreground || foreground == this)
        foreground = parentWidget() ? parentWidget()->window() : nullptr;
    // With no window to go by, the position is left as it is.
    if (!foreground)
        return;
    const QRect over = foreground->frameGeometry();
    move(over.x() + (over.width() - width()) / 2, over.y() + over.height() / 4);
}

QString FolderPicker::selectedPath() const {
    const QModelIndex current = tree_->currentIndex();
    return current.isValid() ? model_->filePath(current) : QString();
}

void FolderPicker::selectPath(const QString& path) {
    const QModelIndex index = model_->index(QDir::cleanPath(path));
    // A path the model can't find leaves the present selection alone.
    if (!index.isValid())
        return;
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
    updateSelection(); // the index may have been current already
}

QString FolderPicker::statusText() const {
    return status_->text();
}

bool FolderPicker::okEnabled() const {
    return okButton_->isEnabled();
}

void FolderPicker::updateSelection() {
    const QString path = selectedPath();
    status_->setText(shortenPath(QDir::toNativeSeparators(path), 35, QDir::separator()));
    // Checked on disk as well, since the model may still list a folder that is gone.
    okButton_->setEnabled(!path.isEmpty() && QFileInfo(path).isDir());
}

} // namespace tunemark

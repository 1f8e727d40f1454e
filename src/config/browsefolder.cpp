/*
 * Runs a modal folder tree and hands back the folder picked in it. Browse() resets the widgets,
 * preselects Directory, places the window and runs it, and writes the result to Directory only on
 * success. The tree's current index is the sole record of the choice: selectedPath() reads it, and
 * a change to it goes through selectionChanged(), which updates the status line and the OK button
 * and then tells listeners.
 */
#include "config/browsefolder.h"

#include "config/pathshorten.h"
#include "mainwindow/dialogrunner.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace tunemark {

TBrowseFolder::TBrowseFolder(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TBrowseFolder"));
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
    // Column 0 holds the folder name and stays; the file details in the later columns are hidden.
    for (int column = 1; column < model_->columnCount(); ++column)
        tree_->hideColumn(column);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(tree_, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    layout->addWidget(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // This must follow setModel(), which gives the view a new selection model; a connection to an
    // earlier one would miss the changes.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TBrowseFolder::selectionChanged);
}

TBrowseFolder::~TBrowseFolder() = default;

bool TBrowseFolder::Browse() {
    title_->setText(Title);
    status_->setVisible(ShowPathInStatusArea);
    tree_->expand(model_->index(QDir::rootPath()));
    // The dialog can be run again, so the last run's choice is dropped before Directory is tried.
    // If Directory names no folder, the run starts with nothing selected and OK disabled.
    tree_->selectionModel()->clearCurrentIndex();
    ok_->setEnabled(false);
    status_->clear();
    if (!Directory.isEmpty() && QFileInfo(Directory).isDir())
        selectPath(Directory);
    placeOverForegroundWindow();
    emit OnInitialized();

    if (RunModal(*this) != QDialog::Accepted)
        return false;
    // The folder is checked again because it may have vanished while the dialog was open. A false
    // return leaves Directory as it was.
    const QString chosen = selectedPath();
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return false;
    Directory = chosen;
    return true;
}

void TBrowseFolder::placeOverForegroundWindow() {
    const QWidget* foreground = QApplication::activeWindow();
    if (!foreground || foreground == this)
        foreground = parentWidget() ? parentWidget()->window() : nullptr;
    if (!foreground)
        return;
    // Centres the dialog across the window and puts its top a quarter of the way down. Over a
    // window at (100, 100) of 800 by 600, a dialog 320 wide goes to x = 100 + 240 = 340 and y =
    // 100 + 150 = 250.
    const QRect over = foreground->frameGeometry();
    move(over.x() + (over.width() - width()) / 2, over.y() + over.height() / 4);
}

QString TBrowseFolder::selectedPath() const {
    const QModelIndex current = tree_->currentIndex();
    return current.isValid() ? model_->filePath(current) : QString();
}

void TBrowseFolder::selectPath(const QString& path) {
    const QModelIndex index = model_->index(QDir::cleanPath(path));
    if (!index.isValid())
        return;
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
    selectionChanged(); // the index may have been current already
}

QString TBrowseFolder::statusText() const {
    return status_->text();
}

bool TBrowseFolder::okEnabled() const {
    return ok_->isEnabled();
}

void TBrowseFolder::selectionChanged() {
    const QString path = selectedPath();
    // Only the status line gets the shortened path with native separators; the signal below
    // carries the full path as the model gives it, or an empty string when nothing is selected.
    if (ShowPathInStatusArea)
        status_->setText(ShortenPath(QDir::toNativeSeparators(path), 35, QDir::separator()));
    ok_->setEnabled(!path.isEmpty() && QFileInfo(path).isDir());
    emit OnSelectionChanged(path);
}

} // namespace tunemark

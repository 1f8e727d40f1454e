/*
 * Shows the history in a list view and acts on the view's current row. The window keeps no title
 * or row of its own: each action asks currentRow() and reads the entry from the history at that
 * moment, so rows that move as titles arrive cannot leave it with an outdated one. Changes go
 * through the history, whose signals come back to showButtons() and bring the buttons up to date.
 * Results are told through noted(), except a failed export, which gets a message box.
 */
#include "playback/titlehistorywindow.h"

#include "platform/seams.h"
#include "platform/wholefile.h"
#include "playback/titlehistory.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace tunemark {

// The window holds a reference to the history and the view does not take ownership of the model,
// so the history must outlive the window.
TitleHistoryWindow::TitleHistoryWindow(TitleHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history) {
    setObjectName(QStringLiteral("titleHistoryWindow"));
    setWindowTitle(QStringLiteral("Titles heard"));
    resize(520, 420);

    auto* hint =
        new QLabel(QStringLiteral("The last %1 titles, newest first. Tick a title to like it.")
                       .arg(TitleHistory::MaxEntries),
                   this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("titleList"));
    list_->setModel(&history_);
    // Lets the view measure one row for all, which keeps the layout of up to 1000 rows cheap.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    hint->setBuddy(list_);

    const auto button = [this](const char* name, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        return b;
    };
    copy_ = button("copyTitleButton", QStringLiteral("&Copy"),
                   QStringLiteral("Copy the title (Ctrl+C)"));
    lookUp_ = button("lookUpButton", QStringLiteral("&Look up"),
                     QStringLiteral("Search MusicBrainz for the recording in your web browser "
                                    "(Enter)"));
    like_ = button("likeButton", QStringLiteral("L&ike"),
                   QStringLiteral("Mark the title as liked, or not (Space)"));
    export_ = button("exportButton", QStringLiteral("&Export..."),
                     QStringLiteral("Save the list as text, or as CSV for a spreadsheet"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy_);
    buttons->addWidget(lookUp_);
    buttons->addWidget(like_);
    buttons->addStretch();
    buttons->addWidget(export_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    connect(copy_, &QPushButton::clicked, this, &TitleHistoryWindow::copyCurrent);
    connect(lookUp_, &QPushButton::clicked, this, &TitleHistoryWindow::lookUpCurrent);
    connect(like_, &QPushButton::clicked, this, &TitleHistoryWindow::toggleLikedCurrent);
    connect(export_, &QPushButton::clicked, this, &TitleHistoryWindow::exportTitles);
    // Activating a row, by Enter or as the platform's mouse habit has it, does the same as the
    // Look up button.
    connect(list_, &QListView::activated, this, &TitleHistoryWindow::lookUpCurrent);
    auto* copyKey = new QAction(this);
    copyKey->setShortcut(QKeySequence::Copy);
    // The shortcut works while the focus is on this window or a widget in it, such as the list. It
    // takes effect only because the action is added to the window below.
    copyKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyKey, &QAction::triggered, this, &TitleHistoryWindow::copyCurrent);
    addAction(copyKey);

    // setModel() creates the selection model, so this connection has to come after it; another
    // setModel() call would need the connection made again.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TitleHistoryWindow::showButtons);
    // A reset clears the current row without currentChanged, the first inserted title makes the
    // export possible, and a changed mark alters the Like button's text. Removed rows need no
    // connection, since the history removes one only just before it inserts another.
    connect(&history_, &QAbstractItemModel::modelReset, this, &TitleHistoryWindow::showButtons);
    connect(&history_, &QAbstractItemModel::rowsInserted, this, &TitleHistoryWindow::showButtons);
    connect(&history_, &QAbstractItemModel::dataChanged, this, &TitleHistoryWindow::showButtons);
    showButtons();
}

// The result is -1 when no row is current; callers must test for it, because entry() throws for a
// row out of range.
int TitleHistoryWindow::currentRow() const {
    const QModelIndex current = list_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

QString TitleHistoryWindow::currentTitle() const {
    const int row = currentRow();
    return row < 0 ? QString() : history_.entry(row).title;
}

void TitleHistoryWindow::showButtons() {
    const int row = currentRow();
    copy_->setEnabled(row >= 0);
    lookUp_->setEnabled(row >= 0);
    like_->setEnabled(row >= 0);
    like_->setText(row >= 0 && history_.entry(row).liked ? QStringLiteral("Un&like")
                                                         : QStringLiteral("L&ike"));
    export_->setEnabled(history_.size() > 0);
}

void TitleHistoryWindow::copyCurrent() {
    const QString title = currentTitle();
    // The Ctrl+C action stays enabled when the Copy button is not, so this can run with no row
    // chosen; the clipboard then keeps what it has.
    if (title.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(title);
    emit noted(QStringLiteral("Title copied"));
}

void TitleHistoryWindow::lookUpCurrent() {
    const QString title = currentTitle();
    if (title.isEmpty())
        return;
    if (!systemServices().openUrl(recordingSearchUrl(title)))
        emit noted(QStringLiteral("No web browser opened the search"));
}

void TitleHistoryWindow::toggleLikedCurrent() {
    const int row = currentRow();
    // The button's text is not touched here: setLiked() emits dataChanged, and that runs
    // showButtons().
    if (row >= 0)
        history_.setLiked(row, !history_.entry(row).liked);
}

void TitleHistoryWindow::exportTitles() {
    const QString path =
        userInterface().chooseSaveFile(QStringLiteral("Export the titles heard"),
                                       QDir::home().filePath(QStringLiteral("Titles heard.txt")));
    if (path.isEmpty())
        return;
    // The name alone decides the format: "List.CSV" gives CSV, while "Titles heard.txt" or a name
    // without an ending gives text.
    const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    const QByteArray content =
        csv ? titlesAsCsv(history_.entries()) : titlesAsText(history_.entries());
    if (const auto error = writeWholeFile(path, content)) {
        userInterface().showMessage(
            MessageKind::Error, QStringLiteral("Export"),
            QStringLiteral("The titles could not be saved in %1: %2").arg(path, *error));
        return;
    }
    emit noted(QStringLiteral("Saved %1").arg(path));
}

} // namespace tunemark

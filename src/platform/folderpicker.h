// The folder picker behind UserInterface::chooseFolder: the desktop's folder tree with a title
// and a status line, as a dialog of our own so it looks the same on every desktop.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTimer;
class QTreeView;

namespace tunemark {

// A tree of the file system's folders with a title above it and a status line showing the
// selected path. OK is enabled only while a folder is selected.
class FolderPicker final : public QDialog {
    Q_OBJECT
public:
    explicit FolderPicker(QWidget* owner = nullptr);
    ~FolderPicker() override;

    // Preselected when it names a folder; the chosen folder after browse() returned true.
    QString directory() const { return directory_; }
    void setDirectory(const QString& directory) { directory_ = directory; }
    void setTitle(const QString& title) { titleText_ = title; }

    // Shows the picker modally (through the dialog runner); true when a folder was chosen.
    bool browse();

    // The selection, status line and OK button, as the person sees them.
    QString selectedPath() const;
    void selectPath(const QString& path);
    QString statusText() const;
    bool okEnabled() const;
    // The selected folder's row is in view.
    bool currentFolderInView() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCurrentFolder();
    void updateSelection();
    void placeOverForegroundWindow();

    QString directory_;
    QString titleText_;
    QFileSystemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* okButton_ = nullptr;
    bool followPreselected_ = false; // keep the preselected folder in view while the tree fills
    QTimer* follow_ = nullptr;
    int followTries_ = 0;
};

} // namespace tunemark

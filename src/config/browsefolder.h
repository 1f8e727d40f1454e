#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

namespace tunemark {

// The folder picker: a tree of the file system's folders with a title above it and a status
// line showing the selected path. OK is enabled only while a folder is selected.
class FolderPicker : public QDialog {
    Q_OBJECT
public:
    explicit FolderPicker(QWidget* owner = nullptr);
    ~FolderPicker() override;

    QString directory; // preselected when it names a folder; the chosen folder after Browse()
    QString title;
    bool showPathInStatusArea = true;

    // Shows the picker modally (through the dialog runner); true when a folder was chosen.
    bool browse();

    // The selection, status line and OK button, as the person sees them.
    QString selectedPath() const;
    void selectPath(const QString& path);
    QString statusText() const;
    bool okEnabled() const;

signals:
    void onInitialized();
    void onSelectionChanged(const QString& path);

private:
    void selectionChanged();
    void placeOverForegroundWindow();

    QFileSystemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace tunemark

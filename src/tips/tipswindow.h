#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// The small always-on-top window of hints on using the station list, with links to the maker's
// help and contact pages and the choice whether it opens at every start.
namespace tunemark {

class TipsWindow final : public QDialog {
    Q_OBJECT
public:
    // Reads showtips for the check box; shows nothing yet.
    explicit TipsWindow(QWidget* parent = nullptr);

    // At start: opens the window unless the user has turned it off.
    void showAtStart();
    // The help button: opens it again, whatever the setting.
    void showTips();

    QCheckBox& startCheckBox() const { return *startBox_; }
    QPushButton& closeButton() const { return *closeButton_; }
    QLabel& helpLink() const { return *helpLink_; }
    QLabel& contactLink() const { return *contactLink_; }

private:
    void startBoxClicked(bool checked);

    QCheckBox* startBox_;
    QPushButton* closeButton_;
    QLabel* helpLink_;
    QLabel* contactLink_;
};

} // namespace tunemark

// Every title kept in the history, with what can be done with one: copy it, look it up,
// like it; and the whole list exported as text or CSV.
#pragma once

#include <QWidget>

class QListView;
class QPushButton;

namespace tunemark {

class TitleHistory;

class TitleHistoryWindow final : public QWidget {
    Q_OBJECT
public:
    explicit TitleHistoryWindow(TitleHistory& history, QWidget* parent = nullptr);

    QListView& list() const { return *list_; }
    QPushButton& copyButton() const { return *copy_; }
    QPushButton& lookUpButton() const { return *lookUp_; }
    QPushButton& likeButton() const { return *like_; }
    QPushButton& exportButton() const { return *export_; }

    // The title chosen in the list; empty when none is.
    QString currentTitle() const;
    void copyCurrent();
    // Opens a MusicBrainz search for the chosen title through the system seam.
    void lookUpCurrent();
    void toggleLikedCurrent();
    // Asks where to (the save dialog of the person seam) and writes text, or CSV for a name
    // that ends in ".csv".
    void exportTitles();

signals:
    // What happened, for the strip's status place.
    void noted(const QString& text);

private:
    void showButtons();
    int currentRow() const;

    TitleHistory& history_;
    QListView* list_;
    QPushButton* copy_;
    QPushButton* lookUp_;
    QPushButton* like_;
    QPushButton* export_;
};

} // namespace tunemark

/*
 * Declares the window that puts genre selection and station handling on top of the generic frame,
 * answering the base's genre and display-option calls with its own state.
 */
#pragma once

#include "mainwindow/cv_main.h"

#include <QString>

class QButtonGroup;
class QToolButton;

namespace tunemark {

// The program's window: genre buttons, the station grid's handlers and the radio-specific
// captions over the generic frame.
class MainWindow : public MainWindowBase {
    Q_OBJECT
public:
    explicit MainWindow(const Options& options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    struct Genre {
        int tag = 1;
        QString caption;
    };
    // Replaces the base's fixed 1, so the query sees the button that is checked at the moment it
    // asks.
    int currentGenre() override { return currentGenreButton().tag; }
    Genre currentGenreButton() const;
    void selectGenreButton(int tag);
    QToolButton* genreButton(int tag) const;

    void applyDisplayOptions() override;

    int selectedRow() const { return selectedRow_; }
    QToolButton* joinwebButton() const { return joinweb_butt; }

public slots:
    void genre1Click(int tag);
    void server_gridDblClickCell(int gridRow, int column);
    void server_gridSelectCell(int gridRow, int column);
    void server_gridSortRequested(int column);
    void joinweb_buttClick();

private:
    QButtonGroup* genreGroup_ = nullptr;
    QToolButton* joinweb_butt = nullptr;
    // Counts from 1 like the grid; it is a position, so after a refresh or sort it may point to
    // another station.
    int selectedRow_ = 1;
    QString targetChannel_;
};

} // namespace tunemark

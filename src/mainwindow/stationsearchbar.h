#pragma once

// The strip above the station grid: the search field and the favourites' way in and out.
#include "query/favouritesporter.h"

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tunemark {

class StationSearchBar final : public QWidget {
    Q_OBJECT
public:
    explicit StationSearchBar(QWidget* parent = nullptr);

    QLineEdit& field() const { return *field_; }
    QToolButton& exportButton() const { return *exportButton_; }
    QToolButton& importButton() const { return *importButton_; }
    // Puts the cursor into the field with its text selected, ready to be typed over.
    void focusField();

signals:
    void searchChanged(const QString& text);
    // Enter in the field.
    void playRequested();
    // Down arrow in the field: the person wants to walk the rows found.
    void gridRequested();
    void exportRequested(PlaylistFormat format);
    void importRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_ = nullptr;
    QToolButton* exportButton_ = nullptr;
    QToolButton* importButton_ = nullptr;
};

} // namespace tunemark

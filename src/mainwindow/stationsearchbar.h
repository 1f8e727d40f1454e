#pragma once

// The strip above the station grid: the search field, the station filter (bit rate, codec,
// broken streams) and the favourites' way in and out.
#include "model/favouritesfilter.h"
#include "query/favouritesporter.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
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
    QComboBox& bitrateBox() const { return *bitrateBox_; }
    QComboBox& codecBox() const { return *codecBox_; }
    QCheckBox& hideBrokenBox() const { return *hideBrokenBox_; }
    // Shows the filter (a bit rate or codec not offered is added to the choices); no signal.
    void setStationFilter(const StationFilter& filter);
    StationFilter stationFilter() const;

signals:
    void searchChanged(const QString& text);
    // Enter in the field.
    void playRequested();
    // Down arrow in the field: the person wants to walk the rows found.
    void gridRequested();
    void exportRequested(PlaylistFormat format);
    void importRequested();
    // The person changed the bit rate, the codec or the broken box.
    void stationFilterChanged(const StationFilter& filter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_ = nullptr;
    QComboBox* bitrateBox_ = nullptr;
    QComboBox* codecBox_ = nullptr;
    QCheckBox* hideBrokenBox_ = nullptr;
    QToolButton* exportButton_ = nullptr;
    QToolButton* importButton_ = nullptr;
};

} // namespace tunemark

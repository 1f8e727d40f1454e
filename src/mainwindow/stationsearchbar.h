#pragma once

// The strip above the station grid: the search field, the station filter (bit rate, codec,
// broken streams), the country and language of Radio Browser's lists, the favourites' way in
// and out, and the way to add a station of one's own.
#include "model/favouritesfilter.h"
#include "query/favouritesporter.h"
#include "query/listsource.h"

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
    QToolButton& addStationButton() const { return *addStationButton_; }
    // Puts the cursor into the field with its text selected, ready to be typed over.
    void focusField();
    QComboBox& bitrateBox() const { return *bitrateBox_; }
    QComboBox& codecBox() const { return *codecBox_; }
    QCheckBox& hideBrokenBox() const { return *hideBrokenBox_; }
    // Shows the filter (a bit rate or codec not offered is added to the choices); no signal.
    void setStationFilter(const StationFilter& filter);
    StationFilter stationFilter() const;
    // The country and language Radio Browser's lists keep to, and "Everywhere", which lifts
    // them; shown only while the lists come from Radio Browser.
    QComboBox& countryBox() const { return *countryBox_; }
    QComboBox& languageBox() const { return *languageBox_; }
    QCheckBox& everywhereBox() const { return *everywhereBox_; }
    void setPlaceShown(bool shown);
    // Shows the chosen place (one not offered is added to the choices); no signal.
    void setPlace(const RadioBrowserPlace& chosen, bool everywhere);
    RadioBrowserPlace place() const;
    bool everywhere() const;

signals:
    void searchChanged(const QString& text);
    // Enter in the field.
    void playRequested();
    // Down arrow in the field: the person wants to walk the rows found.
    void gridRequested();
    void exportRequested(PlaylistFormat format);
    void importRequested();
    void addStationRequested();
    // The person changed the bit rate, the codec or the broken box.
    void stationFilterChanged(const StationFilter& filter);
    // The person chose another country or language, or turned "Everywhere" on or off.
    void placeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_ = nullptr;
    QComboBox* bitrateBox_ = nullptr;
    QComboBox* codecBox_ = nullptr;
    QCheckBox* hideBrokenBox_ = nullptr;
    QWidget* placeRow_ = nullptr;
    QComboBox* countryBox_ = nullptr;
    QComboBox* languageBox_ = nullptr;
    QCheckBox* everywhereBox_ = nullptr;
    QToolButton* exportButton_ = nullptr;
    QToolButton* importButton_ = nullptr;
    QToolButton* addStationButton_ = nullptr;
};

} // namespace tunemark

#pragma once

#include "query/catalogue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace tunemark::server {

struct Reply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

// Everything the web side serves, loaded once at start so every request is answered from
// memory. Only the banner rotation changes while running.
class Site {
public:
    // Loads the catalogue, ticker document and banners; false with the reasons in `errors` when
    // something essential is missing. Catalogue lines that do not parse are skipped and
    // reported as warnings. The stations themselves are kept only when asked for, since a
    // large catalogue is otherwise needed only as its list documents.
    bool load(const QString& cataloguePath, const QString& scrollerPath, const QString& bannerDir,
              QStringList& errors, QStringList& warnings, bool keepStations = false);

    // The answer to a GET of the path (without query).
    Reply get(QByteArrayView path);

    // The file name and body of every document a static web server needs to stand in for the
    // list servers and the news ticker.
    std::vector<std::pair<QString, QByteArray>> staticDocuments() const;

    int stationCount() const { return stationCount_; }
    // The stations of the catalogue, in its order, when load() kept them.
    const std::vector<CatalogueStation>& stations() const { return stations_; }
    int bannerCount() const { return int(banners_.size()); }

private:
    struct Banner {
        QString name;
        QByteArray type;
        QByteArray data;
    };

    std::vector<CatalogueStation> stations_;
    std::map<QByteArray, QByteArray> lists_; // by genre word; "" is All
    QByteArray scroller_;
    std::vector<Banner> banners_;
    std::size_t nextBanner_ = 0;
    int stationCount_ = 0;
};

// A small HTML page with a heading, a paragraph and links home.
QByteArray htmlPage(QByteArrayView title, QByteArrayView paragraph);
QByteArray reasonPhrase(int status);

} // namespace tunemark::server

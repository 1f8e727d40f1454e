#pragma once

#include "directorydocuments.h"
#include "query/catalogue.h"
#include "streamcheck.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QObject;

namespace tunemark::server {

class LiveDirectory;
struct YpAnswer;
struct YpRequest;

struct Reply {
    Reply() = default;
    Reply(int status, QByteArray contentType, QByteArray body, QByteArray headers = {})
        : status(status), contentType(std::move(contentType)), body(std::move(body)),
          headers(std::move(headers)) {}

    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QByteArray headers; // more header lines, each ending in CR LF
    // When set, the body instead, made as it is sent.
    std::shared_ptr<SearchResults> results;
};

// Everything the web side serves. The catalogue, ticker document and banners are loaded once at
// start; the live directory's streams join the catalogue's stations in every list, and the
// documents are made again from the directory when it changed, at most once a second for
// touches (and, with a shared directory, for what other servers changed).
class Site {
public:
    // Loads the catalogue, ticker document and banners; false with the reasons in `errors` when
    // something essential is missing. Catalogue lines that do not parse are skipped and
    // reported as warnings.
    bool load(const QString& cataloguePath, const QString& scrollerPath, const QString& bannerDir,
              QStringList& errors, QStringList& warnings);
    // The stations' pictures (station.png) and the hostile ones (huge.png) of the folder, served
    // under /logos/; a folder without them answers 404 there, with a warning.
    void loadLogos(const QString& folder, QStringList& warnings);
    // The folder whose files are served as they are under /files/; empty: none.
    void setFilesFolder(const QString& folder) { filesFolder_ = folder; }
    // The live directory whose streams the lists also carry; it must outlive the site.
    void setDirectory(LiveDirectory* directory) { directory_ = directory; }
    // What decides whether an announced stream may be listed; it must outlive the site. Without
    // one, every stream a valid add names is listed.
    void setStreamCheck(StreamCheck* check) { streamCheck_ = check; }

    // The answer to a GET of the path, with the target's query (without "?").
    Reply get(QByteArrayView path, QByteArrayView query = {});
    // The answer to a stream server's directory request (a form body, or a GET's query), handed
    // to `done`: at once, or once the stream an add names has been checked; never once
    // `context` is gone.
    void yp(QByteArrayView form, const QHostAddress& from, QObject* context,
            std::function<void(Reply)> done);
    static constexpr QByteArrayView YpPath = StreamCheck::DirectoryPath;
    // Load balancers ask here; it is cheap and never refused for a source's time.
    static constexpr QByteArrayView HealthPath = "/healthz";

    // The file name and body of every document a static web server needs to stand in for the
    // list servers and the news ticker: the lists, yp.xml and the ticker document.
    std::vector<std::pair<QString, QByteArray>> staticDocuments();

    int stationCount() const { return stationCount_; }
    // The stations of the catalogue, in its order, when load() kept them.
    const std::vector<CatalogueStation>& stations() const { return stations_; }
    int bannerCount() const { return int(banners_.size()); }

    // Nanoseconds spent so far on what every client shares: reading the directory and making
    // the documents that change only with it. No one client is charged for these.
    qint64 sharedWorkNs() const { return sharedNs_; }

private:
    struct Banner {
        QString name;
        QByteArray type;
        QByteArray data;
    };

    // Counts the time of its lifetime as shared work; nested ones count once.
    struct SharedWork {
        explicit SharedWork(Site& site);
        ~SharedWork();
        Site& site;
        QElapsedTimer clock;
        bool outermost;
    };

    Reply document(QByteArrayView path, QByteArrayView query);
    // /healthz: 200 while the directory's database answers, 503 with the reason while not.
    Reply health();
    // Makes the live part and the documents again when the directory changed.
    void refresh();
    StationIndex& index();
    QByteArray byTag(const QByteArray& tag);
    QByteArray listDocument(const QByteArray& word);
    Reply radioBrowser(QByteArrayView path, QByteArrayView query);
    Reply logo(QByteArrayView name) const;
    Reply file(QByteArrayView name) const;
    Reply playlist(QByteArrayView name) const;
    Reply ypReply(const YpRequest& request, const QHostAddress& announcer,
                  const YpAnswer& answer) const;

    std::vector<CatalogueStation> stations_;
    std::map<QByteArray, QByteArray> catalogueLists_; // stations of each genre word; "" is All
    std::vector<DirectoryEntry> catalogueEntries_;
    LiveDirectory* directory_ = nullptr;
    StreamCheck* streamCheck_ = nullptr;
    // The directory as last read: the catalogue's entries, then the live ones.
    std::vector<DirectoryEntry> live_;
    std::vector<const DirectoryEntry*> entries_;
    QHash<QByteArray, DirectoryEntry*> byId_;
    QHash<QByteArray, qint64> votes_; // by station id, since the server started
    std::map<QByteArray, QByteArray> lists_; // whole documents, made when first asked for
    QByteArray ypXml_;
    std::shared_ptr<StationIndex> index_;    // made for the first search of a reading
    std::map<QByteArray, QByteArray> byTag_; // the JSON by tag, as asked for
    qsizetype byTagBytes_ = 0;
    qint64 sharedNs_ = 0;
    bool inSharedWork_ = false;
    quint64 readChanges_ = ~quint64(0);
    quint64 readMembership_ = ~quint64(0);
    qint64 readAtMs_ = 0;
    qint64 expiresAtMs_ = 0; // when the first live listing of that reading expires
    bool read_ = false;
    QByteArray scroller_;
    std::vector<Banner> banners_;
    QByteArray stationLogo_, hugeLogo_;
    QString filesFolder_;
    std::size_t nextBanner_ = 0;
    int stationCount_ = 0;
};

// A small HTML page with a heading, a paragraph and links home.
QByteArray htmlPage(QByteArrayView title, QByteArrayView paragraph);
QByteArray reasonPhrase(int status);

} // namespace tunemark::server

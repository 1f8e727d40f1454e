#include "site.h"

#include "query/catalogue.h"
#include "query/listformat.h"

#include <QDir>
#include <QFile>

namespace tunemark::server {
namespace {

const QByteArray listPrefix = "/info-";
const QByteArray bannerPrefix = "/cgi-bin/accipiter/adserver.exe/";
const QByteArray clickPrefix = "/cgi-bin/accipiter/adclick.exe/";
const QByteArray stationPrefix = "/stations/";
const QByteArray htmlType = "text/html; charset=utf-8";

struct Page {
    const char* name;
    const char* title;
    const char* text;
};

// The pages the program's buttons and links open; small, so a click in the local demo leads
// somewhere.
constexpr Page pages[] = {
    {"home", "Tunemark",
     "Tunemark lists the internet radio stations of the local demo, genre by "
     "genre, and hands the one you pick to your player."},
    {"maker", "The makers of Tunemark", "Where it all comes together."},
    {"player", "The player", "Any player that opens a PLS playlist works: audacious, vlc, mpv."},
    {"server", "Set up a server",
     "Run a stream server, then add your station to the catalogue "
     "of tunemark-server: one line with genres, name, address:port "
     "and the counts."},
    {"how", "How Tunemark works",
     "Pick a genre, wait for the round-trip times, double-click a "
     "station. Favourites are ticked in the first column."},
    {"contact", "Contact", "Write to the developers through the project's issue tracker."},
    {"download", "Download", "The newest version of Tunemark is built from the repository."},
};

bool readFile(const QString& path, QByteArray& out, QStringList& errors) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        errors.append(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        return false;
    }
    out = f.readAll();
    return true;
}

Reply html(int status, QByteArray body) {
    return {status, htmlType, std::move(body)};
}

} // namespace

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status " + QByteArray::number(status);
    }
}

QByteArray htmlPage(QByteArrayView title, QByteArrayView paragraph) {
    QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    page.append(title).append("</title></head>\n<body><h1>").append(title);
    page.append("</h1>\n<p>").append(paragraph).append("</p>\n");
    page.append("<p><a href=\"/home/\">Tunemark home</a> | <a href=\"/how/\">Help</a> | "
                "<a href=\"/download\">Download</a></p>\n</body></html>\n");
    return page;
}

bool Site::load(const QString& cataloguePath, const QString& scrollerPath, const QString& bannerDir,
                QStringList& errors, QStringList& warnings, bool keepStations) {
    QByteArray text;
    if (readFile(cataloguePath, text, errors)) {
        CatalogueParse catalogue = parseCatalogue(text);
        for (const QString& e : std::as_const(catalogue.errors))
            warnings.append(cataloguePath + QStringLiteral(", ") + e);
        stationCount_ = int(catalogue.stations.size());
        for (const GenreInfo& g : genres())
            lists_[g.word] = genreListDocument(catalogue.stations, g.word);
        if (keepStations)
            stations_ = std::move(catalogue.stations);
    }
    readFile(scrollerPath, scroller_, errors);

    const QDir dir(bannerDir);
    const QStringList names = dir.entryList(
        {"*.gif", "*.jpg", "*.jpeg", "*.GIF", "*.JPG", "*.JPEG"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        Banner b;
        b.name = name;
        b.type =
            name.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive) ? "image/gif" : "image/jpeg";
        if (readFile(dir.filePath(name), b.data, errors))
            banners_.push_back(std::move(b));
    }
    if (banners_.empty())
        warnings.append(QStringLiteral("no GIF or JPEG banner in %1; the banner path answers 404")
                            .arg(bannerDir));
    return errors.isEmpty();
}

Reply Site::get(QByteArrayView path) {
    if (!path.startsWith('/'))
        return html(404, htmlPage("Not Found", "Nothing lives at this address."));
    if (path.startsWith(listPrefix)) {
        const auto it = lists_.find(path.sliced(listPrefix.size()).toByteArray());
        if (it != lists_.end())
            return {200, "text/plain", it->second};
        return html(404, htmlPage("Not Found", "There is no list for this genre."));
    }
    if (path == "/scroller.txt")
        return {200, "text/plain", scroller_};
    if (path.startsWith(bannerPrefix)) {
        if (banners_.empty())
            return html(404, htmlPage("Not Found", "No banners today."));
        const Banner& b = banners_[nextBanner_];
        nextBanner_ = (nextBanner_ + 1) % banners_.size();
        return {200, b.type, b.data};
    }
    if (path.startsWith(clickPrefix))
        return html(200, htmlPage("Thank you for visiting our sponsor",
                                  "This banner was made by the Tunemark developers; the local "
                                  "demo has no advertisers."));
    if (path.startsWith(stationPrefix))
        return html(200, htmlPage("Station page", "Every station of the demo catalogue plays "
                                                  "on this machine only."));
    if (path == "/" || path == "/index.html")
        return html(200, htmlPage("Tunemark companion server",
                                  "Lists at /info-&lt;genre&gt;, news at /scroller.txt."));
    QByteArrayView name = path.sliced(1);
    if (name.endsWith('/'))
        name.chop(1);
    for (const Page& page : pages) {
        if (name == page.name)
            return html(200, htmlPage(page.title, page.text));
    }
    return html(404, htmlPage("Not Found", "Nothing lives at this address."));
}

std::vector<std::pair<QString, QByteArray>> Site::staticDocuments() const {
    std::vector<std::pair<QString, QByteArray>> out;
    for (const auto& [word, document] : lists_)
        out.emplace_back(QStringLiteral("info-") + QString::fromLatin1(word), document);
    out.emplace_back(QStringLiteral("scroller.txt"), scroller_);
    return out;
}

} // namespace tunemark::server

/*
 * Builds the answers to the site's GET paths and to YP announcements from two sources: the
 * catalogue, read once by load(), and the live listings of a directory, which may be absent.
 * Requests that depend on listings go through refresh(), which decides whether the directory must
 * be read again, rebuilds the combined entries and drops what was derived from the old ones.
 * Lists, XML, search index and JSON by tag are then made on first demand and kept until the next
 * reading. Entries are shared by pointer, so a pointer, or the index built on them, must not be
 * kept across a refresh().
 */
#include "site.h"

#include "livedirectory.h"
#include "log.h"
#include "model/favouritesfile.h"
#include "query/catalogue.h"
#include "query/genremap.h"
#include "query/listformat.h"
#include "query/listwriter.h"
#include "streamcheck.h"
#include "yprequest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QUuid>

#include <cctype>
#include <limits>

namespace tunemark::server {
namespace {

const QByteArray listPrefix = "/info-";
const QByteArray bannerPrefix = "/cgi-bin/accipiter/adserver.exe/";
const QByteArray clickPrefix = "/cgi-bin/accipiter/adclick.exe/";
const QByteArray stationPrefix = "/stations/";
const QByteArray logoPrefix = "/logos/";
const QByteArray filesPrefix = "/files/";
const QByteArray playlistPrefix = "/playlists/";
const QByteArray tuneInPrefix = "/tunein/";
const QByteArray htmlType = "text/html; charset=utf-8";
const QByteArray jsonType = "application/json; charset=utf-8";
const QByteArray bytagPrefix = "/json/stations/bytag/";
const QByteArray searchPath = "/json/stations/search";
const QByteArray urlPrefix = "/json/url/";
const QByteArray votePrefix = "/json/vote/";
// Catalogue stations' public ids are name-based UUIDs in this namespace, so they stay the same
// from run to run.
const QUuid catalogueNamespace(QStringLiteral("6f1c3a52-5b1e-4d55-9a44-7d3f2b8e0c11"));
// A listing is read again at most this often when only its counts changed.
constexpr qint64 RefreshMs = 1000;
// ... and at most this often when streams came or went.
constexpr qint64 MembershipRefreshMs = 250;
// The JSON by tag kept at once; a tag asked for when there is no room empties the store.
constexpr std::size_t MaxByTagDocuments = 64;
constexpr qsizetype MaxByTagBytes = 256 * 1024 * 1024;

// `name` is matched against the request path without its leading slash and one trailing slash.
// `title` and `text` go into the page as they are, so they must already be valid HTML.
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

// On failure `out` keeps its old content and one line is added to `errors`, so a caller can go on
// and report several unreadable files together.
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
    return {status, htmlType, std::move(body), {}};
}

// The cut to 200 bytes comes before decoding, which bounds the ids and tags used as keys.
// "drum%20bass" becomes "drum bass"; a '+' stays a '+'.
QByteArray percentDecoded(QByteArrayView text) {
    return QByteArray::fromPercentEncoding(
        text.first(std::min<qsizetype>(text.size(), 200)).toByteArray());
}

// The codec as directories name it, from the stream's own words or its content type.
QByteArray codecName(const QString& codec, const QString& contentType) {
    // The stream's own word wins and is passed on unchanged, whatever its case.
    if (!codec.isEmpty())
        return codec.toUtf8();
    const QString type = contentType.toLower();
    if (type == QLatin1String("audio/mpeg"))
        return "MP3";
    // A substring test, so "audio/aacp" counts as AAC too, while MP3 above needs the exact type.
    if (type.contains(QLatin1String("aac")))
        return "AAC";
    // Tested before FLAC, so a type naming both, such as "audio/ogg; codecs=flac", gives OGG.
    if (type.contains(QLatin1String("ogg")))
        return "OGG";
    if (type.contains(QLatin1String("flac")))
        return "FLAC";
    // An unknown type gives an empty codec rather than a guess.
    return {};
}

// The broadcaster's genre text as lower-case tags (split at commas, slashes and semicolons),
// then the genre words it maps to that are not among them yet.
QByteArray tagsOf(const QString& genre, const QByteArrayList& words) {
    QByteArrayList tags;
    // Lower case first, so that the duplicate test below ignores case. "Rock/Pop; rock" becomes
    // "rock,pop, rock" and ends as the tags "rock" and "pop".
    QString text = genre.toLower();
    text.replace(QLatin1Char('/'), QLatin1Char(',')).replace(QLatin1Char(';'), QLatin1Char(','));
    for (const QString& part : text.split(QLatin1Char(','))) {
        // simplified() trims the part and joins inner runs of blanks; a part with nothing left, as
        // between two commas, is dropped.
        const QByteArray tag = part.simplified().toUtf8();
        if (!tag.isEmpty() && !tags.contains(tag))
            tags.append(tag);
    }
    for (const QByteArray& word : words) {
        if (!tags.contains(word.toLower()))
            tags.append(word.toLower());
    }
    return tags.join(',');
}

// Makes the entry for one live listing as of `nowMs`; refresh() adds clicks and votes afterwards.
// Lateness is measured in milliseconds, so the factor 1500 is one and a half periods: with a touch
// frequency of 200 seconds, checkOk holds until 300000 ms after the last touch.
DirectoryEntry liveEntry(const Listing& l, qint64 nowMs, int touchFreqSeconds) {
    DirectoryEntry e;
    Station& s = e.station;
    const QByteArray hostPort = streamHostPort(l.listenUrl);
    // The last colon is the one before the port, since an IPv6 address has colons of its own. For
    // "host:8000" it is at 4, giving "host" and "8000". Without a colon the index is -1: the
    // address becomes empty and the whole text lands in the port.
    const qsizetype colon = hostPort.lastIndexOf(':');
    s.address = hostPort.first(std::max<qsizetype>(colon, 0));
    s.port = hostPort.sliced(colon + 1);
    s.name = l.name.toUtf8();
    s.listeners = l.listeners;
    s.maxListeners = l.maxListeners;
    s.bitrate = l.bitrate;
    // Counted from when the listing was added, not from its last touch.
    s.uptime = uptimeText(nowMs - l.addedMs);
    s.url = l.url.toUtf8();
    e.genres = genreWordsFor(l.genre.toUtf8());
    e.stream = {l.listenUrl.toUtf8(), l.genre.toUtf8(), l.song.toUtf8()};
    e.streamUrl = e.stream.listenUrl;
    e.contentType = l.contentType.toUtf8();
    e.codec = codecName(l.codec, l.contentType);
    e.channels = l.channels;
    e.samplerate = l.samplerate;
    e.id = l.uuid.toLatin1();
    e.tags = tagsOf(l.genre, e.genres);
    // A touch is late once half a period has passed after it was due.
    e.checkOk = nowMs - l.touchedMs <= qint64(touchFreqSeconds) * 1500;
    return e;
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
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 429:
        return "Too Many Requests";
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
        // Keeps the status line complete for a number not listed above: 418 gives "Status 418".
        return "Status " + QByteArray::number(status);
    }
}

// Nothing is escaped here. Callers pass text that is already HTML, as the front page does with
// "&lt;genre&gt;"; the title is used twice, in the head and as the heading.
QByteArray htmlPage(QByteArrayView title, QByteArrayView paragraph) {
    QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    page.append(title).append("</title></head>\n<body><h1>").append(title);
    page.append("</h1>\n<p>").append(paragraph).append("</p>\n");
    page.append("<p><a href=\"/home/\">Tunemark home</a> | <a href=\"/how/\">Help</a> | "
                "<a href=\"/download\">Download</a></p>\n</body></html>\n");
    return page;
}

// A file that cannot be read is an error and makes the result false; a bad catalogue line or a
// folder without banners is only a warning. Loading continues after an error, so one run reports
// as much as it can. `errors` should come in empty, because the result looks at the whole list.
bool Site::load(const QString& cataloguePath, const QString& scrollerPath, const QString& bannerDir,
                QStringList& errors, QStringList& warnings) {
    QByteArray text;
    if (readFile(cataloguePath, text, errors)) {
        CatalogueParse catalogue = parseCatalogue(text);
        for (const QString& e : std::as_const(catalogue.errors))
            warnings.append(cataloguePath + QStringLiteral(", ") + e);
        stationCount_ = int(catalogue.stations.size());
        // Indexing creates a key for each genre, even one without stations. document() and
        // playlist() rely on these keys to tell a known genre from an unknown one.
        for (const GenreInfo& g : genres())
            appendCatalogueStations(catalogueLists_[g.word], catalogue.stations, g.word);
        // Moved only now, because the lists above are still made from `catalogue.stations`.
        // playlist() reads `stations_` later.
        stations_ = std::move(catalogue.stations);
        catalogueEntries_.reserve(stations_.size());
        for (const CatalogueStation& c : stations_) {
            DirectoryEntry e;
            e.station = c.station;
            e.genres = c.genres;
            e.stream.genre = c.genres.join(' ');
            e.streamUrl = "http://" + c.station.key();
            e.contentType = "audio/mpeg";
            e.codec = "MP3";
            // The id depends on the station's key and name alone. Editing counts or genres keeps
            // it, while a new name or address gives a new id, under which earlier clicks are no
            // longer found.
            e.id = QUuid::createUuidV5(catalogueNamespace, c.station.key() + '|' + c.station.name)
                       .toString(QUuid::WithoutBraces)
                       .toLatin1();
            e.tags = c.genres.join(',').toLower();
            e.countryCode = c.countryCode;
            e.languages = c.languages;
            // Made once, after the fields above are set, so catalogue stations do not need it made
            // again at each reading.
            e.jsonHead = stationJsonHead(e);
            catalogueEntries_.push_back(std::move(e));
        }
    }
    readFile(scrollerPath, scroller_, errors);

    const QDir dir(bannerDir);
    // Sorted by name, which fixes the order in which the banners take turns.
    const QStringList names = dir.entryList(
        {"*.gif", "*.jpg", "*.jpeg", "*.GIF", "*.JPG", "*.JPEG"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        Banner b;
        b.name = name;
        b.type =
            name.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive) ? "image/gif" : "image/jpeg";
        // An unreadable banner is left out of the rotation, but it still counts as an error for
        // the result.
        if (readFile(dir.filePath(name), b.data, errors))
            banners_.push_back(std::move(b));
    }
    if (banners_.empty())
        warnings.append(QStringLiteral("no GIF or JPEG banner in %1; the banner path answers 404")
                            .arg(bannerDir));
    return errors.isEmpty();
}

// Times work whose result later requests use as well. `outermost` is taken from the flag before
// the flag is set, so a guard created inside another knows that it is nested.
Site::SharedWork::SharedWork(Site& site) : site(site), outermost(!site.inSharedWork_) {
    site.inSharedWork_ = true;
    clock.start();
}

// Only the outermost guard adds its time; a nested one covers a stretch already being measured and
// would count it twice. Being a destructor, it also runs on the early returns in refresh().
Site::SharedWork::~SharedWork() {
    if (!outermost)
        return;
    site.inSharedWork_ = false;
    site.sharedNs_ += clock.nsecsElapsed();
}

// Called at the start of requests that need the entries, and usually returns early. With the last
// reading at 1000 ms, a stream that came or went is picked up by a call from 1250 ms on, a mere
// change of counts from 2000 ms on, and an expired listing at once.
void Site::refresh() {
    const SharedWork shared(*this);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The first call skips these tests and always reads. Without a directory that one reading is
    // enough, since votes and clicks are updated in place.
    if (read_) {
        if (!directory_)
            return;
        // A stream that came or went shows soon, but a server made to add and remove streams
        // in a loop still reads the directory only a few times a second.
        const bool membership = directory_->membershipChanges() != readMembership_ &&
                                now - readAtMs_ >= MembershipRefreshMs;
        // A shared directory counts as changed at each test, because this server's own change
        // counter need not show what other servers did.
        const bool counts = directory_->changes() != readChanges_ || directory_->shared();
        // A listing leaves the documents the moment it expires, whenever the sweep comes.
        const bool expired = now >= expiresAtMs_;
        if (!membership && !expired && !(counts && now - readAtMs_ >= RefreshMs))
            return;
    }
    // Read into locals first, so that giving up below leaves the entries and documents untouched.
    // `readAtMs_` then stays old as well, and a later request tries again. A first reading goes on
    // even without the database, so the catalogue can be served.
    std::vector<Listing> listings;
    QHash<QString, qint64> clicks;
    if (directory_) {
        listings = directory_->listings(now);
        clicks = directory_->clicks();
        // While the database is away, the documents stay as last read.
        if (read_ && !directory_->available())
            return;
    }
    read_ = true;
    readAtMs_ = now;
    // Destroys the entries that `entries_` and `byId_` still point to. Nothing between here and
    // their rebuilding below may follow those pointers.
    live_.clear();
    // Lowered below to the earliest expiry of a listing; with no listings it stays at the maximum
    // and never forces a reading. A listing touched at 5000 with an expiry of 600000 ms sets it to
    // 605001.
    expiresAtMs_ = std::numeric_limits<qint64>::max();
    if (directory_) {
        readChanges_ = directory_->changes();
        readMembership_ = directory_->membershipChanges();
        const int touchFreq = directory_->settings().touchFreqSeconds;
        const qint64 expiryMs = qint64(directory_->settings().expiry()) * 1000;
        for (const Listing& l : listings) {
            live_.push_back(liveEntry(l, now, touchFreq));
            // listings() keeps a listing touched expiryMs ago, but not a millisecond later.
            expiresAtMs_ = std::min(expiresAtMs_, l.touchedMs + expiryMs + 1);
        }
    }
    entries_.clear();
    entries_.reserve(catalogueEntries_.size() + live_.size());
    byId_.clear();
    // Runs only when `live_` is complete, because adding to a vector can move its elements and
    // break pointers to them. The catalogue comes first; should two entries have the same id,
    // `byId_` keeps the later one.
    for (std::vector<DirectoryEntry>* part : {&catalogueEntries_, &live_}) {
        for (DirectoryEntry& e : *part) {
            // Assigned, not added: catalogue entries survive from reading to reading and still
            // hold their old count. An id without clicks gets 0.
            e.clicks = clicks.value(QString::fromLatin1(e.id));
            // Live entries are made anew at each reading, so their votes are restored from
            // `votes_`.
            e.votes = votes_.value(e.id);
            entries_.push_back(&e);
            byId_.insert(e.id, &e);
        }
    }
    // What follows was derived from the old entries and must go with them. An empty list, an empty
    // XML text or a null index means "make it on the next request".
    lists_.clear();
    ypXml_.clear();
    index_.reset();
    byTag_.clear();
    byTagBytes_ = 0;
}

// The reference is good only until a refresh() drops the index, so fetch it again for each
// request. refresh() comes first because it may reset `index_`.
StationIndex& Site::index() {
    refresh();
    if (!index_) {
        const SharedWork shared(*this);
        index_ = std::make_shared<StationIndex>(entries_);
    }
    return *index_;
}

// Made from the index on the first request for the tag after a reading, at that request's
// cost, then served as it is.
QByteArray Site::byTag(const QByteArray& tag) {
    // Must come before the lookup: index() may refresh, and that empties `byTag_`. The key is the
    // tag as sent, so "Rock" and "rock" are stored separately.
    StationIndex& stations = index();
    if (const auto it = byTag_.find(tag); it != byTag_.end())
        return it->second;
    StationSearch search;
    search.tag = tag;
    QByteArray document = stations.search(search).all();
    // With 64 documents stored, the next new tag clears them and becomes the only one. A document
    // above the byte limit is still stored, alone, and the next new tag clears it.
    if (byTag_.size() >= MaxByTagDocuments || byTagBytes_ + document.size() > MaxByTagBytes) {
        byTag_.clear();
        byTagBytes_ = 0;
    }
    byTagBytes_ += document.size();
    byTag_.emplace(tag, document);
    return document;
}

// `word` must be a known genre, which document() checks first: indexing the maps would otherwise
// add a key for whatever a client asks. The empty word takes in all live stations.
QByteArray Site::listDocument(const QByteArray& word) {
    refresh();
    QByteArray& document = lists_[word];
    if (document.isEmpty()) {
        const SharedWork shared(*this);
        appendStreamListHeader(document);
        // The catalogue's part was formatted in load(); only the live stations are formatted after
        // each reading.
        document.append(catalogueLists_[word]);
        for (const DirectoryEntry& e : live_) {
            if (word.isEmpty() || e.genres.contains(word))
                appendStreamListStation(document, e.station, e.stream);
        }
    }
    return document;
}

// Expects a path that document() has already matched to one of the four JSON forms; whatever is
// not a tag, a search or a vote is taken as a click on a station's address.
Reply Site::radioBrowser(QByteArrayView path, QByteArrayView query) {
    if (path.startsWith(bytagPrefix))
        return {200, jsonType, byTag(percentDecoded(path.sliced(bytagPrefix.size()))), {}};
    if (path == searchPath) {
        Reply reply{200, jsonType, {}, {}};
        // The body stays empty; the matches travel in `results` instead of being joined into one
        // document here.
        reply.results = std::make_shared<SearchResults>(index().search(parseStationSearch(query)));
        return reply;
    }
    // Needed before the lookups in `byId_`, so that the entry found belongs to the current
    // reading.
    refresh();
    if (path.startsWith(votePrefix)) {
        // Votes are kept while the server runs; every vote is counted, the clients keep to the
        // one vote per station and ten minutes themselves.
        const QByteArray id = percentDecoded(path.sliced(votePrefix.size()));
        DirectoryEntry* entry = byId_.value(id);
        if (!entry)
            return {404, jsonType, stationVoteJson(nullptr), {}};
        // Counted twice on purpose: `votes_` outlives the next reading, while the entry's own
        // count makes the vote visible now.
        ++votes_[id];
        ++entry->votes;
        // The stored JSON by tag holds the old vote count, so it is dropped and made again on
        // demand; the index is kept and told that votes changed.
        byTag_.clear();
        byTagBytes_ = 0;
        if (index_)
            index_->votesChanged();
        return {200, jsonType, stationVoteJson(entry), {}};
    }
    const QByteArray id = percentDecoded(path.sliced(urlPrefix.size()));
    DirectoryEntry* entry = byId_.value(id);
    if (!entry)
        return {404, jsonType, stationUrlJson(nullptr), {}};
    // The directory keeps the click for later readings. Without one, the count lives only in the
    // entry, which is then never rebuilt.
    if (directory_)
        directory_->countClick(QString::fromLatin1(id));
    // The count shows at once in searches; in the JSON by tag, and other servers' clicks,
    // with the next reading.
    ++entry->clicks;
    if (index_)
        index_->clicksChanged();
    return {200, jsonType, stationUrlJson(entry), {}};
}

// Hands the reply to `done`: at once for most requests, but after the stream check for a
// well-formed add when checking is on.
void Site::yp(QByteArrayView form, const QHostAddress& from, QObject* context,
              std::function<void(Reply)> done) {
    YpRequest request = parseYpRequest(form);
    QHostAddress announcer = from;
    bool mapped = false;
    // An IPv4 client on an IPv6 socket shows up as a mapped address. It is turned back into plain
    // IPv4, so the log, the check and the directory see one form.
    if (const quint32 v4 = from.toIPv4Address(&mapped); mapped)
        announcer = QHostAddress(v4);
    if (!directory_) {
        done(ypReply(request, announcer, {false, QStringLiteral("Directory unavailable"), {}}));
        return;
    }
    // Only a valid add waits for the check. Touches, removals and requests with a problem go
    // straight to the directory, which words the answer.
    if (request.action != YpAction::Add || !request.problem.isEmpty() || !streamCheck_) {
        done(ypReply(request, announcer,
                     directory_->handle(request, announcer, QDateTime::currentMSecsSinceEpoch())));
        return;
    }
    // A copy, because `request` is moved into the callback within the same call and the order in
    // which arguments are evaluated is not fixed.
    const QString listenUrl = request.listenUrl;
    streamCheck_->check(
        listenUrl, announcer, context,
        [this, request = std::move(request), announcer,
         done = std::move(done)](const QString& refusal) {
            // An empty refusal means the stream passed. The clock is read here rather than before
            // the check, so the time spent checking does not age the new listing.
            done(ypReply(request, announcer,
                         refusal.isEmpty() ? directory_->handle(request, announcer,
                                                                QDateTime::currentMSecsSinceEpoch())
                                           : YpAnswer{false, refusal, {}}));
        });
}

// The status is 200 for refusals too; the outcome is in the YPResponse header, 1 or 0, with the
// message both in a header and in the body.
Reply Site::ypReply(const YpRequest& request, const QHostAddress& announcer,
                    const YpAnswer& answer) const {
    // Indexed by the action's number, so the order must match that of YpAction.
    static const char* const actions[] = {"add", "touch", "remove", "unknown"};
    logLine(
        QStringLiteral("yp %1 from %2: %3%4")
            .arg(QLatin1String(actions[int(request.action)]), announcer.toString(),
                 answer.ok ? QStringLiteral("ok ") : QStringLiteral("refused "),
                 request.action == YpAction::Add && answer.ok
                     ? request.listenUrl + QStringLiteral(" \"") + request.genre + QLatin1Char('"')
                     : answer.message));
    // The message goes into a header line: nothing in it may end the line.
    QByteArray message = answer.message.toUtf8();
    // CR, LF and tabs each become a blank. The cast matters where char is signed: bytes of UTF-8
    // letters would be negative there and be blanked as well.
    for (char& c : message) {
        if (uchar(c) < 0x20)
            c = ' ';
    }
    Reply reply{200, "text/plain; charset=utf-8", message + '\n', {}};
    reply.headers =
        QByteArray("YPResponse: ") + (answer.ok ? "1" : "0") + "\r\nYPMessage: " + message + "\r\n";
    if (!answer.sid.isEmpty())
        reply.headers += "SID: " + answer.sid + "\r\n";
    // Tells the broadcaster how often to touch; refusals go without it.
    if (answer.ok && directory_)
        reply.headers +=
            "TouchFreq: " + QByteArray::number(directory_->settings().touchFreqSeconds) + "\r\n";
    return reply;
}

Reply Site::get(QByteArrayView path, QByteArrayView query) {
    if (path == HealthPath)
        return health();
    Reply reply = document(path, query);
    // Asked after document(), whose refresh() may be what finds the database gone. The warning
    // goes only on answers that depend on the directory, not on pages, logos or files.
    if (reply.status == 200 && directory_ && !directory_->available() &&
        (path.startsWith(listPrefix) || path == "/yp.xml" || path.startsWith("/json/"))) {
        const QByteArray since =
            QDateTime::fromMSecsSinceEpoch(directory_->awaySinceMs(), QTimeZone::utc())
                .toString(Qt::ISODate)
                .toLatin1();
        reply.headers += "Warning: 110 tunemark-server \"Response is Stale: the directory's"
                         " database has not answered since " +
                         since + "\"\r\n";
    }
    return reply;
}

// Uses check() where other requests look at available(). A server without a directory has no
// database to lose and reports ok.
Reply Site::health() {
    if (!directory_ || directory_->check())
        return {200, "text/plain; charset=utf-8", "ok\n", {}};
    const QString since =
        QDateTime::fromMSecsSinceEpoch(directory_->awaySinceMs(), QTimeZone::utc())
            .toString(Qt::ISODate);
    return {503, "text/plain; charset=utf-8",
            QStringLiteral("The directory's database has not answered since %1: %2\n")
                .arg(since, directory_->awayReason())
                .toUtf8(),
            "Retry-After: 5\r\n"};
}

// Tests run from top to bottom, and the short page names come last. A JSON prefix with nothing
// after it matches none of the tests and ends in the final 404.
Reply Site::document(QByteArrayView path, QByteArrayView query) {
    if (!path.startsWith('/'))
        return html(404, htmlPage("Not Found", "Nothing lives at this address."));
    if (path.startsWith(listPrefix)) {
        const QByteArray word = path.sliced(listPrefix.size()).toByteArray();
        if (catalogueLists_.count(word))
            return {200, "text/plain", listDocument(word), {}};
        return html(404, htmlPage("Not Found", "There is no list for this genre."));
    }
    if (path == "/yp.xml") {
        refresh();
        if (ypXml_.isEmpty()) {
            const SharedWork shared(*this);
            ypXml_ = ypXmlDocument(entries_);
        }
        return {200, "text/xml; charset=utf-8", ypXml_, {}};
    }
    if ((path.startsWith(bytagPrefix) && path.size() > bytagPrefix.size()) || path == searchPath ||
        (path.startsWith(urlPrefix) && path.size() > urlPrefix.size()) ||
        (path.startsWith(votePrefix) && path.size() > votePrefix.size()))
        return radioBrowser(path, query);
    if (path == "/scroller.txt")
        return {200, "text/plain", scroller_, {}};
    if (path.startsWith(bannerPrefix)) {
        if (banners_.empty())
            return html(404, htmlPage("Not Found", "No banners today."));
        // The rest of the path plays no part: requests take the banners in turn, so three banners
        // go 0, 1, 2, 0. The index stays in range because of the remainder and the empty test
        // above.
        const Banner& b = banners_[nextBanner_];
        nextBanner_ = (nextBanner_ + 1) % banners_.size();
        return {200, b.type, b.data, {}};
    }
    if (path.startsWith(logoPrefix))
        return logo(path.sliced(logoPrefix.size()));
    if (path.startsWith(filesPrefix))
        return file(path.sliced(filesPrefix.size()));
    if (path.startsWith(playlistPrefix))
        return playlist(path.sliced(playlistPrefix.size()));
    // The same PLS playlists at addresses that do not say what they are, only their type does.
    if (path.startsWith(tuneInPrefix))
        return playlist(path.sliced(tuneInPrefix.size()).toByteArray() + ".pls");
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
    // "/home" and "/home/" both give "home". Just one slash is cut, so "/home//" is not found.
    QByteArrayView name = path.sliced(1);
    if (name.endsWith('/'))
        name.chop(1);
    for (const Page& page : pages) {
        if (name == page.name)
            return html(200, htmlPage(page.title, page.text));
    }
    return html(404, htmlPage("Not Found", "Nothing lives at this address."));
}

// Errors are collected locally and passed on as a warning, so missing pictures do not stop the
// server from starting.
void Site::loadLogos(const QString& folder, QStringList& warnings) {
    const QDir dir(folder);
    QStringList errors;
    if (!readFile(dir.filePath(QStringLiteral("station.png")), stationLogo_, errors) ||
        !readFile(dir.filePath(QStringLiteral("huge.png")), hugeLogo_, errors))
        warnings.append(errors.join(QStringLiteral("; ")) +
                        QStringLiteral("; the /logos/ paths answer 404"));
}

// Every catalogue station's picture is the same one; the other names are pictures no client
// should take: too many pixels, too many bytes, no picture at all, or a redirect to another
// host. (A slow one is this server run with --slow and --fault-path /logos/.)
Reply Site::logo(QByteArrayView name) const {
    if (stationLogo_.isEmpty())
        return html(404, htmlPage("Not Found", "No pictures here."));
    if (name == "huge.png")
        return {200, "image/png", hugeLogo_, {}};
    if (name == "big.png")
        return {200, "image/png", stationLogo_ + QByteArray(4 * 1024 * 1024, '\0'), {}};
    if (name == "page.png")
        return html(200, htmlPage("Not a picture", "A web page where a picture should be."));
    if (name == "elsewhere.png")
        return {302, "text/html", {}, "Location: http://elsewhere.invalid/logos/1.png\r\n"};
    // A redirect that stays on this host and ends at a real picture, the counterpart to the one
    // above.
    if (name == "here.png")
        return {302, "text/html", {}, "Location: /logos/1.png\r\n"};
    // ".png" takes four characters, so more than four means at least one digit is left: "12.png"
    // passes, ".png" does not. The number is not compared with the stations there are.
    bool number = name.endsWith(".png") && name.size() > 4;
    for (const char c : name.first(std::max<qsizetype>(0, name.size() - 4)))
        number = number && c >= '0' && c <= '9';
    if (number)
        return {200, "image/png", stationLogo_, {}};
    return html(404, htmlPage("Not Found", "No such picture."));
}

// A file of the files folder, read at each request (they are few and small): names of letters,
// digits, '.', '-' and '_' only, in subfolders of the same, none of them "." or "..".
Reply Site::file(QByteArrayView name) const {
    // An empty folder setting must refuse everything, because QDir reads an empty path as the
    // current directory.
    bool plain = !filesFolder_.isEmpty() && !name.isEmpty();
    // Splitting keeps empty parts, so a leading, trailing or double slash shows up as one and is
    // refused.
    for (const QByteArrayView part : QByteArray(name.toByteArray()).split('/')) {
        plain = plain && !part.isEmpty() && part != "." && part != "..";
        for (const char c : part)
            plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' ||
                              c == '-' || c == '_');
    }
    // Building the path opens nothing. The test of `plain` stands first in the condition, so a
    // refused name never reaches open().
    QFile file(QDir(filesFolder_).filePath(QString::fromLatin1(name)));
    if (!plain || !file.open(QIODevice::ReadOnly))
        return html(404, htmlPage("Not Found", "No such file."));
    static constexpr std::pair<QByteArrayView, const char*> types[] = {
        {".m3u8", "application/vnd.apple.mpegurl"},
        {".ts", "video/mp2t"},
        {".aac", "audio/aac"},
        {".mp3", "audio/mpeg"},
        {".pls", "audio/x-scpls"},
        {".m3u", "audio/x-mpegurl"},
    };
    const char* type = "application/octet-stream";
    // Suffixes are compared with their case, so "a.MP3" keeps the general type. ".m3u8" does not
    // end in ".m3u", so the order of the table does not matter.
    for (const auto& [suffix, mime] : types) {
        if (name.endsWith(suffix))
            type = mime;
    }
    return {200, type, file.readAll(), {}};
}

// A genre's catalogue stations as the playlist a station's site offers ("Jazz.pls",
// "Rock.m3u", "all.pls"), each at the address it streams at with --streams; "none.pls" and
// "none.m3u" hold no station at all.
Reply Site::playlist(QByteArrayView name) const {
    const bool pls = name.endsWith(".pls");
    if (!pls && !name.endsWith(".m3u"))
        return html(404, htmlPage("Not Found", "Playlists end in .pls or .m3u."));
    // Both suffixes have four characters: "Jazz.pls" has eight, which leaves "Jazz".
    const QByteArrayView word = name.first(name.size() - 4);
    std::vector<FavouriteEntry> entries;
    if (word != "none") {
        // ".pls" alone leaves an empty word and is refused here, because the empty word passed on
        // below stands for the whole catalogue.
        if (word != "all" && (word.isEmpty() || !catalogueLists_.count(word.toByteArray())))
            return html(404, htmlPage("Not Found", "There is no playlist for this genre."));
        for (const Station& s : stationsOfGenre(stations_, word == "all" ? "" : word))
            entries.push_back({s.key(), QString::fromUtf8(s.name), "http://" + s.key()});
    }
    if (pls)
        return {200, "audio/x-scpls", plsPlaylist(entries), {}};
    return {200, "audio/x-mpegurl", m3uPlaylist(entries), {}};
}

// The names are the served paths without their leading slash. The lists must come first:
// listDocument() refreshes, and that fills `entries_` for the XML after them.
std::vector<std::pair<QString, QByteArray>> Site::staticDocuments() {
    std::vector<std::pair<QString, QByteArray>> out;
    for (const GenreInfo& g : genres())
        out.emplace_back(QStringLiteral("info-") + QLatin1String(g.word),
                         listDocument(QByteArray(g.word)));
    out.emplace_back(QStringLiteral("yp.xml"), ypXmlDocument(entries_));
    out.emplace_back(QStringLiteral("scroller.txt"), scroller_);
    return out;
}

} // namespace tunemark::server

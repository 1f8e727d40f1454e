/*
 * Resolves a typed address to a playable station with one request, driven by the reply's signals.
 * The headers decide the path: a stream ends the lookup there, while a playlist is collected up to
 * a size cap and examined once the reply finishes. Both paths build their station in streamAt().
 * Once a request is out, its outcomes, failures and the time limit included, go through end(),
 * which lets go of the reply before it emits the result. The reply pointer doubles as the running
 * flag, so a handler must return straight after calling end().
 */
#include "query/ownstationlookup.h"

#include "model/netutils.h"
#include "model/streamaddress.h"

#include <QNetworkReply>
#include <QUrl>

namespace tunemark {
namespace {

const QString NotAStream = QStringLiteral("That address is not a stream Tunemark can play.");
const QString NoStreamInPlaylist = QStringLiteral("The playlist holds no stream address.");

// What a station's name may be; longer names are cut.
constexpr qsizetype MaxNameLength = 200;

// The comparison is exact, so the caller passes the type in lower case and without parameters.
bool isPlaylistType(QByteArrayView type) {
    for (const char* playlist : {"audio/x-scpls", "audio/scpls", "application/pls+xml",
                                 "audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl",
                                 "application/vnd.apple.mpegurl", "application/mpegurl"}) {
        if (type == playlist)
            return true;
    }
    return false;
}

// Only the path is looked at, so a query does not hide the suffix: /listen.pls?sid=1 still counts
// as a playlist.
bool hasPlaylistSuffix(const QUrl& url) {
    const QString path = url.path().toLower();
    return path.endsWith(QLatin1String(".pls")) || path.endsWith(QLatin1String(".m3u")) ||
           path.endsWith(QLatin1String(".m3u8"));
}

// Sound, or a type servers give streams without saying what they are.
bool isStreamType(QByteArrayView type) {
    return type.isEmpty() || type.startsWith("audio/") || type.startsWith("video/") ||
           type == "application/ogg" || type == "application/octet-stream";
}

QString statusText(QNetworkReply* reply) {
    // Without an HTTP response the attribute is missing and reads as 0, which leads to the network
    // error text below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return QStringLiteral("The station's server answered %1 %2.")
            .arg(status)
            .arg(shortDisplayText(
                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()));
    return QStringLiteral("Tunemark could not reach that address: %1.").arg(reply->errorString());
}

} // namespace

QString ownStationAddressProblem(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Type the address of the station's stream or playlist.");
    const QByteArray bytes = trimmed.toUtf8();
    if (!parseStreamAddress(bytes))
        return NotAStream;
    return {};
}

OwnStationLookup::OwnStationLookup(QObject* parent) : QObject(parent) {
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        end({{}, QStringLiteral("The station's server did not answer in time.")});
    });
}

// The reply is disconnected first because abort() makes it emit finished(), which would otherwise
// run replyFinished() on an object being destroyed. No result is emitted from here.
OwnStationLookup::~OwnStationLookup() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void OwnStationLookup::start(const QString& address, const QString& name) {
    if (running())
        return;
    name_ = name.trimmed().left(MaxNameLength);
    playlist_ = false;
    body_.clear();
    if (const QString problem = ownStationAddressProblem(address); !problem.isEmpty()) {
        // Still a result of the job, after start() returned, like every other.
        QMetaObject::invokeMethod(
            this, [this, problem] { emit finished({{}, problem}); }, Qt::QueuedConnection);
        return;
    }
    // Dereferenced below without a check: ownStationAddressProblem() has just parsed these same
    // trimmed bytes successfully.
    const auto stream = parseStreamAddress(address.trimmed().toUtf8());
    NetworkAccess::Request request;
    request.url = QUrl(QString::fromLatin1(stream->url()));
    request.idleLimitMs = timeLimitMs_;
    // A first guess from the suffix. The headers can turn it to true but not back, so a .pls file
    // served as text/plain is still read as a playlist.
    playlist_ = hasPlaylistSuffix(request.url);
    reply_ = access_.get(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &OwnStationLookup::headersArrived);
    connect(reply_, &QNetworkReply::readyRead, this, &OwnStationLookup::dataArrived);
    connect(reply_, &QNetworkReply::finished, this, &OwnStationLookup::replyFinished);
    // This timer bounds the lookup as a whole; the request's own limit concerns idle time, which a
    // server trickling out a playlist might not reach.
    limit_.start(timeLimitMs_);
}

void OwnStationLookup::abort() {
    if (running())
        end({{}, QStringLiteral("Stopped.")});
}

void OwnStationLookup::headersArrived() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return; // a redirect the access follows, or refuses
    if (status >= 400) {
        end({{}, statusText(reply_)});
        return;
    }
    // Reduced to the bare type for the comparisons: "Audio/X-Scpls; charset=utf-8" becomes
    // "audio/x-scpls".
    QByteArray type = reply_->header(QNetworkRequest::ContentTypeHeader).toByteArray().toLower();
    if (const qsizetype semicolon = type.indexOf(';'); semicolon >= 0)
        type.truncate(semicolon);
    type = type.trimmed();
    if (isPlaylistType(type))
        playlist_ = true;
    // A missing length reads as 0 and passes, so the body is measured again as it arrives. A
    // stream may announce any length, since its body is not collected.
    if (reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MaxPlaylistBytes &&
        playlist_) {
        end({{}, QStringLiteral("That playlist is too large to be a station's.")});
        return;
    }
    // Must come before the stream check: audio/x-mpegurl also begins with "audio/" and would be
    // taken for sound.
    if (playlist_)
        return; // read whole, then its first stream is taken
    if (!isStreamType(type)) {
        end({{}, NotAStream});
        return;
    }
    // A stream: its headers are all that is needed; the sound would only flow on.
    end(streamAt(reply_->url().toString().toUtf8(),
                 displayText(reply_->rawHeader("icy-name")).trimmed()));
}

void OwnStationLookup::dataArrived() {
    if (!playlist_)
        return;
    // Reads at most one byte past the cap, enough to tell a playlist of exactly 262144 bytes,
    // which is accepted, from a longer one.
    body_ += reply_->read(MaxPlaylistBytes + 1 - body_.size());
    if (body_.size() > MaxPlaylistBytes)
        end({{}, QStringLiteral("That playlist is too large to be a station's.")});
}

void OwnStationLookup::replyFinished() {
    if (reply_->error() != QNetworkReply::NoError) {
        end({{}, statusText(reply_)});
        return;
    }
    if (!playlist_) {
        // A body that ended before any header said what it was.
        end({{}, NotAStream});
        return;
    }
    // Takes what is still buffered in the reply, under the same cap as dataArrived().
    body_ += reply_->read(MaxPlaylistBytes + 1 - body_.size());
    if (body_.size() > MaxPlaylistBytes) {
        end({{}, QStringLiteral("That playlist is too large to be a station's.")});
        return;
    }
    // An HLS playlist is played as it is; mpv follows its variants and segments.
    if (isHlsPlaylist(body_)) {
        // The reply's address is used rather than the typed one, so a followed redirect is kept.
        // No stream name is passed, which leaves the person's name or the key.
        end(streamAt(reply_->url().toString().toUtf8(), {}));
        return;
    }
    const FavouritesFileParse parse = parseStationPlaylist(body_);
    if (parse.entries.empty()) {
        end({{}, NoStreamInPlaylist});
        return;
    }
    const FavouriteEntry& first = parse.entries.front();
    end(streamAt(first.stream, first.name));
}

// Addresses found in a playlist or reached by redirect pass the same parse as a typed one. The
// name given to start() wins, then the stream's or playlist's, then the key, so the name is not
// left blank while there is a key.
OwnStationLookup::Result OwnStationLookup::streamAt(const QByteArray& address,
                                                    const QString& streamName) const {
    const auto stream = parseStreamAddress(address);
    if (!stream)
        return {{}, NotAStream};
    Result result;
    result.station.key = stream->key();
    result.station.stream = stream->url();
    result.station.own = true;
    result.station.name = !name_.isEmpty()        ? name_
                          : !streamName.isEmpty() ? streamName.left(MaxNameLength)
                                                  : QString::fromLatin1(result.station.key);
    return result;
}

void OwnStationLookup::end(Result result) {
    limit_.stop();
    // Clearing the pointer first makes running() false by the time finished() is emitted, so a
    // receiver can start another lookup at once. Disconnecting before abort() prevents a second
    // result through replyFinished(), and deletion is deferred because this may be running inside
    // one of the reply's own signals.
    if (QNetworkReply* reply = std::exchange(reply_, nullptr)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    body_.clear();
    emit finished(result);
}

} // namespace tunemark

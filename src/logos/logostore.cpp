/*
 * Fetches the wanted pictures a few at a time and holds the decoded images in memory. want()
 * rebuilds the queue, pump() moves addresses from it into underWay_ and asks the decoder's folder
 * first, and only an address reported missing goes on to download(). finishDownload() hands
 * complete bytes to the decoder or records a failure. Every path ends in done(), which frees the
 * place, announces the result and pumps again; an address that skipped done() would hold its place
 * for good.
 */
#include "logos/logostore.h"

#include "model/networkaccess.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace tunemark {

QString LogoStore::defaultFolder() {
    // The generic cache location is shared between programs, hence the subfolder of its own.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/tunemark/logos");
}

// Strict parsing rejects a malformed address instead of repairing it. Other schemes such as
// "file", and addresses carrying a user name or password, are turned away.
bool LogoStore::isFetchable(const QByteArray& address) {
    const QUrl url(QString::fromUtf8(address), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           !url.host().isEmpty() && url.userInfo().isEmpty();
}

// At least one image is kept in memory, even when the options ask for none.
LogoStore::LogoStore(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), access_(std::make_unique<NetworkAccess>()),
      decoder_(options_.folder, options_.limits), images_(std::max(1, options_.keptInMemory)) {
    if (!options_.userAgent.isEmpty())
        access_->setUserAgent(options_.userAgent);
    connect(&decoder_, &LogoDecoder::loaded, this,
            [this](const QByteArray& address, const QImage& image) {
                // Entered before done(), because done() emits arrived() and a receiver may ask
                // fileOf() straight away, which looks in kept_.
                kept_.insert(address);
                done(address, &image);
            });
    connect(&decoder_, &LogoDecoder::stored, this,
            [this](const QByteArray& address, const QImage& image) {
                kept_.insert(address);
                done(address, &image);
            });
    connect(&decoder_, &LogoDecoder::failedRecently, this,
            [this](const QByteArray& address) { done(address, nullptr); });
    connect(&decoder_, &LogoDecoder::refused, this,
            [this](const QByteArray& address) { done(address, nullptr); });
    // The address stays in underWay_ meanwhile, so the folder lookup and the download take up one
    // place together.
    connect(&decoder_, &LogoDecoder::missing, this, &LogoStore::download);
}

LogoStore::~LogoStore() {
    // keys() is a copy, so the loop does not depend on the map. Disconnecting comes before
    // abort(), which emits finished() and would otherwise call finishDownload() during
    // destruction.
    for (QNetworkReply* reply : replies_.keys()) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

void LogoStore::setProxy(const HttpProxy& proxy) {
    access_->setProxy(proxy);
}

void LogoStore::setPinned(const QByteArray& address) {
    pinned_ = address;
    // Runs the same list again so that the new pinned address goes to the front of the queue.
    want(wanted_);
}

void LogoStore::want(const QList<QByteArray>& addresses) {
    wanted_ = addresses;
    // Addresses still waiting from an earlier call are dropped unless wanted again; those already
    // under way run to their end.
    queue_.clear();
    QList<QByteArray> all;
    all.reserve(addresses.size() + 1);
    // Placed first so it is loaded before the others. An empty one is skipped below, and one that
    // also stands in the list is queued once.
    all.append(pinned_);
    all.append(addresses);
    for (const QByteArray& address : std::as_const(all)) {
        if (address.isEmpty() || images_.contains(address) || underWay_.contains(address) ||
            failedRecently(address) || queue_.contains(address))
            continue;
        if (!isFetchable(address)) {
            // Recorded as a failure so that repeated calls skip the address early; no failed()
            // signal is sent for it.
            failed_.insert(address, QDateTime::currentMSecsSinceEpoch());
            continue;
        }
        queue_.append(address);
    }
    pump();
}

// An expired entry stays in failed_ but no longer counts; the next failure overwrites its time.
bool LogoStore::failedRecently(const QByteArray& address) const {
    const auto it = failed_.constFind(address);
    return it != failed_.constEnd() &&
           QDateTime::currentMSecsSinceEpoch() - *it < options_.folder.retryAfterMs;
}

QImage LogoStore::logo(const QByteArray& address) const {
    const QImage* image = images_.object(address);
    return image ? *image : QImage();
}

// Empty until the decoder has delivered the picture during this run, even if an earlier run left a
// file.
QString LogoStore::fileOf(const QByteArray& address) const {
    return kept_.contains(address) ? decoder_.fileOf(address) : QString();
}

void LogoStore::pump() {
    while (!queue_.isEmpty() && underWay_.size() < options_.parallel) {
        const QByteArray address = queue_.takeFirst();
        underWay_.insert(address);
        // The folder first: a kept picture needs no download, a failure of the last hour none.
        decoder_.load(address);
    }
}

void LogoStore::download(const QByteArray& address) {
    NetworkAccess::Request request;
    request.url = QUrl(QString::fromUtf8(address));
    request.idleLimitMs = options_.idleLimitMs;
    QNetworkReply* reply = access_->get(request);
    replies_.insert(reply, {address, {}, QDateTime::currentMSecsSinceEpoch()});
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        auto it = replies_.find(reply);
        // The entry is gone once finishDownload() has run for this reply.
        if (it == replies_.end())
            return;
        // Reads at most one byte past the limit: with 524288 allowed, a body of 524289 proves the
        // picture too large and nothing more is taken in.
        it->body += reply->read(options_.limits.maxBytes + 1 - it->body.size());
        if (it->body.size() > options_.limits.maxBytes)
            finishDownload(reply, true);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // A length past the bound, or a document that says it is no picture, ends it at once.
        const QByteArray type =
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray().toLower();
        // A missing length reads as 0 and passes here; the count in the readyRead handler still
        // bounds such a body.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The headers of a redirect describe its own short page, often text/html, and not the
        // picture it leads to.
        const bool redirect = status >= 300 && status < 400;
        if (!redirect && (length > options_.limits.maxBytes || type.startsWith("text/") ||
                          type.startsWith("audio/") || type.startsWith("video/") ||
                          type.contains("json") || type.contains("xml")))
            finishDownload(reply, true);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishDownload(reply, false); });
    // The whole download has a bound too, so a server that sends a byte now and then cannot
    // hold one of the few places for long.
    QTimer::singleShot(options_.downloadLimitMs, reply,
                       [this, reply] { finishDownload(reply, true); });
}

// Reached from the data, header, finished and time limit handlers. Whichever comes first takes the
// entry out of replies_, and later calls return at once.
void LogoStore::finishDownload(QNetworkReply* reply, bool cut) {
    const auto it = replies_.find(reply);
    if (it == replies_.end())
        return;
    Download d = std::move(*it);
    replies_.erase(it);
    // The entry is removed and the signals are cut before abort(), since abort() emits finished()
    // and would come back in here.
    reply->disconnect(this);
    if (cut)
        reply->abort();
    // Only status 200 counts as a whole picture; an error page or a partial answer is a failure
    // even if it arrived completely.
    const bool whole = !cut && reply->error() == QNetworkReply::NoError &&
                       reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    // Picks up bytes that arrived after the last readyRead, again up to one past the limit so that
    // the size test below can tell.
    if (whole)
        d.body += reply->read(options_.limits.maxBytes + 1 - d.body.size());
    // This may be running inside one of the reply's own signals, so it must not be deleted
    // directly.
    reply->deleteLater();
    if (!whole || d.body.size() > options_.limits.maxBytes) {
        // The marker file outlasts the program, while done() notes the failure in memory for this
        // run.
        decoder_.markFailed(d.address);
        done(d.address, nullptr);
        return;
    }
    // Decoded and kept on the decoder's thread; done() follows its answer.
    decoder_.store(d.address, d.body);
}

// A null image means failure. The records are updated before the signal, so a receiver can call
// logo() or want() from its slot and find the image, or have the failed address skipped. pump()
// comes last to fill the freed place.
void LogoStore::done(const QByteArray& address, const QImage* image) {
    underWay_.remove(address);
    if (image) {
        images_.insert(address, new QImage(*image));
        emit arrived(address);
    } else {
        failed_.insert(address, QDateTime::currentMSecsSinceEpoch());
        emit failed(address);
    }
    pump();
}

} // namespace tunemark

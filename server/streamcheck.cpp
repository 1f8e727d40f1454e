/*
 * Judges whether an announced stream may be listed, first by rules about its address alone and
 * then, where those do not settle it, by asking the stream for the head of one answer. A check
 * starts in check(); a host name goes through a lookup and decide(), an address straight to
 * probe(), and once registered a check ends in finish(). pending_ holds the waiting checks by id,
 * probes_ the requests under way and kept_ recent answers, both by URL and address. Callbacks
 * carry an id or key and look it up again, so one that comes late finds nothing to do. As `done`
 * may start another check, the maps are brought up to date before it runs.
 */
#include "streamcheck.h"

#include "log.h"
#include "sourcelimit.h"

#include <QDateTime>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <array>
#include <utility>

namespace tunemark::server {
namespace {

// An IPv4 address inside IPv6 (::ffff:a.b.c.d) as the IPv4 address it is, and no scope.
QHostAddress plain(const QHostAddress& address) {
    static const auto mapped = QHostAddress::parseSubnet(QStringLiteral("::ffff:0:0/96"));
    if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isInSubnet(mapped))
        return QHostAddress(address.toIPv4Address());
    // With the scope gone, fe80::1%eth0 and fe80::1 compare equal and give the same text in
    // messages and probe keys.
    QHostAddress out = address;
    out.setScopeId({});
    return out;
}

bool in(const QHostAddress& address, const char* network) {
    return address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(network)));
}

// The private blocks, each one network as far as the rules go.
constexpr std::array<const char*, 6> privateBlocks{
    "10.0.0.0/8",    "172.16.0.0/12", "192.168.0.0/16",
    "100.64.0.0/10", // shared by carriers' address translation
    "fc00::/7",      // unique local
    "fec0::/10",     // the site-local IPv6 of old
};

// Returns the block itself rather than a yes or no, so the caller can test the announcer against
// that same block; null when the address is in none of them.
const char* privateBlockOf(const QHostAddress& address) {
    for (const char* block : privateBlocks) {
        if (in(address, block))
            return block;
    }
    return nullptr;
}

bool isLinkLocal(const QHostAddress& address) {
    return in(address, "169.254.0.0/16") || in(address, "fe80::/10");
}

// What the address is, when that keeps it out of the lists; empty when it may be listed.
QString whatIsWrong(const QHostAddress& targetAddress, const QHostAddress& announcerAddress,
                    bool privateStreams) {
    // Both sides are brought to one form first, so a loopback or private address written as mapped
    // IPv6 is judged by the IPv4 rules.
    const QHostAddress target = plain(targetAddress);
    const QHostAddress announcer = plain(announcerAddress);
    const bool v4 = target.protocol() == QAbstractSocket::IPv4Protocol;
    if ((v4 && in(target, "0.0.0.0/8")) || target == QHostAddress(QHostAddress::AnyIPv6))
        return QStringLiteral("no machine's address");
    if (target == QHostAddress(QStringLiteral("169.254.169.254")) ||
        target == QHostAddress(QStringLiteral("fd00:ec2::254")))
        return QStringLiteral("the address of a cloud server's metadata service, which is never "
                              "listed");
    if (target == QHostAddress(QHostAddress::Broadcast))
        return QStringLiteral("the broadcast address, which is every machine of a network");
    if (in(target, "224.0.0.0/4") || in(target, "ff00::/8"))
        return QStringLiteral("a multicast address, which is no one machine");
    if (v4 && in(target, "240.0.0.0/4"))
        return QStringLiteral("a reserved address, which no machine has");
    // The setting lifts the loopback, link-local and private rules below; the refusals above hold
    // with it as well.
    if (privateStreams)
        return {};
    if (target.isLoopback()) {
        if (announcer.isLoopback())
            return {};
        return QStringLiteral("a loopback address, which is each listener's own machine");
    }
    if (isLinkLocal(target)) {
        if (isLinkLocal(announcer) && announcer.protocol() == target.protocol())
            return {};
        return QStringLiteral("a link-local address, which listeners cannot reach");
    }
    if (const char* block = privateBlockOf(target)) {
        if (in(announcer, block))
            return {};
        return QStringLiteral("on a private network, which listeners cannot reach");
    }
    return {};
}

// "4 seconds", "1 second", "1.5 seconds".
QString seconds(int ms) {
    if (ms == 1000)
        return QStringLiteral("1 second");
    return (ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1)) +
           QStringLiteral(" seconds");
}

// Outside text for an answer line: printable ASCII only, and not much of it.
QString quoted(const QByteArray& bytes) {
    // Cut before the loop, so a very long header costs no more than 100 steps; what remains
    // afterwards is plain ASCII, which fromLatin1 turns into text unchanged.
    QByteArray out = bytes.left(100);
    for (char& c : out) {
        if (uchar(c) < 0x20 || uchar(c) >= 0x7f)
            c = '?';
    }
    return QString::fromLatin1(out);
}

} // namespace

QString streamAddressRefusal(const QHostAddress& target, const QHostAddress& announcer,
                             bool privateStreams) {
    const QString wrong = whatIsWrong(target, announcer, privateStreams);
    if (wrong.isEmpty())
        return {};
    // whatIsWrong gives just the end of the sentence, since decide() puts the same words behind a
    // host name. The address is shown in its plain form, the one the rules looked at.
    return QStringLiteral("The stream's address %1 is %2").arg(plain(target).toString(), wrong);
}

bool isAnnouncersHost(const QHostAddress& target, const QHostAddress& announcer) {
    const QHostAddress t = plain(target);
    const QHostAddress a = plain(announcer);
    return t == a || (t.isLoopback() && a.isLoopback());
}

bool isAudioContentType(const QByteArray& contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    // Parameters are dropped and case ignored, so "Audio/MPEG; rate=1" is read as "audio/mpeg".
    // The size test refuses a bare "audio/", which is six characters without a subtype.
    const QByteArray type =
        (semicolon < 0 ? contentType : contentType.first(semicolon)).trimmed().toLower();
    return (type.startsWith("audio/") && type.size() > 6) || type == "application/ogg" ||
           type == "application/x-ogg";
}

StreamCheck::StreamCheck(StreamCheckSettings settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    // The stream is asked directly, never through a proxy this machine's user may have set.
    network_.setProxy(QNetworkProxy::NoProxy);
    network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

StreamCheck::~StreamCheck() {
    // Disconnected before abort(), because abort() emits finished at once; the handler would then
    // erase from probes_ in the middle of this loop and run callbacks on a half-destroyed object.
    for (auto& [key, probe] : probes_) {
        if (probe.reply) {
            probe.reply->disconnect(this);
            probe.reply->abort();
            delete probe.reply;
        }
    }
    // Checks still waiting get no answer: their `done` is dropped with them.
    for (auto& [id, pending] : pending_) {
        if (pending->lookupId >= 0)
            QHostInfo::abortHostLookup(pending->lookupId);
    }
}

QString StreamCheck::timeoutText() const {
    return QStringLiteral("The stream did not answer at its address within %1")
        .arg(seconds(settings_.timeoutMs));
}

void StreamCheck::check(const QString& listenUrl, const QHostAddress& announcer, QObject* context,
                        Done done) {
    // The steps run from cheapest to dearest: path, address rules, announcer's own host, kept
    // answer, limits, and last the network. The early ones answer through `done` before check()
    // returns and take no slot in pending_.
    const QUrl url(listenUrl);
    // Asked, a directory's own path would announce again, from the directory itself.
    if (url.path(QUrl::FullyDecoded) == QLatin1String(DirectoryPath)) {
        done(QStringLiteral("The stream's address is where a directory takes announcements, not "
                            "a stream"));
        return;
    }
    const QString host = url.host();
    QHostAddress literal;
    // Succeeds just for a host written as an address; a name leaves `literal` unused and has its
    // addresses judged in decide() after the lookup.
    const bool isAddress = literal.setAddress(host);
    if (isAddress) {
        if (const QString why = streamAddressRefusal(literal, announcer, settings_.privateStreams);
            !why.isEmpty()) {
            done(why);
            return;
        }
        if (isAnnouncersHost(literal, announcer) || !settings_.verify) {
            done({});
            return;
        }
        // The key must be built exactly as in probe(), or kept answers are not found. Looking
        // here, ahead of the limits, lets a repeated announcement through even when its source has
        // no slot left. A name cannot be looked up yet, as its address is not known.
        const auto kept = kept_.constFind(listenUrl + QLatin1Char(' ') + plain(literal).toString());
        if (kept != kept_.cend() && kept->untilMs > QDateTime::currentMSecsSinceEpoch()) {
            done(kept->refusal);
            return;
        }
    }
    const QByteArray source = sourceKey(announcer);
    // value() gives 0 for an unknown source without adding an entry. With perAnnouncer at 4, a
    // fifth check is refused while four are waiting.
    if (perSource_.value(source) >= settings_.perAnnouncer) {
        done(QStringLiteral("Too many streams from this address are being checked at once; try "
                            "again in a minute"));
        return;
    }
    if (pending_.size() >= MaxChecks) {
        done(QStringLiteral("The directory is checking too many streams at once; try again in a "
                            "minute"));
        return;
    }

    // Ids are not reused, so a timer, lookup or probe that outlives its check cannot hit a later
    // one.
    const quint64 id = nextId_++;
    auto p = std::make_unique<Pending>();
    p->id = id;
    p->listenUrl = listenUrl;
    p->announcer = announcer;
    p->source = source;
    p->context = context;
    // A QPointer is null both when no context was given and when the context has died; this flag
    // lets finish() tell the two apart.
    p->guarded = context != nullptr;
    p->done = std::move(done);
    p->timer.setSingleShot(true);
    connect(&p->timer, &QTimer::timeout, this, [this, id, host] {
        const auto it = pending_.find(id);
        if (it == pending_.end())
            return;
        finish(id, it->second->looking
                       ? QStringLiteral("The stream's host %1 was not found within %2")
                             .arg(host, seconds(settings_.timeoutMs))
                       : timeoutText());
    });
    // Started once and not restarted between lookup and request, so both share the one limit: a
    // lookup of 3 seconds leaves 1 of the default 4 for the stream.
    p->timer.start(settings_.timeoutMs);
    // Taken before the move; the map then owns the same object, so the reference stays good until
    // finish() removes it.
    Pending& pending = *p;
    pending_.emplace(id, std::move(p));
    ++perSource_[source];

    if (isAddress) {
        // The check has to be in pending_ by now, because probe() fetches it with at().
        probe(id, literal);
        return;
    }
    // Set before the lookup starts, so the callback and the timer both see which stage the check
    // is in.
    pending.looking = true;
    const int lookup = QHostInfo::lookupHost(host, this, [this, id, host](const QHostInfo& info) {
        const auto it = pending_.find(id);
        if (it == pending_.end())
            return;
        it->second->looking = false;
        it->second->lookupId = -1;
        // An empty list is refused here too, since decide() takes the first address without asking
        // whether there is one.
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            finish(id, QStringLiteral("The stream's host %1 was not found").arg(host));
            return;
        }
        decide(id, info.addresses());
    });
    // Found anew rather than through `pending`, in case the callback has already run and finished
    // the check. If the lookup is over, its id is not stored, so finish() has nothing to abort.
    if (const auto it = pending_.find(id); it != pending_.end() && it->second->looking)
        it->second->lookupId = lookup;
}

void StreamCheck::decide(quint64 id, const QList<QHostAddress>& addresses) {
    // `p` dies inside finish(), so each branch that calls it returns right after.
    const Pending& p = *pending_.at(id);
    const QString host = QUrl(p.listenUrl).host();
    // A listener may be handed any of them, so every one must be fit to be listed.
    for (const QHostAddress& a : addresses) {
        const QString wrong = whatIsWrong(a, p.announcer, settings_.privateStreams);
        if (!wrong.isEmpty()) {
            finish(id, QStringLiteral("The stream's host %1 is at %2, %3")
                           .arg(host, plain(a).toString(), wrong));
            return;
        }
    }
    // One matching address is enough here, whereas the loop above wanted all of them fit: a name
    // with one address at the announcer and another elsewhere is listed without a request.
    const bool own = std::any_of(addresses.cbegin(), addresses.cend(), [&](const QHostAddress& a) {
        return isAnnouncersHost(a, p.announcer);
    });
    if (own || !settings_.verify) {
        finish(id, {});
        return;
    }
    probe(id, addresses.first());
}

void StreamCheck::probe(quint64 id, const QHostAddress& address) {
    Pending& p = *pending_.at(id);
    const QString key = p.listenUrl + QLatin1Char(' ') + plain(address).toString();
    if (const auto kept = kept_.constFind(key); kept != kept_.cend()) {
        if (kept->untilMs > QDateTime::currentMSecsSinceEpoch()) {
            finish(id, kept->refusal);
            return;
        }
        // An outdated answer is removed and the stream asked afresh.
        kept_.erase(kept);
    }
    p.probeKey = key;
    // When the key is already there, a request for this stream and address is under way; the check
    // just joins its waiting list and is answered with the others.
    auto [it, fresh] = probes_.try_emplace(key);
    it->second.waiting.push_back(id);
    if (!fresh)
        return;

    // The request goes to the address just checked, with the host's own name in the head (and
    // in the TLS handshake), so the name is not looked up a second time.
    const QUrl url(p.listenUrl);
    QUrl target = url;
    target.setHost(plain(address).toString());
    QNetworkRequest request(target);
    QByteArray hostHeader = url.host(QUrl::FullyEncoded).toUtf8();
    if (hostHeader.contains(':'))
        hostHeader = '[' + hostHeader + ']';
    if (url.port() >= 0)
        hostHeader += ':' + QByteArray::number(url.port());
    request.setRawHeader("Host", hostHeader);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("tunemark-server (checks announced streams)"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The request's URL holds an address, so without this the certificate would be compared with
    // that address instead of the host's name.
    if (QHostAddress(url.host()).isNull())
        request.setPeerVerifyName(url.host());
    QNetworkReply* reply = network_.get(request);
    // Only the head matters: what follows it is not taken in.
    reply->setReadBufferSize(4096);
    it->second.reply = reply;

    // Copied, because the check that began the probe may time out and be gone while others still
    // wait for the answer.
    const QString listenUrl = p.listenUrl;
    const QString at = plain(address).toString();
    auto answered = [this, key, reply, listenUrl, at] {
        const auto probe = probes_.find(key);
        if (probe == probes_.end() || probe->second.reply != reply)
            return;
        QString refusal;
        // Looked at before error(), since an HTTP answer such as 404 also sets an error; the
        // status gives the broadcaster the clearer reason.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            const int code = status.toInt();
            const QByteArray type = reply->rawHeader("Content-Type");
            // A redirect is refused rather than followed, because the address it leads to has not
            // been through the address rules.
            if (code >= 300 && code < 400)
                refusal = QStringLiteral("The stream's address answers with a redirect (HTTP %1); "
                                         "announce the address it leads to")
                              .arg(code);
            else if (code != 200)
                refusal =
                    QStringLiteral("The stream's address answers HTTP %1, not a stream").arg(code);
            else if (type.isEmpty())
                refusal = QStringLiteral(
                    "The stream's address answers without saying what it sends, not with audio");
            else if (!isAudioContentType(type))
                refusal = QStringLiteral("The stream's address answers with %1, not audio")
                              .arg(quoted(type));
        } else {
            switch (reply->error()) {
            case QNetworkReply::NoError:
                // The probe stays in place, so a later signal or the waiting checks' timers settle
                // it.
                return; // the head is not in yet
            case QNetworkReply::ConnectionRefusedError:
                refusal = QStringLiteral(
                    "Nothing answers at the stream's address (the connection was refused)");
                break;
            case QNetworkReply::RemoteHostClosedError:
                refusal =
                    QStringLiteral("The stream's server closed the connection without answering");
                break;
            case QNetworkReply::TimeoutError:
            case QNetworkReply::OperationCanceledError:
                refusal = timeoutText();
                break;
            case QNetworkReply::SslHandshakeFailedError:
                refusal = QStringLiteral("The stream's server has no valid certificate for %1")
                              .arg(QUrl(listenUrl).host());
                break;
            default:
                refusal = QStringLiteral("The stream's address could not be reached (%1)")
                              .arg(reply->errorString());
                break;
            }
        }
        logLine(QStringLiteral("directory: asked %1 at %2: %3")
                    .arg(listenUrl, at, refusal.isEmpty() ? QStringLiteral("audio") : refusal));
        probeAnswered(key, refusal);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, answered);
    connect(reply, &QNetworkReply::finished, this, answered);
}

void StreamCheck::probeAnswered(const QString& key, const QString& refusal) {
    const auto it = probes_.find(key);
    if (it == probes_.end())
        return;
    // Moved out and erased before anyone is told: finish() then finds no probe to end a second
    // time, and callbacks cannot change the list being walked below.
    Probe probe = std::move(it->second);
    probes_.erase(it);
    if (QNetworkReply* reply = probe.reply) {
        // Ended on the next turn: this may run inside one of the reply's own signals.
        reply->disconnect(this);
        if (reply->isFinished()) {
            reply->deleteLater();
        } else {
            // Deletion waits for finished, which the abort on the next line brings about. The
            // reply is also the timer's context, so the abort is dropped if the reply goes first.
            connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            QTimer::singleShot(0, reply, [reply] { reply->abort(); });
        }
    }
    // Kept before the checks are finished, so a `done` that asks about the same stream again gets
    // this answer instead of a new request.
    keep(key, refusal);
    for (const quint64 id : probe.waiting)
        finish(id, refusal);
}

void StreamCheck::keep(const QString& key, const QString& refusal) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (kept_.size() >= MaxKept) {
        // Outdated answers go first; if 10,000 are still current, all are dropped. That loses no
        // decision, it just makes later checks ask again.
        kept_.removeIf([now](const auto& entry) { return entry.value().untilMs <= now; });
        if (kept_.size() >= MaxKept)
            kept_.clear();
    }
    kept_.insert(key, {refusal, now + (refusal.isEmpty() ? AudioKeptMs : RefusalKeptMs)});
}

void StreamCheck::finish(quint64 id, const QString& refusal) {
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    // Out of the map before `done` runs, so a second finish() for this id returns early and the
    // answer is given once at most.
    std::unique_ptr<Pending> p = std::move(it->second);
    pending_.erase(it);
    // Frees the source's slot and drops the entry at zero, so perSource_ holds just sources with
    // checks waiting.
    if (const auto count = perSource_.find(p->source); count != perSource_.end() && --*count <= 0)
        perSource_.erase(count);
    // Still looking means the time ran out during the lookup, as the lookup's callback clears the
    // flag first.
    if (p->looking && p->lookupId >= 0)
        QHostInfo::abortHostLookup(p->lookupId);
    if (!p->probeKey.isEmpty()) {
        // The last one waiting for a probe that has not answered ends it: nothing answered in
        // time, and so it is kept.
        if (const auto probe = probes_.find(p->probeKey); probe != probes_.end()) {
            auto& waiting = probe->second.waiting;
            waiting.erase(std::remove(waiting.begin(), waiting.end(), id), waiting.end());
            // With two checks waiting, the first to time out merely leaves the list; the second
            // empties it, which aborts the request and keeps the refusal for a minute.
            if (waiting.empty())
                probeAnswered(p->probeKey, refusal);
        }
    }
    if (!p->guarded || p->context)
        p->done(refusal);
}

} // namespace tunemark::server

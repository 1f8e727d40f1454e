// Whether a stream an announcer names may be listed: every listener connects to a listed
// address on each refresh, so the directory lists only addresses the announcer speaks for,
// never one that would aim listeners at somebody else's machine.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QNetworkReply;

namespace tunemark::server {

struct StreamCheckSettings {
    // List streams on loopback, private and link-local addresses whoever announces them (they
    // are still asked for their audio); for a directory on a private network.
    bool privateStreams = false;
    // Ask a stream's server for its audio before listing it for an announcer that is not the
    // stream's host. Off, the address rules alone decide.
    bool verify = true;
    // The time one check may take, its host name lookup included.
    int timeoutMs = 4000;
    // Checks one announcing IPv4 address or IPv6 /64 may have waiting at once.
    int perAnnouncer = 4;
};

// What is wrong with a stream at `target` announced from `announcer`, in words for the
// broadcaster; empty when the address may be listed. Never listed: no address (0.0.0.0, ::),
// broadcast, multicast and reserved addresses, and the cloud metadata address. Loopback,
// private and link-local addresses only for an announcer on the same kind of network (the
// same private block), or with `privateStreams`. An IPv4 address inside IPv6 counts as IPv4.
QString streamAddressRefusal(const QHostAddress& target, const QHostAddress& announcer,
                             bool privateStreams);
// Whether the announcer speaks for the stream's host without asking it: the same address, or
// both on loopback (which is one machine, this one).
bool isAnnouncersHost(const QHostAddress& target, const QHostAddress& announcer);
// Whether a response's Content-Type names audio (audio/..., or Ogg, which Icecast sends as
// application/ogg).
bool isAudioContentType(const QByteArray& contentType);

// Decides, on the event loop, whether an announced stream may be listed. A stream is listed at
// once when its host (an address, or a name that resolves to it) is the announcer's own.
// Otherwise every address of its host must pass streamAddressRefusal, and the directory asks
// the stream itself: one GET of the stream address at the first address found, which must
// answer 200 with an audio type within the time limit. Requests are never redirected, go to
// the address that was checked (so a name cannot resolve somewhere else in between), and end
// as soon as the head is in. Answers are kept a while (ten minutes when audio came, a minute
// when not), so a stream server that announces again costs no request, and the same address
// announced by many is asked once.
class StreamCheck : public QObject {
    Q_OBJECT
public:
    // `refusal` is empty when the stream may be listed.
    using Done = std::function<void(const QString& refusal)>;

    explicit StreamCheck(StreamCheckSettings settings, QObject* parent = nullptr);
    ~StreamCheck() override;

    // Checks the stream at `listenUrl` (as parseYpRequest spells it) for the announcer. `done`
    // runs once, perhaps before check() returns; never once `context` is gone.
    void check(const QString& listenUrl, const QHostAddress& announcer, QObject* context,
               Done done);

    const StreamCheckSettings& settings() const { return settings_; }

    // Where stream servers announce to; never a stream.
    static constexpr const char* DirectoryPath = "/cgi-bin/yp-cgi";
    static constexpr int AudioKeptMs = 10 * 60 * 1000;
    static constexpr int RefusalKeptMs = 60 * 1000;
    static constexpr int MaxKept = 10000;
    // Checks waiting at once from every announcer together.
    static constexpr int MaxChecks = 256;

private:
    struct Pending {
        quint64 id = 0;
        QString listenUrl;
        QHostAddress announcer;
        QByteArray source;
        QPointer<QObject> context;
        bool guarded = false; // `context` was given: no answer once it is gone
        Done done;
        bool looking = false; // for the addresses of the stream's host
        int lookupId = -1;
        QString probeKey; // the probe it waits for, once it waits for one
        QTimer timer;
    };
    struct Probe {
        QNetworkReply* reply = nullptr;
        std::vector<quint64> waiting;
        bool answered = false;
    };
    struct Kept {
        QString refusal;
        qint64 untilMs = 0;
    };

    void decide(quint64 id, const QList<QHostAddress>& addresses);
    void probe(quint64 id, const QHostAddress& address);
    void probeAnswered(const QString& key, const QString& refusal);
    void finish(quint64 id, const QString& refusal);
    void keep(const QString& key, const QString& refusal);
    QString timeoutText() const;

    StreamCheckSettings settings_;
    QNetworkAccessManager network_;
    std::map<quint64, std::unique_ptr<Pending>> pending_;
    QHash<QByteArray, int> perSource_;
    std::map<QString, Probe> probes_;
    QHash<QString, Kept> kept_;
    quint64 nextId_ = 1;
};

} // namespace tunemark::server

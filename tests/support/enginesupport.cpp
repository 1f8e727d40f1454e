/*
 * Lets whole passes of the station directory run against timed, scripted echo replies and collects
 * the results for tests to compare. A request enters through a transport, waits in the network's
 * queue until its due time, and returns through the same transport when the timer's step reaches
 * that time. The rig ties the directory's signals to a recorder whose lifetime also bounds those
 * connections. Replies move only on timer ticks, so nothing arrives unless the event loop runs.
 */
#include "support/enginesupport.h"

#include "model/settings.h"
#include "query/listformat.h"

#include <QFile>
#include <QSignalSpy>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace tunemark::test {

QByteArray readAll(const QString& path) {
    QFile file(path);
    // An empty file gives an empty array, so the marker keeps it apart from one that cannot be
    // opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void StatusRecorder::record(const QString& text, bool active) {
    if (active) {
        shown.append(text);
        pushed.append(text);
        mostShown = std::max(mostShown, shown.size());
        return;
    }
    mostShown = std::max(mostShown, shown.size());
    removed.append(text);
    // Of equal texts the newest goes, so a text pushed twice needs two removals before it is gone.
    const qsizetype at = shown.lastIndexOf(text);
    if (at < 0)
        unmatched.append(text);
    else
        shown.removeAt(at);
}

class ScriptedEchoNetwork::Transport final : public EchoTransport {
public:
    explicit Transport(ScriptedEchoNetwork& network) : network_(network) {}
    // Queued replies hold a bare pointer to their transport; dropping them all here keeps
    // advance() from delivering to a destroyed one.
    ~Transport() override { network_.forget(this, std::nullopt); }

    QString name() const override { return QStringLiteral("scripted echoes"); }
    Sent send(std::uint16_t sequence, std::uint32_t address,
              std::optional<std::uint16_t>) override {
        network_.sent(this, sequence, address);
        return Sent::Waiting;
    }
    void forget(std::uint16_t sequence) override { network_.forget(this, sequence); }
    void deliver(std::uint16_t sequence, std::uint32_t address) { report(sequence, address); }

private:
    ScriptedEchoNetwork& network_;
};

// With the default speed of 10, now_ reaches 0xFFFFFFFF after 500 ticks and wraps to 9 on the
// next.
ScriptedEchoNetwork::ScriptedEchoNetwork(Answer answer, std::uint32_t speed)
    : answer_(std::move(answer)), speed_(speed), now_(0xFFFFFFFFu - 5000) {
    installEchoNetwork(this);
    installTickSource(this);
    clock_.setInterval(1);
    QObject::connect(&clock_, &QTimer::timeout, [this] { advance(); });
    clock_.start();
}

ScriptedEchoNetwork::~ScriptedEchoNetwork() {
    installTickSource(nullptr);
    installEchoNetwork(nullptr);
}

std::unique_ptr<EchoTransport> ScriptedEchoNetwork::openTransport() {
    if (refuse)
        return nullptr;
    return std::make_unique<Transport>(*this);
}

void ScriptedEchoNetwork::sent(Transport* transport, std::uint16_t sequence,
                               std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    // The address is used as it came, in network byte order, and its dotted text is the key for
    // counts and script.
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof text);
    const QByteArray host(text);
    const int nth = ++counts_[host];
    ++total_;
    if (onRequest)
        onRequest(host, nth);
    // Due times count from elapsed_: a request at 40 with an answer of 25 is due at 65. Without an
    // answer nothing is queued.
    if (const auto ms = answer_(host, nth))
        replies_.emplace(elapsed_ + static_cast<std::uint64_t>(*ms),
                         Reply{transport, sequence, address});
}

// Without a sequence every reply of the transport goes; with one, equal sequences of other
// transports stay.
void ScriptedEchoNetwork::forget(Transport* transport, std::optional<std::uint16_t> sequence) {
    for (auto it = replies_.begin(); it != replies_.end();) {
        if (it->second.transport == transport && (!sequence || it->second.sequence == *sequence))
            it = replies_.erase(it);
        else
            ++it;
    }
}

void ScriptedEchoNetwork::advance() {
    const std::uint64_t target = elapsed_ + speed_;
    // Each reply at its own moment, so its round trip is exactly the scripted one; a request
    // that a reply sets off may be answered within the same step.
    while (!replies_.empty() && replies_.begin()->first <= target) {
        const auto first = replies_.begin();
        const std::uint64_t due = first->first;
        // Copied and erased before delivery, because the receiver may send or forget and so change
        // the queue. The clock moves first too: from 40 with speed 10, replies due at 43 and 47
        // are delivered at exactly those times, then the clock goes on to 50.
        const Reply reply = first->second;
        replies_.erase(first);
        now_ += static_cast<std::uint32_t>(due - elapsed_);
        elapsed_ = due;
        reply.transport->deliver(reply.sequence, reply.address);
    }
    now_ += static_cast<std::uint32_t>(target - elapsed_);
    elapsed_ = target;
}

GridWatch::GridWatch(StationGridModel& grid, StationDirectory& directory) {
    connect(&grid, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // An empty role list means that all roles changed; together with the full column
                // span that marks a whole-row write.
                if (!roles.isEmpty() || from.column() != 0 || to.column() != StationColumnCount - 1)
                    return;
                for (int r = from.row(); r <= to.row(); ++r)
                    ++rowWrites[r];
            });
    connect(&directory, &StationDirectory::progressChanged, this,
            [this](int position, int maximum) {
                gaugeStates.append({position, maximum});
            });
}

EngineRig::EngineRig(const QByteArray& listServer1, const QByteArray& listServer2) {
    seams.ui.onMessage = [this](const ShownMessage& m) {
        if (engine && engine->busy())
            shownDuringPass.append(m.text);
    };
    writeSetting(setting::ListServer1, listServer1);
    writeSetting(setting::ListServer2, listServer2);
    makeEngine();
}

void EngineRig::makeEngine() {
    // The new favourites read the file before the old ones write theirs on the way out.
    auto fresh = std::make_unique<FavouritesStore>(dataFolder());
    // The recorder goes first, taking its connections along, so the old directory's end records
    // nothing. The directory goes before the favourites whose list it was given.
    status.reset();
    engine.reset();
    favourites = std::move(fresh);
    engine = std::make_unique<StationDirectory>(grid, favourites->list());
    status = std::make_unique<StatusRecorder>(*engine);
    QObject::connect(
        engine.get(), &StationDirectory::totalsChanged, status.get(),
        [this](qint64 listeners, int stations) { totals = totalsSummary(listeners, stations); });
    QObject::connect(engine.get(), &StationDirectory::finished, status.get(),
                     [this](bool aborted, const ListError& error) {
                         passesEnded.append(aborted);
                         // As the application does: the error is shown once the pass is over.
                         if (error)
                             userInterface().showMessage(MessageKind::Error, error.caption,
                                                         error.text);
                     });
}

bool EngineRig::refresh(int timeoutMs) {
    // The spy must exist before the pass starts, since a pass may end inside refresh() and wait()
    // would then miss it. An aborted pass also counts as ended.
    QSignalSpy ended(engine.get(), &StationDirectory::finished);
    engine->refresh(genre);
    return !ended.isEmpty() || ended.wait(timeoutMs);
}

QStringList EngineRig::serverArguments(const QString& address) const {
    // No HTTP port is passed, so servers running together need different addresses.
    return {QStringLiteral("--listen"),   address,
            QStringLiteral("--udp-port"), QStringLiteral("0"),
            QStringLiteral("--motd-log"), home.path() + QStringLiteral("/motd.log")};
}

QStringList EngineRig::messages() const {
    QStringList texts;
    for (const QString& text : shownDuringPass)
        texts.append(QStringLiteral("shown while a pass ran: ") + text);
    for (const ShownMessage& m : seams.ui.messages)
        texts.append(m.caption + QStringLiteral(": ") + m.text);
    return texts;
}

} // namespace tunemark::test

/*
 * Test doubles and a rig for driving a station refresh and then looking at what the engine did.
 * EngineRig joins an engine to a recording host, a grid and a gauge; its tests call refresh() and
 * read the records once it returns. EchoScript and ScaledTicks take the place of the network and
 * the clock, and GridWatch listens to the signals of the grid and the gauge.
 */
#include "enginesupport.h"

#include <QFile>

namespace tunemark::test {

QByteArray readAll(const QString& path) {
    QFile file(path);
    // An empty file gives an empty array, so the marker lets a test tell an absent file from an
    // empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void RecordingHost::setStatus(const QString& text, bool active) {
    if (active) {
        shown.append(text);
        pushed.append(text);
        mostShown = std::max(mostShown, shown.size());
        return;
    }
    mostShown = std::max(mostShown, shown.size());
    removed.append(text);
    // Equal texts may be shown more than once; the newest goes first. With A, B, A shown, removing
    // A leaves A, B.
    const qsizetype at = shown.lastIndexOf(text);
    if (at < 0)
        unmatched.append(text);
    else
        shown.removeAt(at);
}

ScaledTicks::ScaledTicks(std::uint32_t factor, std::uint32_t startAt)
    : factor_(factor), origin_(monotonicMilliseconds()), startAt_(startAt) {}

std::uint32_t ScaledTicks::now() {
    // Unsigned arithmetic wraps at 32 bits as a tick count does. With factor 100 and a start of
    // 1000, 350 ms of real time read as 36000.
    return startAt_ + (monotonicMilliseconds() - origin_) * factor_;
}

namespace {

// Holds only a reference, so the script must outlive its requesters.
class ScriptedRequester final : public EchoService {
public:
    explicit ScriptedRequester(EchoScript& script) : script_(script) {}
    std::optional<std::int32_t> echo(const QByteArray& host, const QByteArray&) override {
        return script_.ask(host);
    }
    QString methodName() const override { return QStringLiteral("script"); }

private:
    EchoScript& script_;
};

} // namespace

std::unique_ptr<EchoService> EchoScript::makeRequester() {
    return std::make_unique<ScriptedRequester>(*this);
}

std::optional<std::int32_t> EchoScript::ask(const QByteArray& host) {
    int nth = 0;
    {
        std::lock_guard lock(mutex_);
        // A new host starts at 0, so its first request is number 1.
        nth = ++counts_[host];
        ++total_;
    }
    // Called outside the lock, so a slow answer does not hold up other workers. The function may
    // therefore run on several threads at once.
    return answer_(host, nth);
}

int EchoScript::requestsFor(const QByteArray& host) {
    std::lock_guard lock(mutex_);
    return counts_.value(host);
}

int EchoScript::totalRequests() {
    std::lock_guard lock(mutex_);
    return total_;
}

GridWatch::GridWatch(StationGridModel& grid, ProgressGauge& gauge) {
    QObject::connect(&grid, &QAbstractItemModel::dataChanged, &grid,
                     [this](const QModelIndex& from, const QModelIndex& to) {
                         // Only a change that spans the first to the last column counts as a
                         // whole-row write.
                         if (from.column() != 0 || to.column() != StationColumnCount - 1)
                             return;
                         for (int r = from.row(); r <= to.row(); ++r)
                             ++rowWrites[r + 1];
                     });
    QObject::connect(&grid, &StationGridModel::rowSelected, &grid,
                     [this](int row) { selectedRows.append(row); });
    QObject::connect(&gauge, &ProgressGauge::changed, &gauge,
                     [this](int minimum, int maximum, int position) {
                         gaugeStates.append({minimum, maximum, position});
                     });
}

EngineRig::EngineRig(const QByteArray& listServer1, const QByteArray& listServer2) {
    // Settings are stored before the engine exists, so it finds them whenever it reads them.
    writeSetting("listserver1", listServer1);
    writeSetting("listserver2", listServer2);
    engine = std::make_unique<StationDirectory>(host, dataFolder());
}

QStringList EngineRig::serverArguments(const QString& address) const {
    return {QStringLiteral("--listen"),   address,
            QStringLiteral("--udp-port"), QStringLiteral("0"),
            QStringLiteral("--motd-log"), home.path() + QStringLiteral("/motd.log")};
}

QStringList EngineRig::messages() const {
    QStringList texts;
    for (const ShownMessage& m : seams.ui.messages)
        texts.append(m.caption + QStringLiteral(": ") + m.text);
    return texts;
}

} // namespace tunemark::test

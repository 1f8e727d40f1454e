#include "support/enginesupport.h"

#include "model/settingsstore.h"
#include "query/listformat.h"

#include <QFile>
#include <QSignalSpy>

namespace tunemark::test {

QByteArray readAll(const QString& path) {
    QFile file(path);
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
    const qsizetype at = shown.lastIndexOf(text);
    if (at < 0)
        unmatched.append(text);
    else
        shown.removeAt(at);
}

ScaledTicks::ScaledTicks(std::uint32_t factor, std::uint32_t startAt)
    : factor_(factor), origin_(monotonicMilliseconds()), startAt_(startAt) {}

std::uint32_t ScaledTicks::now() {
    return startAt_ + (monotonicMilliseconds() - origin_) * factor_;
}

namespace {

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
        nth = ++counts_[host];
        ++total_;
    }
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

GridWatch::GridWatch(StationGridModel& grid, StationDirectory& directory) {
    connect(&grid, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                if (from.column() != 0 || to.column() != StationColumnCount - 1)
                    return;
                for (int r = from.row(); r <= to.row(); ++r)
                    ++rowWrites[r + 1];
            });
    connect(&directory, &StationDirectory::progressChanged, this,
            [this](int position, int maximum) {
                gaugeStates.append({position, maximum});
            });
}

EngineRig::EngineRig(const QByteArray& listServer1, const QByteArray& listServer2) {
    writeSetting("listserver1", listServer1);
    writeSetting("listserver2", listServer2);
    makeEngine();
}

void EngineRig::makeEngine() {
    // The new directory reads the favourites file before the old one writes it on its way out.
    auto fresh = std::make_unique<StationDirectory>(grid, dataFolder());
    status.reset();
    engine = std::move(fresh);
    status = std::make_unique<StatusRecorder>(*engine);
    QObject::connect(
        engine.get(), &StationDirectory::totalsChanged, status.get(),
        [this](qint64 listeners, int stations) { totals = totalsSummary(listeners, stations); });
    QObject::connect(engine.get(), &StationDirectory::finished, status.get(),
                     [this](bool aborted) { passesEnded.append(aborted); });
}

bool EngineRig::refresh(int timeoutMs) {
    QSignalSpy ended(engine.get(), &StationDirectory::finished);
    engine->refresh(genre, false);
    return !ended.isEmpty() || ended.wait(timeoutMs);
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

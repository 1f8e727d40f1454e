#include "enginesupport.h"

namespace tunemark::test {

void RecordingHost::SetStatus(const QString& text, bool active) {
    if (active) {
        shown.append(text);
        pushed.append(text);
        return;
    }
    removed.append(text);
    const qsizetype at = shown.lastIndexOf(text);
    if (at < 0)
        unmatched.append(text);
    else
        shown.removeAt(at);
}

ScaledTicks::ScaledTicks(std::uint32_t factor, std::uint32_t startAt)
    : factor_(factor), origin_(MonotonicMilliseconds()), startAt_(startAt) {}

std::uint32_t ScaledTicks::now() {
    return startAt_ + (MonotonicMilliseconds() - origin_) * factor_;
}

namespace {

class ScriptedRequester final : public EchoService {
public:
    explicit ScriptedRequester(EchoScript& script) : script_(script) {}
    std::optional<std::int32_t> Echo(const QByteArray& host, const QByteArray&) override {
        return script_.Ask(host);
    }
    QString MethodName() const override { return QStringLiteral("script"); }

private:
    EchoScript& script_;
};

} // namespace

std::unique_ptr<EchoService> EchoScript::MakeRequester() {
    return std::make_unique<ScriptedRequester>(*this);
}

std::optional<std::int32_t> EchoScript::Ask(const QByteArray& host) {
    int nth = 0;
    {
        std::lock_guard lock(mutex_);
        nth = ++counts_[host];
        ++total_;
    }
    return answer_(host, nth);
}

int EchoScript::RequestsFor(const QByteArray& host) {
    std::lock_guard lock(mutex_);
    return counts_.value(host);
}

int EchoScript::TotalRequests() {
    std::lock_guard lock(mutex_);
    return total_;
}

} // namespace tunemark::test

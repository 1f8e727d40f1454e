#include "config/secretstore.h"

#include "model/settingsstore.h"
#include "platform/seams.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

#ifdef TUNEMARK_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace tunemark {
namespace {

std::atomic<bool> keychainOn{true};

// A keychain that does not answer within this time counts as absent.
constexpr std::uint32_t KeychainTimeoutMs = 3000;
const char* const KeychainService = "Tunemark";

// Set beside a secret's name when the secret itself is in the keychain.
QByteArray markerName(QByteArrayView name) {
    return name.toByteArray() + "inkeychain";
}

#ifdef TUNEMARK_HAVE_KEYCHAIN
struct JobState {
    bool finished = false;
    bool failed = true;
    QByteArray data;
};

// Runs a keychain job to its end or to the time-out. The job deletes itself when it finishes,
// so one that outlives the time-out is cleaned up later.
std::shared_ptr<JobState> runJob(QKeychain::Job* job) {
    auto state = std::make_shared<JobState>();
    job->setAutoDelete(true);
    // A job that outlives the time-out still finishes later; its handler then only writes into
    // the shared state, never into this call's locals.
    QObject::connect(job, &QKeychain::Job::finished, [state](QKeychain::Job* finishedJob) {
        state->finished = true;
        state->failed = finishedJob->error() != QKeychain::NoError;
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finishedJob))
            state->data = read->binaryData();
    });
    job->start();
    // Stand-in until the configuration code waits for the keychain asynchronously.
    QEventLoop loop;
    QTimer::singleShot(KeychainTimeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    if (!state->finished)
        loop.exec();
    return state;
}

std::optional<QByteArray> keychainRead(QByteArrayView name) {
    if (!QCoreApplication::instance())
        return std::nullopt;
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(KeychainService));
    job->setKey(QString::fromLatin1(name.toByteArray()));
    const auto state = runJob(job);
    if (!state->finished || state->failed)
        return std::nullopt;
    return state->data;
}

bool keychainWrite(QByteArrayView name, QByteArrayView value) {
    if (!QCoreApplication::instance())
        return false;
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(KeychainService));
    job->setKey(QString::fromLatin1(name.toByteArray()));
    job->setBinaryData(value.toByteArray());
    const auto state = runJob(job);
    return state->finished && !state->failed;
}
#else
std::optional<QByteArray> keychainRead(QByteArrayView) {
    return std::nullopt;
}
bool keychainWrite(QByteArrayView, QByteArrayView) {
    return false;
}
#endif

} // namespace

void setKeychainEnabled(bool enabled) {
    keychainOn = enabled;
}
bool keychainEnabled() {
    return keychainOn;
}

QByteArray readSecretSetting(QByteArrayView name) {
    if (settingFlag(markerName(name))) {
        if (!keychainOn)
            return {};
        return keychainRead(name).value_or(QByteArray());
    }
    return readSetting(name);
}

bool writeSecretSetting(QByteArrayView name, QByteArrayView value) {
    // An empty secret needs no protection, and storing it plainly forgets any keychain copy.
    if (keychainOn && !value.isEmpty() && keychainWrite(name, value))
        return writeSetting(name, QByteArray()) && writeSetting(markerName(name), "X");
    return writeSetting(name, value) && writeSetting(markerName(name), QByteArray());
}

} // namespace tunemark

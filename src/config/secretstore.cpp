#include "config/secretstore.h"

#include "model/settings.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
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
constexpr int KeychainTimeoutMs = 3000;
[[maybe_unused]] const char* const KeychainService = "Tunemark";

// What a keychain job came to: the data read, or nothing when it failed or timed out.
using JobDone = std::function<void(std::optional<QByteArray>)>;

#ifdef TUNEMARK_HAVE_KEYCHAIN
// Runs a keychain job; `done` runs exactly once, with the job's result or, after the time-out,
// with nothing. The job deletes itself when it finishes, also after a time-out.
void runJob(QKeychain::Job* job, QObject* context, JobDone done) {
    auto pending = std::make_shared<JobDone>(std::move(done));
    const auto finish = [pending](std::optional<QByteArray> result) {
        if (!*pending)
            return;
        const JobDone call = std::move(*pending);
        *pending = nullptr;
        call(std::move(result));
    };
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, context, [finish](QKeychain::Job* ended) {
        if (ended->error() != QKeychain::NoError) {
            finish(std::nullopt);
            return;
        }
        auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(ended);
        finish(read ? read->binaryData() : QByteArray());
    });
    QTimer::singleShot(KeychainTimeoutMs, context, [finish] { finish(std::nullopt); });
    job->start();
}

void keychainRead(QByteArrayView name, QObject* context, JobDone done) {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(KeychainService));
    job->setKey(QString::fromLatin1(name.toByteArray()));
    runJob(job, context, std::move(done));
}

void keychainWrite(QByteArrayView name, QByteArrayView value, QObject* context, JobDone done) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(KeychainService));
    job->setKey(QString::fromLatin1(name.toByteArray()));
    job->setBinaryData(value.toByteArray());
    runJob(job, context, std::move(done));
}
constexpr bool HaveKeychain = true;
#else
void keychainRead(QByteArrayView, QObject*, JobDone done) {
    done(std::nullopt);
}
void keychainWrite(QByteArrayView, QByteArrayView, QObject*, JobDone done) {
    done(std::nullopt);
}
constexpr bool HaveKeychain = false;
#endif

bool writePlainly(const SecretSetting& secret, QByteArrayView value) {
    return writeSetting(secret.value, value) && writeSetting(secret.inKeychain, false);
}

} // namespace

void setKeychainEnabled(bool enabled) {
    keychainOn = enabled;
}
bool keychainEnabled() {
    return keychainOn;
}

void readSecretSetting(const SecretSetting& secret, QObject* context,
                       std::function<void(const QByteArray&)> done) {
    if (!readSetting(secret.inKeychain)) {
        done(readSetting(secret.value));
        return;
    }
    if (!keychainOn || !HaveKeychain || !QCoreApplication::instance()) {
        done(QByteArray());
        return;
    }
    keychainRead(secret.value.name, context,
                 [done = std::move(done)](std::optional<QByteArray> value) {
                     done(value.value_or(QByteArray()));
                 });
}

void writeSecretSetting(const SecretSetting& secret, QByteArrayView value, QObject* context,
                        std::function<void(bool)> done) {
    // An empty secret needs no protection, and storing it plainly forgets any keychain copy.
    if (!keychainOn || !HaveKeychain || value.isEmpty() || !QCoreApplication::instance()) {
        done(writePlainly(secret, value));
        return;
    }
    keychainWrite(secret.value.name, value, context,
                  [secret, plain = value.toByteArray(),
                   done = std::move(done)](std::optional<QByteArray> result) {
                      if (result)
                          done(writeSetting(secret.value, QByteArray()) &&
                               writeSetting(secret.inKeychain, true));
                      else
                          done(writePlainly(secret, plain)); // no keychain answered
                  });
}

} // namespace tunemark

#include "model/settingsstore.h"

#include "platform/wholefile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>
#include <time.h>

#include <vector>

namespace tunemark {
namespace {

SettingsFileStamp stampOf(const struct stat& st) {
    SettingsFileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.changedNs = std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return stamp;
}

std::optional<SettingsFileStamp> stampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

// File times come from a clock that may lag by a tick, and some file systems keep whole
// seconds, so a file changed within this window may change again without its stamp showing it.
constexpr std::int64_t RecentNs = 2'000'000'000;

bool isRecent(const std::optional<SettingsFileStamp>& stamp) {
    if (!stamp)
        return false;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t nowNs = std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return nowNs - std::max(stamp->modifiedNs, stamp->changedNs) < RecentNs;
}

struct FileContent {
    std::optional<QByteArray> bytes; // nothing: the file is there but cannot be read
    std::optional<SettingsFileStamp> stamp;
};

// A missing file reads as no bytes.
FileContent readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return {QByteArray(), std::nullopt};
        return {};
    }
    FileContent content;
    struct stat st {};
    if (::fstat(file.handle(), &st) == 0)
        content.stamp = stampOf(st);
    if (file.size() > SettingsStore::MaxFileBytes)
        return content;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return content;
    content.bytes = std::move(bytes);
    return content;
}

bool makeFolder(const QString& path) {
    QDir dir = QFileInfo(path).dir();
    if (dir.exists())
        return true;
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    // Done only for a folder made just now, so one that existed keeps its permissions. A failure
    // here does not stop the save.
    QFile::setPermissions(dir.absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

bool store(const QString& path, const QByteArray& text) {
    // The file may hold a proxy password: nobody but its owner reads it, also while it is new.
    return !writeWholeFile(path, text, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                .has_value();
}

// Waits at most waitMs for the lock; 0 tries once. QLockFile's own waiting doubles its pauses up
// to seconds, so a copy that writes often would keep the lock from one that waits; short pauses
// give both their turn.
bool takeLock(QLockFile& lock, int waitMs) {
    QDeadlineTimer deadline(waitMs);
    while (!lock.tryLock(0)) {
        // Only a lock held by someone else is worth another try; an error such as missing
        // permission ends the wait at once.
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        // Pauses 2 to 7 ms.
        QThread::msleep(2 + QRandomGenerator::global()->bounded(6));
    }
    return true;
}

bool sameChange(QByteArrayView key, QByteArrayView name, QByteArrayView otherKey,
                QByteArrayView otherName) {
    return SettingsDocument::samePath(key, otherKey) && SettingsDocument::sameName(name, otherName);
}

// True when the document changed.
template <typename Changes> bool apply(SettingsDocument& doc, const Changes& changes) {
    bool changed = false;
    for (const auto& c : changes) {
        // A change without a value asks for removal. Setting a value counts as a change even when
        // it equals the old one, so the file is written again.
        if (c.value) {
            doc.setValue(c.key, c.name, *c.value);
            changed = true;
        } else {
            // removeValue stands before the ||; the other way round, an earlier change would
            // short-circuit it and the value would stay.
            changed = doc.removeValue(c.key, c.name) || changed;
        }
    }
    return changed;
}

// A retry soon, but not in step with another copy that retries too.
constexpr int RetryMs = 5;

} // namespace

SettingsStore::SettingsStore(QString filePath) : explicitPath_(std::move(filePath)) {}

SettingsStore::~SettingsStore() {
    // The last chance for kept changes, so this one waits for the lock, up to LockWaitMs for each
    // file.
    if (!writeWaitingChanges(LockWaitMs))
        qWarning("Settings changes not written: another copy of the program kept the lock");
    if (retry_ && !QCoreApplication::instance())
        (void)retry_.release(); // Qt's timers are gone with the application; nothing to stop
}

QString SettingsStore::defaultFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tunemark/settings");
}

// Without an explicit path this is worked out at each call, so it can change with the environment.
// Waiting changes are therefore filed by path.
QString SettingsStore::filePath() const {
    return explicitPath_.isEmpty() ? defaultFilePath() : explicitPath_;
}

// The pointer holds only until an entry is added to or erased from waiting_.
SettingsStore::Waiting* SettingsStore::waitingFor(const QString& path) {
    for (Waiting& w : waiting_) {
        if (w.path == path)
            return &w;
    }
    return nullptr;
}

const SettingsStore::Waiting* SettingsStore::waitingFor(const QString& path) const {
    return const_cast<SettingsStore*>(this)->waitingFor(path);
}

void SettingsStore::remember(const QString& path, QByteArray bytes,
                             std::optional<SettingsDocument> doc,
                             std::optional<SettingsFileStamp> stamp) const {
    const bool recent = isRecent(stamp);
    loaded_ = Loaded{path, stamp, std::move(bytes), std::move(doc), recent};
}

// The file's document, an empty one when there is no file, or nothing when the file is there
// but cannot be read. A stat tells whether the copy in memory still holds; only new bytes are
// parsed.
const std::optional<SettingsDocument>& SettingsStore::fileDocument(const QString& path) const {
    if (loaded_ && loaded_->path == path && loaded_->stamp && !loaded_->recent &&
        stampOf(path) == loaded_->stamp)
        return loaded_->document;
    FileContent content = readFile(path);
    if (loaded_ && loaded_->path == path && content.bytes && loaded_->document &&
        *content.bytes == loaded_->bytes) {
        loaded_->stamp = content.stamp;
        loaded_->recent = isRecent(content.stamp);
        return loaded_->document;
    }
    std::optional<SettingsDocument> doc;
    if (content.bytes) {
        doc = SettingsDocument::parse(*content.bytes);
        ++parses_;
    }
    remember(path, std::move(content.bytes).value_or(QByteArray()), std::move(doc), content.stamp);
    return loaded_->document;
}

// Calls read with the document as it will be once the changes kept for it are written, or with
// null when the file cannot be read.
template <typename Read> auto SettingsStore::withDocument(Read read) const {
    const QString path = filePath();
    const std::optional<SettingsDocument>& file = fileDocument(path);
    const Waiting* waiting = waitingFor(path);
    if (!file || !waiting)
        return read(file ? &*file : static_cast<const SettingsDocument*>(nullptr));
    SettingsDocument doc = *file;
    apply(doc, waiting->changes);
    return read(&doc);
}

SettingsStore::Outcome SettingsStore::commit(const QString& path,
                                             const std::vector<Change>& changes, int waitMs) const {
    if (!makeFolder(path))
        return Outcome::Failed;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!takeLock(lock, waitMs))
        return lock.error() == QLockFile::LockFailedError ? Outcome::LockTaken : Outcome::Failed;
    // Under the lock nobody else writes, so the file checked now is the one replaced.
    const std::optional<SettingsDocument>& file = fileDocument(path);
    if (!file)
        return Outcome::Failed;
    SettingsDocument doc = *file;
    if (!apply(doc, changes))
        return Outcome::Written;
    const QByteArray text = doc.toText();
    if (!store(path, text))
        return Outcome::Failed;
    // What is in memory from now on is what the file holds, read back as any read would.
    SettingsDocument written = SettingsDocument::parse(text);
    ++parses_;
    remember(path, text, std::move(written), stampOf(path));
    return Outcome::Written;
}

// Adds the change to those waiting for the same file and tries to write them all without waiting
// for the lock. True means written or kept for later; false means this change was refused.
bool SettingsStore::change(Change next) {
    const QString path = filePath();
    Waiting* waiting = waitingFor(path);
    if (!waiting) {
        waiting_.push_back(Waiting{path, {}});
        waiting = &waiting_.back();
    }
    // A later change of the same value replaces the one kept.
    std::vector<Change> before = waiting->changes;
    std::erase_if(waiting->changes,
                  [&](const Change& c) { return sameChange(c.key, c.name, next.key, next.name); });
    // With a=1 kept and a=2 coming in, only a=2 remains in the list; if the write fails, the copy
    // in `before` brings a=1 back.
    waiting->changes.push_back(std::move(next));
    switch (commit(path, waiting->changes, 0)) {
    case Outcome::Written:
        // This leaves `waiting` dangling, so nothing may use it after this point.
        std::erase_if(waiting_, [&](const Waiting& w) { return w.path == path; });
        return true;
    case Outcome::LockTaken:
        scheduleRetry();
        return true;
    case Outcome::Failed:
        // The file is as it was; this change is refused, those kept before stay kept.
        waiting->changes = std::move(before);
        // An entry without changes must not stay: removeValue takes an entry to mean that
        // something is kept for the file.
        if (waiting->changes.empty())
            std::erase_if(waiting_, [&](const Waiting& w) { return w.path == path; });
        return false;
    }
    return false;
}

// True also when nothing was waiting.
bool SettingsStore::writeWaitingChanges(int waitMs) {
    return flushWaiting(waitMs) == Outcome::Written;
}

// Written when nothing is kept any more; LockTaken when another copy still holds a lock.
SettingsStore::Outcome SettingsStore::flushWaiting(int waitMs) {
    Outcome worst = Outcome::Written;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        const Outcome outcome = commit(it->path, it->changes, waitMs);
        if (outcome == Outcome::Failed)
            qWarning("Settings changes kept: %s cannot be written", qPrintable(it->path));
        // LockTaken outranks Failed, and Failed outranks Written. One locked file among failing
        // ones thus still reports LockTaken, on which the timer's handler tries again.
        if (outcome == Outcome::LockTaken || worst == Outcome::Written)
            worst = outcome;
        it = outcome == Outcome::Written ? waiting_.erase(it) : it + 1;
    }
    if (waiting_.empty() && retry_)
        retry_->stop();
    return worst;
}

void SettingsStore::scheduleRetry() {
    if (!QCoreApplication::instance())
        return; // no event loop: the next write or the destructor writes what is kept
    if (!retry_) {
        retry_ = std::make_unique<QTimer>();
        retry_->setSingleShot(true);
        // Only a lock is worth waiting for; changes that fail otherwise (a full disk) stay kept
        // for the next write or the end of the run.
        QObject::connect(retry_.get(), &QTimer::timeout, [this] {
            if (flushWaiting(0) == Outcome::LockTaken)
                scheduleRetry();
        });
    }
    // A running timer is left alone, so a burst of writes does not keep pushing the retry back.
    // The delay is 5 to 9 ms.
    if (!retry_->isActive())
        retry_->start(RetryMs + QRandomGenerator::global()->bounded(RetryMs));
}

bool SettingsStore::keyExists(QByteArrayView key) const {
    return withDocument([&](const SettingsDocument* doc) { return doc && doc->keyExists(key); });
}

std::optional<SettingsStore::Value> SettingsStore::value(QByteArrayView key,
                                                         QByteArrayView name) const {
    return withDocument(
        [&](const SettingsDocument* doc) { return doc ? doc->value(key, name) : std::nullopt; });
}

QByteArray SettingsStore::readString(QByteArrayView key, QByteArrayView name) const {
    const auto v = value(key, name);
    if (!v)
        return {};
    const auto* text = std::get_if<QByteArray>(&*v);
    // A number stored under the name is not converted; it reads as empty, like a missing value.
    return text ? *text : QByteArray();
}

std::optional<std::int32_t> SettingsStore::readInt(QByteArrayView key, QByteArrayView name) const {
    const auto v = value(key, name);
    if (!v)
        return std::nullopt;
    const auto* number = std::get_if<std::int32_t>(&*v);
    // A text is not converted either, even one that holds digits.
    return number ? std::optional<std::int32_t>(*number) : std::nullopt;
}

bool SettingsStore::write(QByteArrayView key, QByteArrayView name, const Value& value) {
    return change(Change{key.toByteArray(), name.toByteArray(), value});
}

bool SettingsStore::removeValue(QByteArrayView key, QByteArrayView name) {
    const QString path = filePath();
    // Removing from a file that does not exist changes nothing, and must not create it.
    if (!QFileInfo::exists(path) && !waitingFor(path))
        return true;
    // The empty value is what tells apply to remove.
    return change(Change{key.toByteArray(), name.toByteArray(), std::nullopt});
}

std::vector<SettingsProblem> SettingsStore::problems() const {
    const auto& doc = fileDocument(filePath());
    return doc ? doc->problems() : std::vector<SettingsProblem>{};
}

bool SettingsStore::isReadable() const {
    return fileDocument(filePath()).has_value();
}

} // namespace tunemark

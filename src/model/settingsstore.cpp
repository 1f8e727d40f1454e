/*
 * Keeps named texts and 32-bit integers in a file that several copies of the program may write.
 * SettingsDocument is the file in memory: parse reads it and toText writes it back, with lines it
 * could not read kept as they stood. SettingsStore caches no document: a read loads the file anew,
 * and a change is applied to a fresh load under a lock file, so what another copy wrote survives.
 * Changes that meet a taken lock wait in waiting_, show up in value reads through document(), and
 * are written by the retry timer, a later write or the destructor.
 */
#include "model/settingsstore.h"

#include "model/netutils.h"
#include "platform/wholefile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <vector>

namespace tunemark {
namespace {

constexpr QByteArrayView FileHeader = "# Tunemark settings: sz = text, dword = 32-bit integer";

bool sameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Escapes what has a meaning in the file: '%', '=', the brackets, and control characters, since a
// line break would split the line. "a=b" becomes "a%3Db"; bytes from 0x80 up pass unchanged.
QByteArray encode(QByteArrayView raw) {
    QByteArray out;
    out.reserve(raw.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127 || c == '%' || c == '=' || c == '[' || c == ']') {
            out.append('%').append(hex[b >> 4]).append(hex[b & 15]);
        } else {
            out.append(c);
        }
    }
    return out;
}

// Takes lower case too, though encode writes upper case. -1 means not a hex digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Nothing when a '%' is not followed by two hex digits: such a line was not written by us,
// and guessing what it meant would store bytes nobody wrote.
std::optional<QByteArray> decode(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.append(text[i]);
            continue;
        }
        // Both digits must lie inside the text: in "a%4" the '%' is at 1 and 1 + 2 < 3 fails. A
        // bad first digit leaves lo at -1 as well, so the one test below covers both.
        const int hi = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int lo = hi >= 0 ? hexDigit(text[i + 2]) : -1;
        if (lo < 0)
            return std::nullopt;
        out.append(char(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// Strips backslashes at the ends only, so "\A\B\" and "A\B" name the same key. Letter case is left
// to sameName.
QByteArray normalisedPath(QByteArrayView path) {
    while (path.startsWith('\\'))
        path = path.sliced(1);
    while (path.endsWith('\\'))
        path.chop(1);
    return path.toByteArray();
}

} // namespace

// Reads line by line and refuses nothing: a line that makes no sense is reported with its number
// and kept raw, so saving does not lose it. Two variables carry the state: current is the key that
// takes values, and inBrokenKey is set while the lines stand under a malformed header.
SettingsDocument SettingsDocument::parse(QByteArrayView text) {
    SettingsDocument doc;
    // Points into doc.keys_. It is set again or cleared after each push_back there, because
    // growing may move the keys.
    Key* current = nullptr;
    bool inBrokenKey = false;
    auto problem = [&doc](int line, const char* reason) {
        doc.problems_.push_back({line, reason});
    };
    auto keep = [&](const QByteArray& raw) {
        Item item;
        item.raw = raw;
        item.isRaw = true;
        // The broken key is still the last one here: inBrokenKey is cleared before a good key is
        // added.
        if (inBrokenKey)
            doc.keys_.back().items.push_back(std::move(item));
        else if (current)
            current->items.push_back(std::move(item));
        else
            doc.preamble_.push_back(raw);
    };
    int number = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        const QByteArray raw = text.sliced(from, end - from).toByteArray();
        // For a last line without a line break this goes past the size and ends the loop. A break
        // at the very end adds no empty line.
        from = end + 1;
        ++number;
        // The '\r' is left out for reading only; raw still has it, so a line kept raw is written
        // back with it.
        const QByteArrayView line = raw.endsWith('\r') ? QByteArrayView(raw).chopped(1) : raw;
        // toText writes this line itself; keeping it as well would add another copy at each save.
        if (number == 1 && line == FileHeader)
            continue;
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';')) {
            keep(raw);
            continue;
        }
        if (line.startsWith('[')) {
            const auto path = line.size() >= 2 && line.endsWith(']')
                                  ? decode(line.sliced(1, line.size() - 2))
                                  : std::nullopt;
            if (!path) {
                problem(number, "cut or malformed key header; the lines under it belong to no key");
                doc.keys_.push_back(Key{{}, raw, true, {}});
                current = nullptr;
                inBrokenKey = true;
                continue;
            }
            inBrokenKey = false;
            const QByteArray wanted = normalisedPath(*path);
            current = nullptr;
            // "[A]" and a later "[a]" become one key, which toText writes under the first
            // spelling.
            for (Key& k : doc.keys_) {
                if (!k.broken && sameName(normalisedPath(k.path), wanted)) {
                    current = &k;
                    problem(number, "key given again; its values join the earlier one");
                    break;
                }
            }
            if (!current) {
                doc.keys_.push_back(Key{*path, {}, false, {}});
                current = &doc.keys_.back();
            }
            continue;
        }
        if (inBrokenKey) {
            keep(raw);
            continue;
        }
        if (!current) {
            problem(number, "line outside any key");
            keep(raw);
            continue;
        }
        // The first space ends the type, so a name may hold spaces itself. In "dword my name=5"
        // the space is at 5 and the '=' at 13, which leaves 13 - 5 - 1 = 7 characters for the
        // name.
        const qsizetype space = line.indexOf(' ');
        const qsizetype eq = line.indexOf('=');
        const QByteArrayView type = space > 0 ? line.first(space) : QByteArrayView();
        // eq <= space covers both a missing '=' (-1) and one that stands before the space.
        if (space <= 0 || eq <= space || (type != "sz" && type != "dword")) {
            problem(number, "not a value line");
            keep(raw);
            continue;
        }
        const auto name = decode(line.sliced(space + 1, eq - space - 1));
        const auto stored = decode(line.sliced(eq + 1));
        if (!name || !stored) {
            problem(number, "bad %XX escape");
            keep(raw);
            continue;
        }
        Item item;
        item.name = *name;
        if (type == "sz") {
            item.value = *stored;
        } else if (const auto n = parseInt32(*stored)) {
            item.value = *n;
        } else {
            problem(number, "dword value is not a 32-bit integer");
            keep(raw);
            continue;
        }
        for (Item& earlier : current->items) {
            if (!earlier.isRaw && sameName(earlier.name, item.name)) {
                problem(number, "value given again; this later line counts");
                earlier.isRaw = true; // its own line stays in the file as it stood
            }
        }
        // Not needed while the item counts as a value, but if a later duplicate turns it raw, this
        // is the line toText writes.
        item.raw = raw;
        current->items.push_back(std::move(item));
    }
    return doc;
}
// Writes keys and items in the order they are held. Values are encoded anew, so a hand-written
// "%3d" comes back as "%3D"; raw items and broken headers go out byte for byte.
QByteArray SettingsDocument::toText() const {
    QByteArray out = FileHeader.toByteArray() + '\n';
    for (const QByteArray& raw : preamble_)
        out.append(raw).append('\n');
    for (const Key& key : keys_) {
        if (key.broken)
            out.append(key.rawHeader).append('\n');
        else
            out.append('[').append(encode(key.path)).append("]\n");
        for (const Item& item : key.items) {
            if (item.isRaw) {
                out.append(item.raw);
            } else if (const auto* text = std::get_if<QByteArray>(&item.value)) {
                out.append("sz ").append(encode(item.name)).append('=').append(encode(*text));
            } else {
                out.append("dword ")
                    .append(encode(item.name))
                    .append('=')
                    .append(QByteArray::number(std::get<std::int32_t>(item.value)));
            }
            out.append('\n');
        }
    }
    return out;
}

// Passes over broken keys, whose path could not be read. The pointer holds only until keys are
// added.
const SettingsDocument::Key* SettingsDocument::findKey(QByteArrayView path) const {
    const QByteArray wanted = normalisedPath(path);
    for (const Key& key : keys_) {
        if (!key.broken && sameName(normalisedPath(key.path), wanted))
            return &key;
    }
    return nullptr;
}

// Finds or adds each step of the path: "A\B\C" goes through "A", "A\B" and "A\B\C" and returns the
// last. The reference holds only until another key is added.
SettingsDocument::Key& SettingsDocument::ensureKey(QByteArrayView path) {
    const QByteArray wanted = normalisedPath(path);
    // Parents exist whenever a child does, as in a registry.
    qsizetype from = 0;
    Key* result = nullptr;
    while (true) {
        const qsizetype slash = wanted.indexOf('\\', from);
        const QByteArray prefix = slash < 0 ? wanted : wanted.left(slash);
        auto it = std::find_if(keys_.begin(), keys_.end(), [&](const Key& k) {
            return !k.broken && sameName(normalisedPath(k.path), prefix);
        });
        if (it == keys_.end()) {
            keys_.push_back(Key{prefix, {}, false, {}});
            // push_back may have moved the keys, so the old iterator cannot be used any more.
            it = keys_.end() - 1;
        }
        result = &*it;
        if (slash < 0)
            break;
        from = slash + 1;
    }
    return *result;
}

bool SettingsDocument::keyExists(QByteArrayView path) const {
    return findKey(path) != nullptr;
}

std::optional<SettingsValue> SettingsDocument::value(QByteArrayView path,
                                                     QByteArrayView name) const {
    const Key* key = findKey(path);
    if (!key)
        return std::nullopt;
    for (const Item& item : key->items) {
        // Raw items are passed over, and parse turns the earlier of two equal names raw, so the
        // last line in the file decides.
        if (!item.isRaw && sameName(item.name, name))
            return item.value;
    }
    return std::nullopt;
}

void SettingsDocument::setValue(QByteArrayView path, QByteArrayView name,
                                const SettingsValue& value) {
    Key& key = ensureKey(path);
    for (Item& item : key.items) {
        if (!item.isRaw && sameName(item.name, name)) {
            // Replaces the value in place, its type included; the line keeps its position and the
            // spelling of its name.
            item.value = value;
            return;
        }
    }
    Item item;
    item.name = name.toByteArray();
    item.value = value;
    key.items.push_back(std::move(item));
}

// Returns whether anything was removed. The key itself stays, even without values.
bool SettingsDocument::removeValue(QByteArrayView path, QByteArrayView name) {
    const Key* found = findKey(path);
    if (!found)
        return false;
    // The document is not const in this method; the cast only takes off the const that findKey put
    // on.
    auto& items = const_cast<Key*>(found)->items;
    return std::erase_if(items, [&](const Item& item) {
               return !item.isRaw && sameName(item.name, name);
           }) > 0;
}

namespace {

// The file's document, an empty one when there is no file, or nothing when the file is there
// but cannot be read.
std::optional<SettingsDocument> load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // exists() follows links, so a link whose target is gone would look like no file at all.
        // The second test makes it count as unreadable instead of empty.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return SettingsDocument();
        return std::nullopt;
    }
    // Checked before readAll, so an oversized file is not pulled into memory.
    if (file.size() > SettingsStore::MaxFileBytes)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // After a read error the bytes may be only a part of the file. Parsing them would let the next
    // save drop the rest.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return SettingsDocument::parse(bytes);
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

bool store(const QString& path, const SettingsDocument& doc) {
    // The file may hold a proxy password: nobody but its owner reads it, also while it is new.
    return !writeWholeFile(path, doc.toText(), QFileDevice::ReadOwner | QFileDevice::WriteOwner)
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
    return sameName(normalisedPath(key), normalisedPath(otherKey)) && sameName(name, otherName);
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

// The file as it will be once the changes kept for it are written.
std::optional<SettingsDocument> SettingsStore::document(const QString& path) const {
    std::optional<SettingsDocument> doc = load(path);
    // Kept changes are not laid over an unreadable file; the result stays empty, so a reader does
    // not take them for the whole settings.
    if (const Waiting* w = waitingFor(path); doc && w)
        apply(*doc, w->changes);
    return doc;
}

// One round of reading, changing and writing under the lock, which is released when `lock` goes
// out of scope. LockTaken is the one outcome worth trying again soon.
SettingsStore::Outcome SettingsStore::commit(const QString& path,
                                             const std::vector<Change>& changes, int waitMs) const {
    // The lock file lies beside the settings file, so the folder must exist before the lock can be
    // taken.
    if (!makeFolder(path))
        return Outcome::Failed;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!takeLock(lock, waitMs))
        return lock.error() == QLockFile::LockFailedError ? Outcome::LockTaken : Outcome::Failed;
    // Loaded only once the lock is held. A document read earlier could miss what another copy has
    // just written, and storing it would undo that.
    std::optional<SettingsDocument> doc = load(path);
    if (!doc)
        return Outcome::Failed;
    // Nothing to change, such as removing a value that is not there, counts as written and leaves
    // the file alone.
    if (!apply(*doc, changes))
        return Outcome::Written;
    return store(path, *doc) ? Outcome::Written : Outcome::Failed;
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
    const auto doc = document(filePath());
    return doc && doc->keyExists(key);
}

// Loads and parses the whole file at each call. An unreadable file, a missing key and a missing
// value all give nothing; isReadable tells the first apart.
std::optional<SettingsStore::Value> SettingsStore::value(QByteArrayView key,
                                                         QByteArrayView name) const {
    const auto doc = document(filePath());
    return doc ? doc->value(key, name) : std::nullopt;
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

// Looks at the file alone, without the kept changes, so the line numbers match what an editor
// shows. An unreadable file gives an empty list too.
std::vector<SettingsProblem> SettingsStore::problems() const {
    const auto doc = load(filePath());
    return doc ? doc->problems() : std::vector<SettingsProblem>{};
}

// A file that does not exist counts as readable, since load gives an empty document for it.
bool SettingsStore::isReadable() const {
    return load(filePath()).has_value();
}

// Built at first use and destroyed when the program ends, which is when its destructor tries once
// more to write kept changes.
SettingsStore& settingsStore() {
    static SettingsStore store;
    return store;
}

QByteArray readSetting(QByteArrayView name) {
    return settingsStore().readString(SettingsKey, name);
}

bool writeSetting(QByteArrayView name, QByteArrayView value) {
    return settingsStore().writeString(SettingsKey, name, value);
}

QByteArray readInstallationCode() {
    return settingsStore().readString(ProductKey, "code");
}
bool writeInstallationCode(QByteArrayView code) {
    return settingsStore().writeString(ProductKey, "code", code);
}
std::int32_t readMotdChecksum() {
    // 0 stands for no checksum stored, and for one stored as text.
    return settingsStore().readInt(ProductKey, "motdck").value_or(0);
}
bool writeMotdChecksum(std::int32_t checksum) {
    return settingsStore().writeInt(ProductKey, "motdck", checksum);
}

std::optional<QRect> loadWindowPlacement() {
    const QByteArray normPos = settingsStore().readString(PlacementKey, "NormPos");
    const QList<QByteArray> parts = normPos.split(',');
    if (parts.size() != 4)
        return std::nullopt;
    int n[4];
    for (int i = 0; i < 4; ++i) {
        const auto number = parseInt32(parts[i].trimmed());
        if (!number)
            return std::nullopt;
        n[i] = *number;
    }
    // The stored right and bottom lie just outside the frame, while QRect's corner is the last
    // point inside. "10,20,110,220" gives corners (10,20) and (109,219), so 100 by 200.
    const QRect frame(QPoint(n[0], n[1]), QPoint(n[2] - 1, n[3] - 1));
    // Turns away a frame that is empty or has its corners swapped.
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    return frame;
}

bool saveWindowPlacement(const QRect& frame, const QSize& screenSize, int pixelsPerInch) {
    SettingsStore& s = settingsStore();
    // left + width gives back the outside edge that loadWindowPlacement expects: 10 + 100 = 110,
    // where QRect::right() would say 109.
    const QByteArray normPos = QByteArray::number(frame.left()) + ',' +
                               QByteArray::number(frame.top()) + ',' +
                               QByteArray::number(frame.left() + frame.width()) + ',' +
                               QByteArray::number(frame.top() + frame.height());
    // Becomes part of a value name, such as "NormPos(800x600)", so a position is kept for each
    // screen size beside the plain one, which is the one loadWindowPlacement reads.
    const QByteArray screen = '(' + QByteArray::number(screenSize.width()) + 'x' +
                              QByteArray::number(screenSize.height()) + ')';
    // Each value is a write of its own, and the first refusal ends the chain; the values before it
    // stay written or kept.
    return s.writeString(PlacementKey, "Flags", "0") &&
           s.writeString(PlacementKey, "ShowCmd", "1") &&
           s.writeString(PlacementKey, "PixelsPerInch", QByteArray::number(pixelsPerInch)) &&
           s.writeString(PlacementKey, "MinMaxPos", "-1,-1,-1,-1") &&
           s.writeString(PlacementKey, "NormPos", normPos) &&
           s.writeString(PlacementKey, "MinMaxPos" + screen, "-1,-1,-1,-1") &&
           s.writeString(PlacementKey, "NormPos" + screen, normPos) &&
           s.writeString(PlacementKey, "Visible", "1");
}

// A stored value wins over the table. One stored as empty counts as not set and gives the default;
// a name that is in neither place gives an empty result.
QByteArray serverSetting(QByteArrayView name) {
    struct Default {
        const char* name;
        const char* value;
    };
    static constexpr Default defaults[] = {
        {"listserver1", "127.0.0.1"},
        {"listserver2", "127.0.0.2"},
        {"chatserver", "127.0.0.1:6667"},
        {"motdserver", "127.0.0.1"},
        {"webserver", "127.0.0.1:8000"},
        {"adserver", "127.0.0.1:8000"},
        {"homepage", "http://127.0.0.1:8000/home/"},
        {"makerpage", "http://127.0.0.1:8000/maker/"},
        {"playerpage", "http://127.0.0.1:8000/player/"},
        {"makerweb", "127.0.0.1:8000"},
    };
    const QByteArray stored = readSetting(name);
    if (!stored.isEmpty())
        return stored;
    for (const Default& d : defaults) {
        if (sameName(name, d.name))
            return d.value;
    }
    return {};
}

} // namespace tunemark

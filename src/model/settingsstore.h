#pragma once

#include "model/settingsdocument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace tunemark {

// What tells one version of a file from another without reading it.
struct SettingsFileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const SettingsFileStamp&) const = default;
};

// A per-user store of keys holding typed values (a text or a 32-bit integer), kept as one text
// file (SettingsDocument). Key paths and value names compare without regard to case. Reads never
// create anything; every write replaces the file atomically, readable by its owner only, and is
// visible to the next read at once.
//
// Reads come from memory: the file is parsed once and again only when it changed on disk
// (another store or another running copy wrote it, or a person edited it), which a look at its
// inode, size, times and, shortly after a change, its bytes tells.
//
// A write reads the file, changes one value and replaces the file, all under a lock file beside
// it, so two running copies of the program lose nothing of each other's. When the file exists
// but cannot be read (permissions, an I/O error, a size no settings file has), reads find
// nothing and writes are refused: replacing a file we could not read would lose all of it.
//
// The store lives on the window's thread, so a write never waits for the lock: when another
// copy holds it, the change is kept here, coalesced with others, and reads of this store see it
// at once. It goes to the file as soon as the lock comes free: with the next write, from a timer
// a few milliseconds later, and at the latest when the store is destroyed, which waits for the
// lock up to LockWaitMs.
class SettingsStore {
public:
    using Value = SettingsValue;

    // How long the store's destruction waits for another writer's lock with changes still kept.
    static constexpr int LockWaitMs = 5000;
    // A file larger than this is not read as settings.
    static constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

    // An empty path means the default location, looked up anew on every access.
    explicit SettingsStore(QString filePath = {});
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // $XDG_CONFIG_HOME/tunemark/settings (XDG_CONFIG_HOME defaults to ~/.config).
    static QString defaultFilePath();
    QString filePath() const;

    bool keyExists(QByteArrayView key) const;
    std::optional<Value> value(QByteArrayView key, QByteArrayView name) const;
    // Empty when the key or value is missing or the value is not a text.
    QByteArray readString(QByteArrayView key, QByteArrayView name) const;
    // Nothing when the value is missing or not an integer.
    std::optional<std::int32_t> readInt(QByteArrayView key, QByteArrayView name) const;

    // Writes one value, creating the key and its parents. False when the file cannot be written
    // (no folder, an unreadable file, a full disk); the file on disk is then unchanged. True
    // also when another copy holds the lock and the change waits for it (see above).
    bool write(QByteArrayView key, QByteArrayView name, const Value& value);
    bool writeString(QByteArrayView key, QByteArrayView name, QByteArrayView text) {
        return write(key, name, Value(text.toByteArray()));
    }
    bool writeInt(QByteArrayView key, QByteArrayView name, std::int32_t number) {
        return write(key, name, Value(number));
    }
    bool removeValue(QByteArrayView key, QByteArrayView name);

    // Changes kept while another copy held the lock, not yet in the file.
    bool hasWaitingChanges() const { return !waiting_.empty(); }
    // Writes the changes kept, waiting for the lock up to waitMs; false when some are still kept.
    bool writeWaitingChanges(int waitMs);

    // What in the file could not be read as settings; empty when the file is fine or missing.
    std::vector<SettingsProblem> problems() const;
    // False when the file exists but cannot be read, which is also when writes are refused.
    bool isReadable() const;

    // How often the file was parsed since the store was made: reads of a file that did not
    // change parse nothing.
    int parseCount() const { return parses_; }

private:
    struct Change {
        QByteArray key;
        QByteArray name;
        std::optional<Value> value; // nothing: remove the value
    };
    struct Waiting {
        QString path;
        std::vector<Change> changes;
    };
    // The file as last read.
    struct Loaded {
        QString path;
        std::optional<SettingsFileStamp>
            stamp; // nothing: no file could be looked at, so look again
        QByteArray bytes;
        std::optional<SettingsDocument> document; // nothing: the file cannot be read
        // Changed so shortly before it was read that a later change could keep the same stamp
        // (coarse file times, an inode number given out again): the next read compares bytes.
        bool recent = false;
    };
    enum class Outcome { Written, LockTaken, Failed };

    bool change(Change next);
    Outcome commit(const QString& path, const std::vector<Change>& changes, int waitMs) const;
    Outcome flushWaiting(int waitMs);
    const std::optional<SettingsDocument>& fileDocument(const QString& path) const;
    void remember(const QString& path, QByteArray bytes, std::optional<SettingsDocument> doc,
                  std::optional<SettingsFileStamp> stamp) const;
    template <typename Read> auto withDocument(Read read) const;
    Waiting* waitingFor(const QString& path);
    const Waiting* waitingFor(const QString& path) const;
    void scheduleRetry();

    QString explicitPath_;
    std::vector<Waiting> waiting_;
    std::unique_ptr<QTimer> retry_;
    mutable std::optional<Loaded> loaded_;
    mutable int parses_ = 0;
};

} // namespace tunemark

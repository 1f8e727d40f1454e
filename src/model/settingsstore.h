#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QTimer;

namespace tunemark {

inline constexpr const char* ProductKey = "Software\\Corvane\\Tunemark";
inline constexpr const char* SettingsKey = "Software\\Corvane\\Tunemark\\mp3";
inline constexpr const char* PlacementKey = "Software\\Corvane\\tunemark\\cv_form";

using SettingsValue = std::variant<QByteArray, std::int32_t>;

struct SettingsProblem {
    int line = 0; // from 1
    QByteArray reason;
    friend bool operator==(const SettingsProblem&, const SettingsProblem&) = default;
};

// The settings file's text as keys and values. File form, one line each:
//   [key path]
//   sz <name>=<value>        a text value
//   dword <name>=<value>     a 32-bit integer in decimal
// Names, values and key paths are percent-encoded where they hold '%', '=', brackets or
// control characters, so any bytes survive. Lines starting with '#' or ';' are comments.
//
// A person may edit the file, and an older or newer program may have written it, so reading
// never throws a line away: a line it does not understand is kept, word for word, where it
// stood, and written back. A line it cannot read as meant (a cut "[" header, a bad %XX escape,
// an integer that is not one) is reported and kept, never read as something else; the lines
// under a cut header belong to no key, rather than to the key above it. A key given twice is
// one key; a value given twice counts with its later line, and the earlier line is kept.
class SettingsDocument {
public:
    static SettingsDocument parse(QByteArrayView text);
    QByteArray toText() const;
    const std::vector<SettingsProblem>& problems() const { return problems_; }

    bool keyExists(QByteArrayView path) const;
    std::optional<SettingsValue> value(QByteArrayView path, QByteArrayView name) const;
    // Creates the key and its parents, as a registry would.
    void setValue(QByteArrayView path, QByteArrayView name, const SettingsValue& value);
    // False when there was no such value.
    bool removeValue(QByteArrayView path, QByteArrayView name);

private:
    struct Item {
        QByteArray name;
        SettingsValue value;
        QByteArray raw; // the line as it stood, for a line kept but not read
        bool isRaw = false;
    };
    struct Key {
        QByteArray path;
        QByteArray rawHeader; // for a header that could not be read
        bool broken = false;
        std::vector<Item> items;
    };
    const Key* findKey(QByteArrayView path) const;
    Key& ensureKey(QByteArrayView path);

    std::vector<QByteArray> preamble_; // kept lines before the first key
    std::vector<Key> keys_;
    std::vector<SettingsProblem> problems_;
};

// A per-user store of keys holding typed values (a text or a 32-bit integer), kept as one text
// file (SettingsDocument). Key paths and value names compare without regard to case. Every read
// goes to the file and never creates anything; every write replaces the file atomically,
// readable by its owner only, and is visible to the next read at once.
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
    enum class Outcome { Written, LockTaken, Failed };

    bool change(Change next);
    Outcome commit(const QString& path, const std::vector<Change>& changes, int waitMs) const;
    Outcome flushWaiting(int waitMs);
    std::optional<SettingsDocument> document(const QString& path) const;
    Waiting* waitingFor(const QString& path);
    const Waiting* waitingFor(const QString& path) const;
    void scheduleRetry();

    QString explicitPath_;
    std::vector<Waiting> waiting_;
    std::unique_ptr<QTimer> retry_;
};

// The store the program uses; tests point XDG_CONFIG_HOME at a temporary folder.
SettingsStore& settingsStore();

// One text value of the settings key; empty on any failure.
QByteArray readSetting(QByteArrayView name);
// Writes one text value of the settings key; false when it could not be written.
bool writeSetting(QByteArrayView name, QByteArrayView value);

// A flag kept as text: set when not empty.
inline bool settingFlag(QByteArrayView name) {
    return !readSetting(name).isEmpty();
}

// Values of the product key used by the message-of-the-day exchange.
QByteArray readInstallationCode();
bool writeInstallationCode(QByteArrayView code);
std::int32_t readMotdChecksum();
bool writeMotdChecksum(std::int32_t checksum);

// Main window placement: position and size only.
std::optional<QRect> loadWindowPlacement();
bool saveWindowPlacement(const QRect& frame, const QSize& screenSize, int pixelsPerInch);

// Server host names of the settings key with the defaults that point at the local companion
// server.
QByteArray serverSetting(QByteArrayView name);

} // namespace tunemark

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace tunemark {

inline constexpr const char* ProductKey = "Software\\Corvane\\Tunemark";
inline constexpr const char* SettingsKey = "Software\\Corvane\\Tunemark\\mp3";
inline constexpr const char* PlacementKey = "Software\\Corvane\\tunemark\\cv_form";

// A per-user store of keys holding typed values (a text or a 32-bit integer), kept as one text
// file. Key paths and value names compare without regard to case. Every read goes to the file
// and never creates anything; every write replaces the file atomically, readable by its owner
// only, and is visible to the next read at once.
class SettingsStore {
public:
    using Value = std::variant<QByteArray, std::int32_t>;

    // An empty path means the default location, looked up anew on every access.
    explicit SettingsStore(QString filePath = {});

    // $XDG_CONFIG_HOME/tunemark/settings (XDG_CONFIG_HOME defaults to ~/.config).
    static QString defaultFilePath();
    QString filePath() const;

    bool keyExists(QByteArrayView key) const;
    std::optional<Value> value(QByteArrayView key, QByteArrayView name) const;
    // Empty when the key or value is missing or the value is not a text.
    QByteArray readString(QByteArrayView key, QByteArrayView name) const;
    // Nothing when the value is missing or not an integer.
    std::optional<std::int32_t> readInt(QByteArrayView key, QByteArrayView name) const;

    // Writes one value, creating the key and its parents. False when the file cannot be written;
    // the file on disk is then unchanged.
    bool write(QByteArrayView key, QByteArrayView name, const Value& value);
    bool writeString(QByteArrayView key, QByteArrayView name, QByteArrayView text) {
        return write(key, name, Value(text.toByteArray()));
    }
    bool writeInt(QByteArrayView key, QByteArrayView name, std::int32_t number) {
        return write(key, name, Value(number));
    }
    bool removeValue(QByteArrayView key, QByteArrayView name);

private:
    QString explicitPath_;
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

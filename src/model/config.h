#pragma once

#include "model/settingsstore.h"

#include <QByteArray>

#include <cstdint>

namespace tunemark {

// The configuration record the dialog edits and the playlist hand-off reads.
struct TConfig {
    QByteArray GameDir;    // player directory; ends in a separator once saved by the dialog
    QByteArray PlayerName; // chat nickname, trimmed
    QByteArray Config;
    QByteArray GameExe; // the player's program file name
    QByteArray Model;
    QByteArray Skin;
    std::int32_t Hand = 0;
    QByteArray MasterServer;
    std::int32_t HideMotd = 0; // 0: always show the message of the day
};

enum class ConfigLoad {
    Loaded,
    KeyMissing, // first start: nothing stored yet
    Unreadable, // a value is missing or of the wrong type; the fields read before it were taken
};

// Reads the record from the settings key. Text values that are missing read as empty; an
// integer that is missing or any value of the wrong type stops the reading there.
ConfigLoad LoadConfig(TConfig& config, const SettingsStore& store = settingsStore());
// Writes every field; false when a write failed.
bool SaveConfig(const TConfig& config, SettingsStore& store = settingsStore());

inline constexpr const char* DefaultPlayerProgram = "audacious";
inline constexpr const char* DefaultMasterServer = "master.tunemark.invalid";

} // namespace tunemark

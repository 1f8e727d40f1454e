#pragma once

#include "model/settings.h"

#include <QByteArray>

#include <cstdint>

namespace tunemark {

// The configuration record the dialog edits and the playlist hand-off reads.
struct PlayerConfig {
    QByteArray playerFolder; // player directory; ends in a separator once saved by the dialog
    QByteArray playerName;   // chat nickname, trimmed
    QByteArray customConfig;
    QByteArray playerProgram; // the player's program file name
    QByteArray model;
    QByteArray skin;
    std::int32_t hand = 0;
    QByteArray masterServer;
    std::int32_t hideMotd = 0; // 0: always show the message of the day
};

enum class ConfigLoad {
    Loaded,
    KeyMissing, // first start: nothing stored yet
    Unreadable, // a value is missing or of the wrong type; the fields read before it were taken
};

// Reads the record from the settings key. Text values that are missing read as empty; an
// integer that is missing or any value of the wrong type stops the reading there.
ConfigLoad loadConfig(PlayerConfig& config, const SettingsStore& store = settingsStore());
// Writes every field; false when a write failed.
bool saveConfig(const PlayerConfig& config, SettingsStore& store = settingsStore());

// How a chosen station plays: in Tunemark's own player, or handed to the outside player as a
// playlist. Kept as the flag "handoff", so a missing value (a first start, or settings from
// before the choice existed) plays in Tunemark.
enum class PlayPath { InTunemark, HandOff };
PlayPath readPlayPath();
bool writePlayPath(PlayPath path);

inline constexpr const char* DefaultPlayerProgram = "audacious";
inline constexpr const char* DefaultMasterServer = "master.tunemark.invalid";

} // namespace tunemark

/*
 * Moves the player's configuration between a PlayerConfig record and the values under one settings
 * key, and keeps the play path as a separate flag. The loader chains small readers that report
 * failure and stops at the first one that fails; the saver chains its writes the same way. Both
 * use the same value names, so a name changed in one must change in the other or the field is lost
 * on the next start.
 */
#include "model/config.h"

namespace tunemark {
namespace {

// Follows the registry's rules: a missing text value reads as empty, a missing integer or a
// value of the other type is a failure.
bool readText(const SettingsStore& store, const char* name, QByteArray& field) {
    const auto v = store.value(SettingsKey, name);
    if (!v) {
        field.clear();
        return true;
    }
    const auto* text = std::get_if<QByteArray>(&*v);
    if (!text)
        return false;
    field = *text;
    return true;
}

bool readNumber(const SettingsStore& store, const char* name, std::int32_t& field) {
    const auto number = store.readInt(SettingsKey, name);
    if (!number)
        return false;
    field = *number;
    return true;
}

} // namespace

// Without the key the record is left untouched, so values the caller put in beforehand survive.
// The order of the chain decides what an Unreadable record holds: if "hand" is missing,
// playerName, playerFolder and customConfig are already replaced, while hand and everything after
// it keep their earlier values.
ConfigLoad loadConfig(PlayerConfig& c, const SettingsStore& store) {
    if (!store.keyExists(SettingsKey))
        return ConfigLoad::KeyMissing;
    const bool ok =
        readText(store, "playername", c.playerName) && readText(store, "gamedir", c.playerFolder) &&
        readText(store, "config", c.customConfig) && readNumber(store, "hand", c.hand) &&
        readNumber(store, "hidemotd", c.hideMotd) && readText(store, "gameexe", c.playerProgram) &&
        readText(store, "model", c.model) && readText(store, "skin", c.skin) &&
        readText(store, "masterserver", c.masterServer);
    return ok ? ConfigLoad::Loaded : ConfigLoad::Unreadable;
}

// The first failed write ends the chain, so the values before it are new in the store and those
// after it are still the old ones.
bool saveConfig(const PlayerConfig& c, SettingsStore& store) {
    return store.writeString(SettingsKey, "playername", c.playerName) &&
           store.writeString(SettingsKey, "gamedir", c.playerFolder) &&
           store.writeString(SettingsKey, "config", c.customConfig) &&
           store.writeInt(SettingsKey, "hand", c.hand) &&
           store.writeInt(SettingsKey, "hidemotd", c.hideMotd) &&
           store.writeString(SettingsKey, "gameexe", c.playerProgram) &&
           store.writeString(SettingsKey, "skin", c.skin) &&
           store.writeString(SettingsKey, "model", c.model) &&
           store.writeString(SettingsKey, "masterserver", c.masterServer);
}

PlayPath readPlayPath() {
    return settingFlag("handoff") ? PlayPath::HandOff : PlayPath::InTunemark;
}

bool writePlayPath(PlayPath path) {
    return writeSetting("handoff", path == PlayPath::HandOff ? "X" : "");
}

} // namespace tunemark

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

ConfigLoad LoadConfig(TConfig& c, const SettingsStore& store) {
    if (!store.keyExists(SettingsKey))
        return ConfigLoad::KeyMissing;
    const bool ok =
        readText(store, "playername", c.PlayerName) && readText(store, "gamedir", c.GameDir) &&
        readText(store, "config", c.Config) && readNumber(store, "hand", c.Hand) &&
        readNumber(store, "hidemotd", c.HideMotd) && readText(store, "gameexe", c.GameExe) &&
        readText(store, "model", c.Model) && readText(store, "skin", c.Skin) &&
        readText(store, "masterserver", c.MasterServer);
    return ok ? ConfigLoad::Loaded : ConfigLoad::Unreadable;
}

bool SaveConfig(const TConfig& c, SettingsStore& store) {
    return store.writeString(SettingsKey, "playername", c.PlayerName) &&
           store.writeString(SettingsKey, "gamedir", c.GameDir) &&
           store.writeString(SettingsKey, "config", c.Config) &&
           store.writeInt(SettingsKey, "hand", c.Hand) &&
           store.writeInt(SettingsKey, "hidemotd", c.HideMotd) &&
           store.writeString(SettingsKey, "gameexe", c.GameExe) &&
           store.writeString(SettingsKey, "skin", c.Skin) &&
           store.writeString(SettingsKey, "model", c.Model) &&
           store.writeString(SettingsKey, "masterserver", c.MasterServer);
}

} // namespace tunemark

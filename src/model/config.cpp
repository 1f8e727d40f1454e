/*
 * Copies the player settings between a SettingsStore and a PlayerConfig, one named setting per
 * field. Reading and writing each run as a chain that stops at the first failure, so either can
 * leave its target partly updated. The play path goes separately, as a single flag that is not
 * part of the record.
 */
#include "model/config.h"

namespace tunemark {
namespace {

// Follows the registry's rules: a missing text value reads as empty, a missing integer or a
// value of the other type is a failure.
bool readText(const SettingsStore& store, const TextSetting& setting, QByteArray& field) {
    const auto v = store.value(setting.key, setting.name);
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

bool readNumber(const SettingsStore& store, const IntegerSetting& setting, std::int32_t& field) {
    const auto number = storedSetting(setting, store);
    if (!number)
        return false;
    field = *number;
    return true;
}

} // namespace

ConfigLoad loadConfig(PlayerConfig& c, const SettingsStore& store) {
    // Leaves before any field is touched, so the record keeps whatever the caller had put in it.
    if (!store.keyExists(SettingsKey))
        return ConfigLoad::KeyMissing;
    using namespace setting;
    // The order decides what Unreadable leaves behind: if Hand fails, the name, folder and custom
    // config are already replaced, while hideMotd and the fields after it keep their old values.
    const bool ok = readText(store, PlayerName, c.playerName) &&
                    readText(store, PlayerFolder, c.playerFolder) &&
                    readText(store, CustomConfig, c.customConfig) &&
                    readNumber(store, Hand, c.hand) && readNumber(store, HideMotd, c.hideMotd) &&
                    readText(store, PlayerProgram, c.playerProgram) &&
                    readText(store, Model, c.model) && readText(store, Skin, c.skin) &&
                    readText(store, MasterServer, c.masterServer);
    return ok ? ConfigLoad::Loaded : ConfigLoad::Unreadable;
}

// Nothing is rolled back: when a write fails, the settings before it stay stored and those after
// it are not tried.
bool saveConfig(const PlayerConfig& c, SettingsStore& store) {
    using namespace setting;
    return writeSetting(PlayerName, c.playerName, store) &&
           writeSetting(PlayerFolder, c.playerFolder, store) &&
           writeSetting(CustomConfig, c.customConfig, store) && writeSetting(Hand, c.hand, store) &&
           writeSetting(HideMotd, c.hideMotd, store) &&
           writeSetting(PlayerProgram, c.playerProgram, store) &&
           writeSetting(Skin, c.skin, store) && writeSetting(Model, c.model, store) &&
           writeSetting(MasterServer, c.masterServer, store);
}

PlayPath readPlayPath() {
    return readSetting(setting::HandOff) ? PlayPath::HandOff : PlayPath::InTunemark;
}

bool writePlayPath(PlayPath path) {
    return writeSetting(setting::HandOff, path == PlayPath::HandOff);
}

} // namespace tunemark

/*
 * Reads and writes typed settings through one store shared by the whole process. Text, flag and
 * number settings are kept as strings, while IntegerSetting goes through the store's integer
 * calls. Reads of text and numbers end in the setting's fallback when there is nothing usable, and
 * writes hand back the store's result. The window placement is built on the same calls, as a
 * rectangle in comma-separated text.
 */
#include "model/settings.h"

#include "model/netutils.h"

namespace tunemark {

SettingsStore& settingsStore() {
    // Created on the first call, so it is ready even for code that runs during static
    // initialisation.
    static SettingsStore store;
    return store;
}

QByteArray readSetting(const TextSetting& setting, const SettingsStore& store) {
    QByteArray text = store.readString(setting.key, setting.name);
    // A stored empty text cannot be told from an unset one: writing "" brings the fallback back.
    return text.isEmpty() ? QByteArray(setting.fallback) : text;
}

bool writeSetting(const TextSetting& setting, QByteArrayView text, SettingsStore& store) {
    return store.writeString(setting.key, setting.name, text);
}

bool readSetting(const FlagSetting& setting, const SettingsStore& store) {
    // Whatever text is there counts as set, even "0"; only an empty one reads as false, which is
    // why clearing a flag writes "".
    return !store.readString(setting.key, setting.name).isEmpty();
}

bool writeSetting(const FlagSetting& setting, bool set, SettingsStore& store) {
    return store.writeString(setting.key, setting.name, set ? "X" : "");
}

std::int32_t readSetting(const NumberSetting& setting, const SettingsStore& store) {
    return intOr(store.readString(setting.key, setting.name), setting.fallback);
}

bool writeSetting(const NumberSetting& setting, std::int32_t number, SettingsStore& store) {
    return store.writeString(setting.key, setting.name, QByteArray::number(number));
}

std::int32_t readSetting(const IntegerSetting& setting, const SettingsStore& store) {
    return storedSetting(setting, store).value_or(setting.fallback);
}

bool writeSetting(const IntegerSetting& setting, std::int32_t number, SettingsStore& store) {
    return store.writeInt(setting.key, setting.name, number);
}

std::optional<std::int32_t> storedSetting(const IntegerSetting& setting,
                                          const SettingsStore& store) {
    // Left without the fallback, so a caller can tell an unset number from one that equals it.
    return store.readInt(setting.key, setting.name);
}

QByteArray readSettingByName(QByteArrayView name) {
    return settingsStore().readString(SettingsKey, name);
}

bool writeSettingByName(QByteArrayView name, QByteArrayView value) {
    return settingsStore().writeString(SettingsKey, name, value);
}

QByteArray readInstallationCode() {
    return readSetting(setting::InstallationCode);
}
bool writeInstallationCode(QByteArrayView code) {
    return writeSetting(setting::InstallationCode, code);
}
std::int32_t readMotdChecksum() {
    return readSetting(setting::MotdChecksum);
}
bool writeMotdChecksum(std::int32_t checksum) {
    return writeSetting(setting::MotdChecksum, checksum);
}

std::optional<QRect> loadWindowPlacement() {
    const QByteArray normPos = readSetting(setting::PlacementNormPos);
    const QList<QByteArray> parts = normPos.split(',');
    // An empty text splits into a single part, so a placement never saved ends here too.
    if (parts.size() != 4)
        return std::nullopt;
    int n[4];
    for (int i = 0; i < 4; ++i) {
        const auto number = parseInt32(parts[i].trimmed());
        if (!number)
            return std::nullopt;
        n[i] = *number;
    }
    // The stored right and bottom lie one past the last pixel, but QRect's second corner is
    // inclusive. "10,20,110,70" gives the corner (109, 69), hence a width of 100 and a height of
    // 50.
    const QRect frame(QPoint(n[0], n[1]), QPoint(n[2] - 1, n[3] - 1));
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    return frame;
}

bool saveWindowPlacement(const QRect& frame, const QSize& screenSize, int pixelsPerInch) {
    SettingsStore& s = settingsStore();
    // Left plus width rather than right(), which is one less: a frame at 10 that is 100 wide
    // stores 110, and loading takes the 1 off again.
    const QByteArray normPos = QByteArray::number(frame.left()) + ',' +
                               QByteArray::number(frame.top()) + ',' +
                               QByteArray::number(frame.left() + frame.width()) + ',' +
                               QByteArray::number(frame.top() + frame.height());
    const QByteArray screen = '(' + QByteArray::number(screenSize.width()) + 'x' +
                              QByteArray::number(screenSize.height()) + ')';
    const QByteArray noMinMax = "-1,-1,-1,-1";
    using namespace setting;
    // The chain stops at the first failed write, and what was written before it stays. Both
    // positions are stored twice, under the plain name and with the screen size added, such as
    // "(1920x1080)"; loadWindowPlacement reads only the plain one.
    return writeSetting(PlacementFlags, "0") && writeSetting(PlacementShowCmd, "1") &&
           writeSetting(PlacementPixelsPerInch, QByteArray::number(pixelsPerInch)) &&
           writeSetting(PlacementMinMaxPos, noMinMax) && writeSetting(PlacementNormPos, normPos) &&
           s.writeString(PlacementKey, PlacementMinMaxPos.name + screen, noMinMax) &&
           s.writeString(PlacementKey, PlacementNormPos.name + screen, normPos) &&
           writeSetting(PlacementVisible, "1");
}

} // namespace tunemark

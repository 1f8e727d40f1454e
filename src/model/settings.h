#pragma once

// Every setting of the program, named once: where it is stored (key path and value name, as the
// file has always spelled them), what type it has and what it reads as when nothing usable is
// stored. Code reads and writes settings only through these names.
//
// To add a setting, add one line to `setting` below with a new stored name, and read and write it
// with readSetting and writeSetting. A stored name is never changed: files written by earlier
// versions (and the message server, which steers some settings by name) keep using it.

#include "model/settingsstore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <optional>

namespace tunemark {

inline constexpr const char* ProductKey = "Software\\Corvane\\Tunemark";
inline constexpr const char* SettingsKey = "Software\\Corvane\\Tunemark\\mp3";
inline constexpr const char* PlacementKey = "Software\\Corvane\\tunemark\\cv_form";

// A text value. A missing value, an integer in its place or an empty text all read as the
// fallback.
struct TextSetting {
    const char* name;
    const char* fallback = "";
    const char* key = SettingsKey;
};

// A yes or no kept as a text: set when not empty. Written as "X" or as an empty text, so the
// value stays in the file when cleared.
struct FlagSetting {
    const char* name;
    const char* key = SettingsKey;
};

// A whole number kept as a text; the fallback when the text is empty or not a number.
struct NumberSetting {
    const char* name;
    std::int32_t fallback;
    const char* key = SettingsKey;
};

// A 32-bit integer (a dword line); the fallback when it is missing or a text.
struct IntegerSetting {
    const char* name;
    std::int32_t fallback = 0;
    const char* key = SettingsKey;
};

// A text that may live in the keychain instead; the flag says it does (see config/secretstore).
struct SecretSetting {
    TextSetting value;
    FlagSetting inKeychain;
};

// The three values of one link button.
struct LinkButtonSettings {
    TextSetting caption;
    TextSetting hint;
    TextSetting address;
};

namespace setting {

// Where the list comes from and how it is shown.
inline constexpr TextSetting Genre{"genre"};           // the genre's number, kept as text
inline constexpr TextSetting ListSource{"listsource"}; // "radiobrowser", "icecast" or empty
inline constexpr TextSetting RadioBrowserServer{"radiobrowser"};
inline constexpr TextSetting IcecastDirectory{"icecastdirectory"};
// Radio Browser's lists narrowed to a country (its two-letter code) and a language (its English
// name): empty for the system locale's, "*" for any; the flag lifts both (see query/listsource).
inline constexpr TextSetting RadioBrowserCountry{"rbcountry"};
inline constexpr TextSetting RadioBrowserLanguage{"rblanguage"};
inline constexpr FlagSetting RadioBrowserEverywhere{"rbeverywhere"};
// The Radio Browser stations voted for in the last ten minutes: "<stationuuid>=<seconds since
// 1970>" separated by blanks (see query/stationvoter).
inline constexpr TextSetting Votes{"votes"};
inline constexpr TextSetting Columns{"columns"}; // the grid's header state, base64
// The station filter above the grid (model/favouritesfilter): a least bit rate in kbit/s, a
// codec, broken streams hidden.
inline constexpr NumberSetting MinBitrate{"minbitrate", 0};
inline constexpr TextSetting CodecFilter{"codecfilter"};
inline constexpr FlagSetting HideBroken{"hidebroken"};
inline constexpr NumberSetting SortColumn{"sortcolumn", -1};
inline constexpr TextSetting SortOrder{"sortorder"}; // "1" descending, else ascending

// The servers; by default the companion server on this machine.
inline constexpr TextSetting ListServer1{"listserver1", "127.0.0.1"};
inline constexpr TextSetting ListServer2{"listserver2", "127.0.0.2"};
inline constexpr TextSetting ChatServer{"chatserver", "127.0.0.1:6667"};
inline constexpr TextSetting MotdServer{"motdserver", "127.0.0.1"};
inline constexpr TextSetting WebServer{"webserver", "127.0.0.1:8000"};
inline constexpr TextSetting AdServer{"adserver", "127.0.0.1:8000"};
inline constexpr TextSetting HomePage{"homepage", "http://127.0.0.1:8000/home/"};
inline constexpr TextSetting MakerPage{"makerpage", "http://127.0.0.1:8000/maker/"};
inline constexpr TextSetting PlayerPage{"playerpage", "http://127.0.0.1:8000/player/"};
inline constexpr TextSetting MakerWeb{"makerweb", "127.0.0.1:8000"};

// What the person tells the message server.
inline constexpr TextSetting RealName{"realname"};
inline constexpr TextSetting Email{"email2"};
inline constexpr TextSetting Age{"age"};
inline constexpr TextSetting Zip{"zip"};
inline constexpr FlagSetting NoNotify{"nonotify"};

// The proxy the downloads go through.
inline constexpr TextSetting ProxyAddress{"proxyaddr"};
inline constexpr TextSetting ProxyPort{"proxyport", "80"};
inline constexpr TextSetting ProxyUser{"proxyuser"};
inline constexpr SecretSetting ProxyPassword{{"proxypass"}, {"proxypassinkeychain"}};

// The chat.
inline constexpr TextSetting ChatOff{"chatoff"}; // "true": the message server closed the chat
inline constexpr FlagSetting HideJoinParts{"hidejoin"};
inline constexpr FlagSetting ChatTimes{"chattimes"};
// The folder of the file last sent or saved in a direct transfer; the dialogs open there.
inline constexpr TextSetting TransferFolder{"transferfolder"};
// Which ircs:// servers were verified and which certificates the person trusts (see
// chat/certificatetrust).
inline constexpr TextSetting ChatCertificates{"chatcerts"};
// The services account the chat logs in to (SASL), and its password.
inline constexpr TextSetting ChatAccount{"chataccount"};
inline constexpr SecretSetting ChatPassword{{"chatpass"}, {"chatpassinkeychain"}};
// The guest nickname drawn at the first start without one of the person's own, kept for the
// next starts.
inline constexpr TextSetting GuestName{"guestname"};

// Banners and link buttons, most of them steered by the message server.
inline constexpr FlagSetting BannersOff{"banners"};
inline constexpr TextSetting BannerUrl{"bannerurl"};
inline constexpr TextSetting BannerImageUrl{"bannerimgurl"};
inline constexpr NumberSetting BannerInterval{"bannerinterval", 120000}; // milliseconds
inline constexpr std::array<LinkButtonSettings, 5> LinkButtons{{
    {{"lb1text"}, {"lb1hint"}, {"lb1url"}},
    {{"lb2text"}, {"lb2hint"}, {"lb2url"}},
    {{"lb3text"}, {"lb3hint"}, {"lb3url"}},
    {{"lb4text"}, {"lb4hint"}, {"lb4url"}},
    {{"lb5text"}, {"lb5hint"}, {"lb5url"}},
}};

// Playing.
inline constexpr FlagSetting HandOff{"handoff"};        // hand stations to the outside player
inline constexpr IntegerSetting Volume{"volume"};       // 0 to 100
inline constexpr FlagSetting Levelling{"levelling"};    // even loudness across stations
inline constexpr FlagSetting NoSongNotifications{"nosongnotify"}; // set: no desktop notices
inline constexpr TextSetting LastStationName{"laststation"}; // what the built-in player played
inline constexpr TextSetting LastStationUrl{"lasturl"};      // last, for the alarm
inline constexpr FlagSetting AlarmOn{"alarmon"};
inline constexpr TextSetting AlarmTime{"alarmtime", "07:00"}; // "HH:mm"
inline constexpr IntegerSetting AlarmDays{"alarmdays"};       // bit 0 Monday; none: once
inline constexpr TextSetting AlarmStation{"alarmstation"};    // a favourite; empty: the last
inline constexpr FlagSetting NoTipsAtStart{"showtips"}; // set: the tips do not open at start

// The configuration record (PlayerConfig).
inline constexpr TextSetting PlayerName{"playername"};
inline constexpr TextSetting PlayerFolder{"gamedir"};
inline constexpr TextSetting CustomConfig{"config"};
inline constexpr IntegerSetting Hand{"hand"};
inline constexpr IntegerSetting HideMotd{"hidemotd"};
inline constexpr TextSetting PlayerProgram{"gameexe"};
inline constexpr TextSetting Model{"model"};
inline constexpr TextSetting Skin{"skin"};
inline constexpr TextSetting MasterServer{"masterserver"};

// The product key: this installation's identifier and the last message's checksum.
inline constexpr TextSetting InstallationCode{"code", "", ProductKey};
inline constexpr IntegerSetting MotdChecksum{"motdck", 0, ProductKey};

// The window's placement. NormPos and MinMaxPos are also kept once more per screen size, with
// the size appended to the name ("NormPos(1920x1080)").
inline constexpr TextSetting PlacementFlags{"Flags", "", PlacementKey};
inline constexpr TextSetting PlacementShowCmd{"ShowCmd", "", PlacementKey};
inline constexpr TextSetting PlacementPixelsPerInch{"PixelsPerInch", "", PlacementKey};
inline constexpr TextSetting PlacementMinMaxPos{"MinMaxPos", "", PlacementKey};
inline constexpr TextSetting PlacementNormPos{"NormPos", "", PlacementKey};
inline constexpr TextSetting PlacementVisible{"Visible", "", PlacementKey};

} // namespace setting

// The store the program uses; tests point XDG_CONFIG_HOME at a temporary folder.
SettingsStore& settingsStore();

QByteArray readSetting(const TextSetting& setting, const SettingsStore& store = settingsStore());
bool writeSetting(const TextSetting& setting, QByteArrayView text,
                  SettingsStore& store = settingsStore());
bool readSetting(const FlagSetting& setting, const SettingsStore& store = settingsStore());
bool writeSetting(const FlagSetting& setting, bool set, SettingsStore& store = settingsStore());
// A text would turn into a bool here; a flag is written as set or not.
bool writeSetting(const FlagSetting& setting, const char* text) = delete;
bool writeSetting(const FlagSetting& setting, QByteArrayView text) = delete;
std::int32_t readSetting(const NumberSetting& setting,
                         const SettingsStore& store = settingsStore());
bool writeSetting(const NumberSetting& setting, std::int32_t number,
                  SettingsStore& store = settingsStore());
std::int32_t readSetting(const IntegerSetting& setting,
                         const SettingsStore& store = settingsStore());
bool writeSetting(const IntegerSetting& setting, std::int32_t number,
                  SettingsStore& store = settingsStore());
// The integer as stored; nothing when it is missing or a text.
std::optional<std::int32_t> storedSetting(const IntegerSetting& setting,
                                          const SettingsStore& store = settingsStore());

// A text value of the settings key by a name only known while the program runs: the names the
// message server steers. Empty on any failure.
QByteArray readSettingByName(QByteArrayView name);
bool writeSettingByName(QByteArrayView name, QByteArrayView value);

// The installation identifier, made by the message-of-the-day request.
QByteArray readInstallationCode();
bool writeInstallationCode(QByteArrayView code);
std::int32_t readMotdChecksum();
bool writeMotdChecksum(std::int32_t checksum);

// Main window placement: position and size only.
std::optional<QRect> loadWindowPlacement();
bool saveWindowPlacement(const QRect& frame, const QSize& screenSize, int pixelsPerInch);

} // namespace tunemark

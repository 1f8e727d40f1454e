#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tunemark {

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
    // Key paths are the same when they differ only in case or in leading and trailing
    // backslashes; value names when they differ only in case.
    static bool samePath(QByteArrayView a, QByteArrayView b);
    static bool sameName(QByteArrayView a, QByteArrayView b);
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

} // namespace tunemark

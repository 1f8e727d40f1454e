#include "model/settingsstore.h"

#include "model/netutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <vector>

namespace tunemark {
namespace {

// File form, one line each:
//   [key path]
//   sz <name>=<value>        a text value
//   dword <name>=<value>     a 32-bit integer in decimal
// Names, values and key paths are percent-encoded where they hold '%', '=', brackets or
// control characters, so any bytes survive.
struct StoredValue {
    QByteArray name;
    SettingsStore::Value value;
};
struct StoredKey {
    QByteArray path;
    std::vector<StoredValue> values;
};
using Document = std::vector<StoredKey>;

bool sameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray encode(QByteArrayView raw) {
    QByteArray out;
    out.reserve(raw.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127 || c == '%' || c == '=' || c == '[' || c == ']') {
            out.append('%').append(hex[b >> 4]).append(hex[b & 15]);
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray decode(QByteArrayView text) {
    return QByteArray::fromPercentEncoding(text.toByteArray());
}

QByteArray normalisedPath(QByteArrayView path) {
    QByteArray p = path.toByteArray();
    while (p.startsWith('\\'))
        p.remove(0, 1);
    while (p.endsWith('\\'))
        p.chop(1);
    return p;
}

Document parse(const QByteArray& bytes) {
    Document doc;
    StoredKey* current = nullptr;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
        if (line.startsWith('[') && line.endsWith(']')) {
            doc.push_back(StoredKey{decode(QByteArrayView(line).sliced(1, line.size() - 2)), {}});
            current = &doc.back();
            continue;
        }
        if (!current)
            continue;
        const qsizetype space = line.indexOf(' ');
        const qsizetype eq = line.indexOf('=');
        if (space <= 0 || eq <= space)
            continue;
        const QByteArrayView type = QByteArrayView(line).first(space);
        const QByteArray name = decode(QByteArrayView(line).sliced(space + 1, eq - space - 1));
        const QByteArray text = decode(QByteArrayView(line).sliced(eq + 1));
        if (type == "sz") {
            current->values.push_back({name, SettingsStore::Value(text)});
        } else if (type == "dword") {
            if (const auto number = parseInt32(text))
                current->values.push_back({name, SettingsStore::Value(*number)});
        }
    }
    return doc;
}

QByteArray serialise(const Document& doc) {
    QByteArray out = "# Tunemark settings: sz = text, dword = 32-bit integer\n";
    for (const StoredKey& key : doc) {
        out.append('[').append(encode(key.path)).append("]\n");
        for (const StoredValue& v : key.values) {
            if (const auto* text = std::get_if<QByteArray>(&v.value)) {
                out.append("sz ").append(encode(v.name)).append('=').append(encode(*text));
            } else {
                out.append("dword ")
                    .append(encode(v.name))
                    .append('=')
                    .append(QByteArray::number(std::get<std::int32_t>(v.value)));
            }
            out.append('\n');
        }
    }
    return out;
}

Document load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

const StoredKey* findKey(const Document& doc, QByteArrayView path) {
    const QByteArray wanted = normalisedPath(path);
    for (const StoredKey& key : doc) {
        if (sameName(key.path, wanted))
            return &key;
    }
    return nullptr;
}

StoredKey& ensureKey(Document& doc, QByteArrayView path) {
    const QByteArray wanted = normalisedPath(path);
    // Parents exist whenever a child does, as in a registry.
    qsizetype from = 0;
    StoredKey* result = nullptr;
    while (true) {
        const qsizetype slash = wanted.indexOf('\\', from);
        const QByteArray prefix = slash < 0 ? wanted : wanted.left(slash);
        auto it = std::find_if(doc.begin(), doc.end(),
                               [&](const StoredKey& k) { return sameName(k.path, prefix); });
        if (it == doc.end()) {
            doc.push_back(StoredKey{prefix, {}});
            it = doc.end() - 1;
        }
        result = &*it;
        if (slash < 0)
            break;
        from = slash + 1;
    }
    return *result;
}

bool store(const QString& path, const Document& doc) {
    const QFileInfo info(path);
    QDir dir = info.dir();
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral(".")))
            return false;
        QFile::setPermissions(dir.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The file may hold a proxy password: nobody but its owner reads it, also while it is new.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = serialise(doc);
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace

SettingsStore::SettingsStore(QString filePath) : explicitPath_(std::move(filePath)) {}

QString SettingsStore::defaultFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tunemark/settings");
}

QString SettingsStore::filePath() const {
    return explicitPath_.isEmpty() ? defaultFilePath() : explicitPath_;
}

bool SettingsStore::keyExists(QByteArrayView key) const {
    const Document doc = load(filePath());
    return findKey(doc, key) != nullptr;
}

std::optional<SettingsStore::Value> SettingsStore::value(QByteArrayView key,
                                                         QByteArrayView name) const {
    const Document doc = load(filePath());
    const StoredKey* k = findKey(doc, key);
    if (!k)
        return std::nullopt;
    for (const StoredValue& v : k->values) {
        if (sameName(v.name, name))
            return v.value;
    }
    return std::nullopt;
}

QByteArray SettingsStore::readString(QByteArrayView key, QByteArrayView name) const {
    const auto v = value(key, name);
    if (!v)
        return {};
    const auto* text = std::get_if<QByteArray>(&*v);
    return text ? *text : QByteArray();
}

std::optional<std::int32_t> SettingsStore::readInt(QByteArrayView key, QByteArrayView name) const {
    const auto v = value(key, name);
    if (!v)
        return std::nullopt;
    const auto* number = std::get_if<std::int32_t>(&*v);
    return number ? std::optional<std::int32_t>(*number) : std::nullopt;
}

bool SettingsStore::write(QByteArrayView key, QByteArrayView name, const Value& value) {
    const QString path = filePath();
    Document doc = load(path);
    StoredKey& k = ensureKey(doc, key);
    auto it = std::find_if(k.values.begin(), k.values.end(),
                           [&](const StoredValue& v) { return sameName(v.name, name); });
    if (it == k.values.end())
        k.values.push_back({name.toByteArray(), value});
    else
        it->value = value;
    return store(path, doc);
}

bool SettingsStore::removeValue(QByteArrayView key, QByteArrayView name) {
    const QString path = filePath();
    Document doc = load(path);
    const QByteArray wanted = normalisedPath(key);
    auto found = std::find_if(doc.begin(), doc.end(),
                              [&](const StoredKey& k) { return sameName(k.path, wanted); });
    if (found == doc.end())
        return true;
    auto& values = found->values;
    const auto before = values.size();
    std::erase_if(values, [&](const StoredValue& v) { return sameName(v.name, name); });
    return values.size() == before || store(path, doc);
}

SettingsStore& settingsStore() {
    static SettingsStore store;
    return store;
}

QByteArray readSetting(QByteArrayView name) {
    return settingsStore().readString(SettingsKey, name);
}

bool writeSetting(QByteArrayView name, QByteArrayView value) {
    return settingsStore().writeString(SettingsKey, name, value);
}

QByteArray readInstallationCode() {
    return settingsStore().readString(ProductKey, "code");
}
bool writeInstallationCode(QByteArrayView code) {
    return settingsStore().writeString(ProductKey, "code", code);
}
std::int32_t readMotdChecksum() {
    return settingsStore().readInt(ProductKey, "motdck").value_or(0);
}
bool writeMotdChecksum(std::int32_t checksum) {
    return settingsStore().writeInt(ProductKey, "motdck", checksum);
}

std::optional<QRect> loadWindowPlacement() {
    const QByteArray normPos = settingsStore().readString(PlacementKey, "NormPos");
    const QList<QByteArray> parts = normPos.split(',');
    if (parts.size() != 4)
        return std::nullopt;
    int n[4];
    for (int i = 0; i < 4; ++i) {
        const auto number = parseInt32(parts[i].trimmed());
        if (!number)
            return std::nullopt;
        n[i] = *number;
    }
    const QRect frame(QPoint(n[0], n[1]), QPoint(n[2] - 1, n[3] - 1));
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    return frame;
}

bool saveWindowPlacement(const QRect& frame, const QSize& screenSize, int pixelsPerInch) {
    SettingsStore& s = settingsStore();
    const QByteArray normPos = QByteArray::number(frame.left()) + ',' +
                               QByteArray::number(frame.top()) + ',' +
                               QByteArray::number(frame.left() + frame.width()) + ',' +
                               QByteArray::number(frame.top() + frame.height());
    const QByteArray screen = '(' + QByteArray::number(screenSize.width()) + 'x' +
                              QByteArray::number(screenSize.height()) + ')';
    return s.writeString(PlacementKey, "Flags", "0") &&
           s.writeString(PlacementKey, "ShowCmd", "1") &&
           s.writeString(PlacementKey, "PixelsPerInch", QByteArray::number(pixelsPerInch)) &&
           s.writeString(PlacementKey, "MinMaxPos", "-1,-1,-1,-1") &&
           s.writeString(PlacementKey, "NormPos", normPos) &&
           s.writeString(PlacementKey, "MinMaxPos" + screen, "-1,-1,-1,-1") &&
           s.writeString(PlacementKey, "NormPos" + screen, normPos) &&
           s.writeString(PlacementKey, "Visible", "1");
}

QByteArray serverSetting(QByteArrayView name) {
    struct Default {
        const char* name;
        const char* value;
    };
    static constexpr Default defaults[] = {
        {"listserver1", "127.0.0.1"},
        {"listserver2", "127.0.0.2"},
        {"chatserver", "127.0.0.1:6667"},
        {"motdserver", "127.0.0.1"},
        {"webserver", "127.0.0.1:8000"},
        {"adserver", "127.0.0.1:8000"},
        {"homepage", "http://127.0.0.1:8000/home/"},
        {"makerpage", "http://127.0.0.1:8000/maker/"},
        {"playerpage", "http://127.0.0.1:8000/player/"},
        {"makerweb", "127.0.0.1:8000"},
    };
    const QByteArray stored = readSetting(name);
    if (!stored.isEmpty())
        return stored;
    for (const Default& d : defaults) {
        if (sameName(name, d.name))
            return d.value;
    }
    return {};
}

} // namespace tunemark

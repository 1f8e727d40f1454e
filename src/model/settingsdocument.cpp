/*
 * Turns settings text into an ordered list of keys with their lines, and that list back into text.
 * Parsing sorts the lines into live values and raw ones; lookups and changes touch live values
 * alone, while writing puts out both in their order, raw lines unchanged and live ones encoded
 * anew. Path and name comparisons ignore case, so a differently spelled path still reaches the
 * same key. Problems are collected while parsing and are not updated by later changes.
 */
#include "model/settingsdocument.h"

#include "model/netutils.h"

#include <algorithm>

namespace tunemark {
namespace {

constexpr QByteArrayView FileHeader = "# Tunemark settings: sz = text, dword = 32-bit integer";

// Escapes the bytes that would break the line form: "50%" and a newline become "50%25%0A". Blanks,
// '#' and ';' stay plain because a written line starts with its type or a bracket, and bytes from
// 128 up pass unchanged.
QByteArray encode(QByteArrayView raw) {
    QByteArray out;
    out.reserve(raw.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : raw) {
        // A plain char may be negative, which would pass the test for control characters and give
        // a bad index into hex.
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127 || c == '%' || c == '=' || c == '[' || c == ']') {
            out.append('%').append(hex[b >> 4]).append(hex[b & 15]);
        } else {
            out.append(c);
        }
    }
    return out;
}

// Accepts lower case too, though encode writes capitals; -1 marks anything else.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Nothing when a '%' is not followed by two hex digits: such a line was not written by us,
// and guessing what it meant would store bytes nobody wrote.
std::optional<QByteArray> decode(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.append(text[i]);
            continue;
        }
        // An escape cut off by the end of the text, such as "%4", gives -1 before anything past
        // the end is read.
        const int hi = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int lo = hi >= 0 ? hexDigit(text[i + 2]) : -1;
        if (lo < 0)
            return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, the letter A. The loop's own step passes the '%', the next
        // line the two digits.
        out.append(char(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// Strips backslashes at both ends only; those between the parts of the path stay.
QByteArray normalisedPath(QByteArrayView path) {
    while (path.startsWith('\\'))
        path = path.sliced(1);
    while (path.endsWith('\\'))
        path.chop(1);
    return path.toByteArray();
}

} // namespace

bool SettingsDocument::samePath(QByteArrayView a, QByteArrayView b) {
    return sameName(normalisedPath(a), normalisedPath(b));
}

bool SettingsDocument::sameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

SettingsDocument SettingsDocument::parse(QByteArrayView text) {
    SettingsDocument doc;
    Key* current = nullptr;
    bool inBrokenKey = false;
    auto problem = [&doc](int line, const char* reason) {
        doc.problems_.push_back({line, reason});
    };
    // Files an unread line where it stood: under the broken key, under the current key, or in the
    // preamble. While inBrokenKey is set, the broken key is the last one in keys_, so back() is
    // the right place.
    auto keep = [&](const QByteArray& raw) {
        Item item;
        item.raw = raw;
        item.isRaw = true;
        if (inBrokenKey)
            doc.keys_.back().items.push_back(std::move(item));
        else if (current)
            current->items.push_back(std::move(item));
        else
            doc.preamble_.push_back(raw);
    };
    int number = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        const QByteArray raw = text.sliced(from, end - from).toByteArray();
        from = end + 1;
        ++number;
        // A carriage return is dropped for reading only; raw keeps it, so kept lines go back with
        // the ending they had.
        const QByteArrayView line = raw.endsWith('\r') ? QByteArrayView(raw).chopped(1) : raw;
        // toText writes this header itself, so keeping it here would add one more copy at each
        // save.
        if (number == 1 && line == FileHeader)
            continue;
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';')) {
            keep(raw);
            continue;
        }
        if (line.startsWith('[')) {
            const auto path = line.size() >= 2 && line.endsWith(']')
                                  ? decode(line.sliced(1, line.size() - 2))
                                  : std::nullopt;
            if (!path) {
                problem(number, "cut or malformed key header; the lines under it belong to no key");
                // Adding to keys_ may move its elements, so current is set anew after each
                // addition.
                doc.keys_.push_back(Key{{}, raw, true, {}});
                current = nullptr;
                inBrokenKey = true;
                continue;
            }
            inBrokenKey = false;
            const QByteArray wanted = normalisedPath(*path);
            current = nullptr;
            for (Key& k : doc.keys_) {
                // A broken key has an empty path and would otherwise match a header of "[]".
                if (!k.broken && sameName(normalisedPath(k.path), wanted)) {
                    current = &k;
                    problem(number, "key given again; its values join the earlier one");
                    break;
                }
            }
            if (!current) {
                doc.keys_.push_back(Key{*path, {}, false, {}});
                current = &doc.keys_.back();
            }
            continue;
        }
        if (inBrokenKey) {
            keep(raw);
            continue;
        }
        if (!current) {
            problem(number, "line outside any key");
            keep(raw);
            continue;
        }
        // The first blank ends the type and the first '=' ends the name, so "sz a b=c=d" is the
        // name "a b" with the value "c=d". A written name cannot hold a bare '='.
        const qsizetype space = line.indexOf(' ');
        const qsizetype eq = line.indexOf('=');
        const QByteArrayView type = space > 0 ? line.first(space) : QByteArrayView();
        if (space <= 0 || eq <= space || (type != "sz" && type != "dword")) {
            problem(number, "not a value line");
            keep(raw);
            continue;
        }
        const auto name = decode(line.sliced(space + 1, eq - space - 1));
        const auto stored = decode(line.sliced(eq + 1));
        if (!name || !stored) {
            problem(number, "bad %XX escape");
            keep(raw);
            continue;
        }
        Item item;
        item.name = *name;
        if (type == "sz") {
            item.value = *stored;
        } else if (const auto n = parseInt32(*stored)) {
            item.value = *n;
        } else {
            problem(number, "dword value is not a 32-bit integer");
            keep(raw);
            continue;
        }
        // With "sz a=1" followed by "sz A=2" the first turns raw and the second is the value read.
        for (Item& earlier : current->items) {
            if (!earlier.isRaw && sameName(earlier.name, item.name)) {
                problem(number, "value given again; this later line counts");
                earlier.isRaw = true; // its own line stays in the file as it stood
            }
        }
        // Needed only if a still later line repeats this name and turns this item raw; a live item
        // is written from its name and value.
        item.raw = raw;
        current->items.push_back(std::move(item));
    }
    return doc;
}

// Every line gets a newline, also a last one that came without.
QByteArray SettingsDocument::toText() const {
    QByteArray out = FileHeader.toByteArray() + '\n';
    for (const QByteArray& raw : preamble_)
        out.append(raw).append('\n');
    for (const Key& key : keys_) {
        if (key.broken)
            out.append(key.rawHeader).append('\n');
        else
            out.append('[').append(encode(key.path)).append("]\n");
        for (const Item& item : key.items) {
            if (item.isRaw) {
                out.append(item.raw);
            } else if (const auto* text = std::get_if<QByteArray>(&item.value)) {
                out.append("sz ").append(encode(item.name)).append('=').append(encode(*text));
            } else {
                out.append("dword ")
                    .append(encode(item.name))
                    .append('=')
                    .append(QByteArray::number(std::get<std::int32_t>(item.value)));
            }
            out.append('\n');
        }
    }
    return out;
}

const SettingsDocument::Key* SettingsDocument::findKey(QByteArrayView path) const {
    const QByteArray wanted = normalisedPath(path);
    for (const Key& key : keys_) {
        if (!key.broken && sameName(normalisedPath(key.path), wanted))
            return &key;
    }
    return nullptr;
}

// Walks the path from its root, so "A\B\C" finds or adds "A", then "A\B", then "A\B\C". A key
// already there keeps its spelling. The reference holds only until another key is added.
SettingsDocument::Key& SettingsDocument::ensureKey(QByteArrayView path) {
    const QByteArray wanted = normalisedPath(path);
    // Parents exist whenever a child does, as in a registry.
    qsizetype from = 0;
    Key* result = nullptr;
    while (true) {
        const qsizetype slash = wanted.indexOf('\\', from);
        const QByteArray prefix = slash < 0 ? wanted : wanted.left(slash);
        auto it = std::find_if(keys_.begin(), keys_.end(), [&](const Key& k) {
            return !k.broken && sameName(normalisedPath(k.path), prefix);
        });
        if (it == keys_.end()) {
            keys_.push_back(Key{prefix, {}, false, {}});
            it = keys_.end() - 1;
        }
        // Taken afresh in each round, after any addition, so it never points into storage that
        // keys_ has left.
        result = &*it;
        if (slash < 0)
            break;
        from = slash + 1;
    }
    return *result;
}

bool SettingsDocument::keyExists(QByteArrayView path) const {
    return findKey(path) != nullptr;
}

std::optional<SettingsValue> SettingsDocument::value(QByteArrayView path,
                                                     QByteArrayView name) const {
    const Key* key = findKey(path);
    if (!key)
        return std::nullopt;
    for (const Item& item : key->items) {
        // Raw items are skipped: they are replaced duplicates, or unread lines whose name is
        // empty.
        if (!item.isRaw && sameName(item.name, name))
            return item.value;
    }
    return std::nullopt;
}

// An existing value is replaced in place, even by one of the other type, and keeps its spelling
// and position; a new one goes to the end of its key.
void SettingsDocument::setValue(QByteArrayView path, QByteArrayView name,
                                const SettingsValue& value) {
    Key& key = ensureKey(path);
    for (Item& item : key.items) {
        if (!item.isRaw && sameName(item.name, name)) {
            item.value = value;
            return;
        }
    }
    Item item;
    item.name = name.toByteArray();
    item.value = value;
    key.items.push_back(std::move(item));
}

// The key itself stays when its last value goes, so keyExists still finds it and its header is
// still written.
bool SettingsDocument::removeValue(QByteArrayView path, QByteArrayView name) {
    const Key* found = findKey(path);
    if (!found)
        return false;
    // Casting const away is sound because this method is not const, so the keys it reaches are not
    // either.
    auto& items = const_cast<Key*>(found)->items;
    return std::erase_if(items, [&](const Item& item) {
               return !item.isRaw && sameName(item.name, name);
           }) > 0;
}

} // namespace tunemark

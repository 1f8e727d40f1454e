/*
 * Keeps station keys in one sorted vector, so a lookup is a binary search and a whole batch can be
 * merged in one pass. Every change has to preserve two things: the order given by the
 * case-ignoring comparison, and no two keys that are equal under it. Loading goes through the same
 * merge as an import, so a file edited by hand may be unsorted or hold repeats.
 */
#include "model/favouritelist.h"

#include "platform/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace tunemark {
namespace {

bool lessIgnoringCase(const QByteArray& a, QByteArrayView b) {
    return QByteArrayView(a).compare(b, Qt::CaseInsensitive) < 0;
}

bool sameIgnoringCase(const QByteArray& a, QByteArrayView b) {
    return QByteArrayView(a).compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Gives the first key not less than the one sought, which may be a different key or the end.
// Callers therefore test both before they treat it as a match; when there is no match it is the
// place to insert.
std::vector<QByteArray>::const_iterator FavouriteList::find(QByteArrayView key) const {
    return std::lower_bound(keys_.begin(), keys_.end(), key, lessIgnoringCase);
}

bool FavouriteList::contains(QByteArrayView key) const {
    const auto at = find(key);
    return at != keys_.end() && sameIgnoringCase(*at, key);
}

void FavouriteList::add(const QByteArray& key) {
    // An empty key names no station; it would only tick the grid's empty rows.
    if (key.isEmpty())
        return;
    const auto at = find(key);
    if (at != keys_.end() && sameIgnoringCase(*at, key))
        return;
    keys_.insert(at, key);
}

void FavouriteList::remove(QByteArrayView key) {
    const auto at = find(key);
    if (at != keys_.end() && sameIgnoringCase(*at, key))
        keys_.erase(at);
}

// With "b" in the list, merging "A", "a", "B" gives added 1 and known 2: "a" repeats "A", and "B"
// is already there as "b", whose stored spelling stays.
FavouriteList::MergeCount FavouriteList::merge(const std::vector<QByteArray>& keys) {
    MergeCount count;
    // Sorted without regard to case, the first spelling of each key first, then each key once.
    std::vector<QByteArray> incoming;
    incoming.reserve(keys.size());
    for (const QByteArray& key : keys) {
        if (!key.isEmpty())
            incoming.push_back(key);
    }
    // The sort must be stable: unique() keeps the first of each equal run, and only a stable sort
    // makes that the spelling that came first in the input.
    std::stable_sort(
        incoming.begin(), incoming.end(),
        [](const QByteArray& a, const QByteArray& b) { return lessIgnoringCase(a, b); });
    const auto unique = std::unique(incoming.begin(), incoming.end(), sameIgnoringCase);
    count.known = int(std::distance(unique, incoming.end()));
    incoming.erase(unique, incoming.end());

    std::vector<QByteArray> merged;
    merged.reserve(keys_.size() + incoming.size());
    auto have = keys_.begin();
    for (QByteArray& key : incoming) {
        while (have != keys_.end() && lessIgnoringCase(*have, key))
            merged.push_back(std::move(*have++));
        // The stored key is not moved here; have still points at it, and the next round or the
        // final move carries it over.
        if (have != keys_.end() && sameIgnoringCase(*have, key)) {
            ++count.known;
            continue;
        }
        merged.push_back(std::move(key));
        ++count.added;
    }
    std::move(have, keys_.end(), std::back_inserter(merged));
    keys_ = std::move(merged);
    return count;
}

void FavouriteList::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    std::vector<QByteArray> keys;
    keys.reserve(std::size_t(lines.size()));
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        keys.push_back(std::move(line));
    }
    // The line break at the end of the file leaves one empty last line, which merge skips. Keys
    // already in the list stay, so loading adds to it and does not replace it.
    merge(keys);
}

bool FavouriteList::save(const QString& path) const {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QByteArray content;
    for (const QByteArray& key : keys_)
        content.append(key).append("\r\n");
    // writeWholeFile returns a value only on failure, hence the negation.
    return !writeWholeFile(path, content).has_value();
}

} // namespace tunemark

#include "model/favouritelist.h"

#include "platform/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tunemark {
namespace {

bool lessIgnoringCase(const QByteArray& a, QByteArrayView b) {
    return QByteArrayView(a).compare(b, Qt::CaseInsensitive) < 0;
}

bool sameIgnoringCase(const QByteArray& a, QByteArrayView b) {
    return QByteArrayView(a).compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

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

void FavouriteList::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        add(line);
    }
}

bool FavouriteList::save(const QString& path) const {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QByteArray content;
    for (const QByteArray& key : keys_)
        content.append(key).append("\r\n");
    return !writeWholeFile(path, content).has_value();
}

} // namespace tunemark

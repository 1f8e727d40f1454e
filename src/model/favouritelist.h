#pragma once

// The person's favourite stations: station keys kept in one file, one key per line.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace tunemark {

inline constexpr const char* FavouritesFileName = "favors.txt";

// Station keys sorted without regard to letter case, each at most once in any case; lookups
// ignore case too.
class FavouriteList final {
public:
    bool contains(QByteArrayView key) const;
    // An empty key and a key already there (in any letter case) change nothing.
    void add(const QByteArray& key);
    void remove(QByteArrayView key);
    // Adds many keys in one sort, however many there are: those new to the list (the first of
    // several spellings that differ in case) are added, the rest counted as known. Empty keys
    // name no station and are skipped.
    struct MergeCount {
        int added = 0;
        int known = 0;
    };
    MergeCount merge(const std::vector<QByteArray>& keys);
    const std::vector<QByteArray>& keys() const { return keys_; }
    bool isEmpty() const { return keys_.empty(); }

    // Adds every line of the file (CR LF or LF); a missing file adds nothing.
    void load(const QString& path);
    // Writes every key followed by CR LF, replacing the file only once the new one is complete.
    // Creates the folder when needed; false when anything failed.
    bool save(const QString& path) const;

private:
    std::vector<QByteArray>::const_iterator find(QByteArrayView key) const;

    std::vector<QByteArray> keys_;
};

} // namespace tunemark

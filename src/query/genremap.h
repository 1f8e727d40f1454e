#pragma once

#include <QByteArrayList>
#include <QByteArrayView>

// Broadcasters describe their streams in their own words ("Smooth Jazz", "alternative rock",
// "hip-hop / r&b"); the lists know thirteen genre words. A station belongs to every genre one of
// whose words, or a common synonym of it, stands in its description as a whole word, in any
// letter case; a station that matches none is in the All list only. Words are runs of letters
// and digits: any other byte splits them ("Rock'n'Roll" holds "rock"), "&" reads as "and"
// ("Drum & Bass", "R&B"), and "80's" is "80s".
namespace tunemark {

// The genre words (spelled as in the genre table, in its order) the description maps to; empty
// when it maps to none. Reads at most the first 1024 bytes.
QByteArrayList genreWordsFor(QByteArrayView description);

} // namespace tunemark

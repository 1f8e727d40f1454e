#include "query/genrematch.h"

#include "query/genremap.h"
#include "query/listformat.h"

namespace tunemark {

GenreMask genresOfText(QByteArrayView text) {
    // One table of broadcasters' words for the server's lists and the directories read here.
    GenreMask mask = 0;
    for (const QByteArray& word : genreWordsFor(text)) {
        for (const GenreInfo& genre : genres()) {
            if (word == genre.word)
                mask |= genreBit(genre.tag);
        }
    }
    return mask;
}

} // namespace tunemark

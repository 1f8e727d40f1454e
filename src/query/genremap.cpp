/*
 * Maps a broadcaster's free text to words of the genre table. The text is split into lower-case
 * words, then every run of one to three words is looked up among the synonyms, and each single
 * word among the genre words too. Hits set flags that run parallel to genres(), so the answer
 * comes out in table order without duplicates.
 */
#include "query/genremap.h"

#include "query/listformat.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <vector>

namespace tunemark {
namespace {

// The genre is looked up in genres() by its spelling; an entry naming a word that is not there
// marks nothing and raises no error.
struct Synonym {
    const char* words; // lower case, blanks between words
    const char* genre; // a genre word of the table
};

// Words broadcasters use for the genres, beside the genre words themselves.
constexpr std::array<Synonym, 54> synonyms{{
    {"alternative", "Rock"},
    {"alt", "Rock"},
    {"indie", "Rock"},
    {"punk", "Rock"},
    {"grunge", "Rock"},
    {"britpop", "Rock"},
    {"hip hop", "Rap"},
    {"hiphop", "Rap"},
    {"trap", "Rap"},
    {"electronic", "Techno"},
    {"electronica", "Techno"},
    {"electro", "Techno"},
    {"trance", "Techno"},
    {"drum and bass", "Techno"},
    {"drum n bass", "Techno"},
    {"dnb", "Techno"},
    {"industrial", "Techno"},
    {"ambient", "Techno"},
    {"idm", "Techno"},
    {"house", "Dance"},
    {"disco", "Dance"},
    {"edm", "Dance"},
    {"club", "Dance"},
    {"eurodance", "Dance"},
    {"news", "Talk"},
    {"sports", "Talk"},
    {"spoken", "Talk"},
    {"podcast", "Talk"},
    {"speech", "Talk"},
    {"stand up", "Comedy"},
    {"standup", "Comedy"},
    {"humor", "Comedy"},
    {"humour", "Comedy"},
    {"funny", "Comedy"},
    {"bluegrass", "Country"},
    {"americana", "Country"},
    {"western", "Country"},
    {"thrash", "Metal"},
    {"metalcore", "Metal"},
    {"top 40", "Pop"},
    {"top40", "Pop"},
    {"hits", "Pop"},
    {"charts", "Pop"},
    {"swing", "Jazz"},
    {"bebop", "Jazz"},
    {"bossa nova", "Jazz"},
    {"orchestral", "Classical"},
    {"opera", "Classical"},
    {"baroque", "Classical"},
    {"symphonic", "Classical"},
    {"eighties", "80s"},
    {"1980s", "80s"},
    {"seventies", "70s"},
    {"1970s", "70s"},
}};

constexpr qsizetype MaxDescriptionBytes = 1024;
// Has to cover the longest phrase in the table, now "drum and bass" with three words; a longer
// synonym would never match.
constexpr int LongestSynonymWords = 3;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Expects a byte that went through lower(): capitals count as separators here, and so does each
// byte of a non-ASCII character.
bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Lower-case words of letters and digits; an apostrophe inside a word is dropped, so "80's"
// reads as "80s".
std::vector<QByteArray> wordsOf(QByteArrayView text) {
    std::vector<QByteArray> words;
    QByteArray word;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = lower(text[i]);
        if (isWordByte(c)) {
            word.append(c);
        } else if (c == '\'' && !word.isEmpty() && i + 1 < text.size() &&
                   isWordByte(lower(text[i + 1]))) {
            // Skipping the apostrophe leaves the word open, so the next letter joins it. One at
            // the start or end of a word fails the test above and acts as a separator.
            continue;
        } else if (!word.isEmpty()) {
            // The moved-from word is assigned afresh before the next letters are added to it.
            words.push_back(std::move(word));
            word = {};
        }
    }
    // Text that ends in a letter or digit has no separator to close its last word.
    if (!word.isEmpty())
        words.push_back(std::move(word));
    return words;
}

} // namespace

QByteArrayList genreWordsFor(QByteArrayView description) {
    const std::vector<QByteArray> words =
        wordsOf(description.first(std::min(description.size(), MaxDescriptionBytes)));
    std::vector<bool> found(genres().size(), false);
    // Ignores letter case because the words are lower case while the table may hold capitals.
    // Table entries with an empty word are never marked.
    auto mark = [&](QByteArrayView genre) {
        for (std::size_t g = 0; g < genres().size(); ++g) {
            const QByteArrayView word(genres()[g].word);
            if (!word.isEmpty() && genre.compare(word, Qt::CaseInsensitive) == 0)
                found[g] = true;
        }
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        mark(words[i]);
        // Phrases of up to three words, joined by single blanks.
        QByteArray phrase;
        // The phrase grows by one word per turn and is tested each time. For "smooth hip hop",
        // starting at "hip" tests "hip" and then "hip hop", which marks Rap; the size check stops
        // phrases at the last word.
        for (std::size_t n = 0; n < std::size_t(LongestSynonymWords) && i + n < words.size(); ++n) {
            if (n)
                phrase.append(' ');
            phrase.append(words[i + n]);
            for (const Synonym& s : synonyms) {
                if (phrase == s.words)
                    mark(s.genre);
            }
        }
    }
    QByteArrayList out;
    for (std::size_t g = 0; g < genres().size(); ++g) {
        if (found[g])
            out.append(QByteArray(genres()[g].word));
    }
    return out;
}

} // namespace tunemark

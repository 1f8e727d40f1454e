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
constexpr std::array<Synonym, 58> synonyms{{
    {"alternative", "Rock"},
    {"alt", "Rock"},
    {"indie", "Rock"},
    {"punk", "Rock"},
    {"grunge", "Rock"},
    {"britpop", "Rock"},
    {"hip hop", "Rap"},
    {"hiphop", "Rap"},
    {"trap", "Rap"},
    {"r and b", "Rap"},
    {"r n b", "Rap"},
    {"rnb", "Rap"},
    {"electronic", "Techno"},
    {"electronica", "Techno"},
    {"electro", "Techno"},
    {"trance", "Techno"},
    {"drum and bass", "Techno"},
    {"drum n bass", "Techno"},
    {"d and b", "Techno"},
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

// Whether the apostrophe (or its typographic form, U+2019) that ends at `at` only marks a plural
// or a possessive, as in "80's": an "s" that ends the word follows it.
bool beforeLastS(QByteArrayView text, qsizetype at) {
    return at + 1 < text.size() && lower(text[at + 1]) == 's' &&
           (at + 2 == text.size() || !isWordByte(lower(text[at + 2])));
}

// Lower-case words of letters and digits, split at every other byte, so "Hip-Hop/Rap" and
// "Rock'n'Roll" read as their words; "&" reads as the word "and" ("R&B", "Drum & Bass"), and an
// apostrophe before a last "s" is dropped, so "80's" reads as "80s".
std::vector<QByteArray> wordsOf(QByteArrayView text) {
    static constexpr char RightQuote[] = "\xe2\x80\x99"; // U+2019, the typographic apostrophe
    std::vector<QByteArray> words;
    QByteArray word;
    const auto endWord = [&] {
        if (!word.isEmpty()) {
            words.push_back(std::move(word));
            word = {};
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = lower(text[i]);
        if (isWordByte(c)) {
            word.append(c);
            continue;
        }
        qsizetype apostrophe = c == '\'' ? i : -1;
        if (c == RightQuote[0] && text.sliced(i).startsWith(RightQuote))
            apostrophe = i + 2;
        if (apostrophe >= 0 && !word.isEmpty() && beforeLastS(text, apostrophe)) {
            i = apostrophe;
            continue;
        }
        endWord();
        if (c == '&')
            words.emplace_back("and");
    }
    endWord();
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

/*
 * Turns free genre text into a mask with one bit per genre button. The text is folded to
 * lower-case words, and each synonym, split into words once, is searched for as a run of
 * neighboring words. "80's Pop" folds to "80s pop", which hits tags 13 and 10 and gives 4096 + 512
 * = 4608.
 */
#include "query/genrematch.h"

#include <QByteArray>

#include <array>
#include <vector>

namespace tunemark {
namespace {

struct Synonym {
    const char* words; // one word, or several separated by blanks that must follow each other
    // Runs from 2 to 14; genreBit gives no bit for other values, so such an entry would have no
    // effect.
    int tag;
};

// Entries are compared with folded text, so they can hold only lower-case letters, digits and
// single blanks; one with a hyphen or "&" would never match.
constexpr std::array<Synonym, 58> Synonyms{{
    {"talk", 2},        {"news", 2},          {"speech", 2},      {"spoken", 2},
    {"sports", 2},      {"podcast", 2},       {"comedy", 3},      {"humor", 3},
    {"humour", 3},      {"funny", 3},         {"techno", 4},      {"electronic", 4},
    {"electronica", 4}, {"electro", 4},       {"trance", 4},      {"ambient", 4},
    {"dnb", 4},         {"drum and bass", 4}, {"drum n bass", 4}, {"idm", 4},
    {"industrial", 4},  {"dance", 5},         {"house", 5},       {"disco", 5},
    {"club", 5},        {"edm", 5},           {"eurodance", 5},   {"country", 6},
    {"bluegrass", 6},   {"americana", 6},     {"western", 6},     {"rock", 7},
    {"alternative", 7}, {"alt", 7},           {"indie", 7},       {"punk", 7},
    {"grunge", 7},      {"metal", 8},         {"metalcore", 8},   {"thrash", 8},
    {"rap", 9},         {"hip hop", 9},       {"hiphop", 9},      {"pop", 10},
    {"top40", 10},      {"top 40", 10},       {"charts", 10},     {"jazz", 11},
    {"swing", 11},      {"bebop", 11},        {"blues", 11},      {"classical", 12},
    {"orchestral", 12}, {"opera", 12},        {"baroque", 12},    {"symphonic", 12},
    {"80s", 13},        {"70s", 14},
}};

// Extra spellings of the decades: "1980s", "eighties".
constexpr std::array<Synonym, 4> Decades{
    {{"1980s", 13}, {"eighties", 13}, {"1970s", 14}, {"seventies", 14}}};

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Broadcasters write genres short; past this the rest is not looked at.
constexpr qsizetype MaxGenreText = 512;

} // namespace

GenreMask genresOfText(QByteArrayView text) {
    text = text.first(std::min(text.size(), MaxGenreText));
    // Lower case, apostrophes dropped ("80's" is "80s"), every other non-word character a
    // separator.
    std::vector<QByteArrayView> words;
    // Owns the bytes that the views in words point into, so it must not change or go away while
    // words is in use.
    QByteArray folded;
    folded.reserve(text.size());
    for (const char raw : text) {
        // Dropped wherever it stands, so "'80s" also reads as "80s", and "rock'n'roll" becomes the
        // one word "rocknroll", which is not "rock".
        if (raw == '\'')
            continue;
        const char c = lower(raw);
        folded.append(isWordCharacter(c) ? c : ' ');
    }
    for (qsizetype i = 0; i < folded.size();) {
        // Skips a whole run of separators, so "hip hop / rap" yields three words and no empty
        // ones.
        while (i < folded.size() && folded[i] == ' ')
            ++i;
        const qsizetype start = i;
        while (i < folded.size() && folded[i] != ' ')
            ++i;
        if (i > start)
            words.push_back(QByteArrayView(folded).sliced(start, i - start));
    }
    GenreMask mask = 0;
    // Each synonym's words, split once for every call to come.
    static const std::vector<std::pair<std::vector<QByteArrayView>, int>> phrases = [] {
        // The views point into string literals, which live as long as the program, so the static
        // list can keep them.
        std::vector<std::pair<std::vector<QByteArrayView>, int>> out;
        const auto add = [&](const Synonym& synonym) {
            std::vector<QByteArrayView> phrase;
            const QByteArrayView all(synonym.words);
            for (qsizetype i = 0; i < all.size();) {
                // For "top 40" the blank at 3 gives "top" and moves i to 4; no blank follows, so
                // the end is 6 and "40" is the last word.
                const qsizetype space = all.indexOf(' ', i);
                const qsizetype end = space < 0 ? all.size() : space;
                phrase.push_back(all.sliced(i, end - i));
                i = end + 1;
            }
            out.emplace_back(std::move(phrase), synonym.tag);
        };
        for (const Synonym& synonym : Synonyms)
            add(synonym);
        for (const Synonym& synonym : Decades)
            add(synonym);
        return out;
    }();
    for (const auto& [phrase, tag] : phrases) {
        // A genre already found needs no further search; its other synonyms would set the same
        // bit.
        if (mask & genreBit(tag))
            continue;
        // Written as a sum because both sizes are unsigned: words.size() - phrase.size() would
        // wrap around when the phrase is longer than the text.
        for (std::size_t w = 0; w + phrase.size() <= words.size(); ++w) {
            bool same = true;
            for (std::size_t k = 0; k < phrase.size() && same; ++k)
                same = words[w + k] == phrase[k];
            if (same) {
                mask |= genreBit(tag);
                break;
            }
        }
    }
    return mask;
}

} // namespace tunemark
